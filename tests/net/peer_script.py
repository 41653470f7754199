#!/usr/bin/env python3
"""Peers and listeners for the network thread tests, written from the message
layout alone: 4 bytes message start, 12 bytes command (NUL padded), uint32
payload size, the first 4 bytes of the payload's double SHA-256, payload;
integers little-endian. Every mode writes its findings as lines to OUT.

  listen HOST PORT OUT close|hold    accept for ever; "accept <seconds>" per
                                     connection (wall clock); close each at once
                                     or keep it
  misbehave HOST PORT SRC OUT N      from source address SRC: handshake, then N
                                     more "version" messages; then whether the
                                     node hung up, and what a second connection
                                     saw
  flood HOST PORT OUT                one peer stops reading until the node stops
                                     reading from it, then sends a 5,000,001-byte
                                     part of a message; a second peer pings all
                                     along and counts the answers
  hold HOST PORT OUT N SECONDS       opens N connections, reports after 1 s how
                                     many the node closed, keeps the rest open
  cycles HOST PORT OUT N             N connections one after another, each
                                     with a handshake and a ping answered
"""
import hashlib
import random
import select
import socket
import struct
import sys
import threading
import time

MAGIC = bytes.fromhex("e4e8e9e5")


def message(command, payload=b"", magic=MAGIC):
    checksum = hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    return magic + command.encode().ljust(12, b"\0") + struct.pack("<I", len(payload)) + checksum + payload


def address(ip="0.0.0.0", port=0):
    return struct.pack("<Q", 1) + b"\0" * 10 + b"\xff\xff" + socket.inet_aton(ip) + struct.pack(">H", port)


def version_payload(version=60009, height=0):
    return (struct.pack("<iQq", version, 1, int(time.time())) + address() + address() +
            struct.pack("<Q", random.getrandbits(64)) + b"\x08/python/" + struct.pack("<i", height))


def read_message(sock):
    """The next (command, payload), or None at end of stream."""
    head = read_exact(sock, 24)
    if head is None:
        return None
    size = struct.unpack("<I", head[16:20])[0]
    payload = read_exact(sock, size)
    if payload is None:
        return None
    return head[4:16].rstrip(b"\0").decode(), payload


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        try:
            part = sock.recv(n - len(data))
        except (ConnectionResetError, socket.timeout):
            return None
        if not part:
            return None
        data += part
    return data


def handshake(sock):
    sock.sendall(message("version", version_payload()))
    while True:
        m = read_message(sock)
        if m is None or m[0] == "verack":
            return m is not None


def connect(host, port, src=None):
    sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    if src:
        sock.bind((src, 0))
    sock.settimeout(10)
    sock.connect((host, port))
    return sock


def hung_up(sock, wait=5.0):
    """Whether the other side closes within wait seconds (data is read off)."""
    sock.settimeout(wait)
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return True
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def mode_listen(host, port, out, how):
    server = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(64)
    held = []
    with open(out, "a", buffering=1) as f:
        f.write("listening\n")
        while True:
            conn, _ = server.accept()
            f.write("accept %.3f\n" % time.time())
            if how == "close":
                conn.close()
            else:
                held.append(conn)


def mode_misbehave(host, port, src, out, n):
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        f.write("handshake %d\n" % handshake(sock))
        for _ in range(n):
            sock.sendall(message("version", version_payload()))
        f.write("hung up %d\n" % hung_up(sock, 1.0))
        sock.close()
        again = connect(host, port, src)
        f.write("again hung up %d\n" % hung_up(again, 1.0))
        f.write("done\n")


def mode_flood(host, port, out):
    with open(out, "w", buffering=1) as f:
        steady = connect(host, port)
        handshake(steady)
        answered = []
        stop = threading.Event()

        def pinger():
            nonce = 0
            while not stop.is_set():
                nonce += 1
                steady.sendall(message("ping", struct.pack("<Q", nonce)))
                m = read_message(steady)
                while m is not None and m[0] != "pong":
                    m = read_message(steady)
                if m is None:
                    return
                answered.append(time.time())
                time.sleep(0.05)

        thread = threading.Thread(target=pinger)
        thread.start()

        flooder = socket.socket(socket.AF_INET)
        flooder.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        # Small segments keep the node's send buffer to us small (loopback's
        # own segments would let it grow to megabytes), so that few pongs get
        # its output stuck, long before the pings waiting for it could reach
        # the flood limit on a slow, loaded machine.
        flooder.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1024)
        flooder.settimeout(10)
        flooder.connect((host, port))
        handshake(flooder)
        # Pings whose pongs are not read, at a pace the node keeps up with:
        # once its output to us is stuck, it stops reading from us and our
        # sends stop going through.
        flooder.setblocking(False)
        batch = message("ping", struct.pack("<Q", 7)) * 500
        pending = b""
        sent = 0
        stalled_since = None
        while True:
            if not pending:
                pending = batch
                time.sleep(0.01)
            try:
                n = flooder.send(pending)
                pending = pending[n:]
                sent += n
                stalled_since = None
            except BlockingIOError:
                if stalled_since is None:
                    stalled_since = time.time()
                elif time.time() - stalled_since > 1.0:
                    break
                time.sleep(0.01)
            except OSError:
                # Closed before its output got stuck: say so and end, so the
                # test fails at once with the reason.
                f.write("flooder closed early after %d bytes\n" % sent)
                stop.set()
                thread.join()
                f.write("done\n")
                return
        f.write("stalled after %d bytes\n" % sent)
        # The rest of the stuck ping, then a message far larger than the
        # flood limit, of which 5,000,001 bytes follow.
        flood = pending + message("block", b"")[:16] + struct.pack("<I", 20000000) + b"\0\0\0\0" + \
            b"\x01" * 5000001
        before = len(answered)
        writer_error = []

        def writer():
            try:
                flooder.sendall(flood)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the node hung up, as it should
            except OSError as e:
                writer_error.append(e)

        # Blocking, with no time-out: a socket's time-out holds for both
        # threads, and the writer must wait for as long as the node takes to
        # work down the pings before it reads again. The reader waits on
        # select, whose bound is only an upper one.
        flooder.setblocking(True)
        sender = threading.Thread(target=writer)
        sender.start()
        # Resume reading: the node drains its queue and reads again.
        closed = False
        while True:
            if not select.select([flooder], [], [], 300)[0]:
                f.write("flooder heard nothing for 300 s\n")
                flooder.shutdown(socket.SHUT_RDWR)  # ends the writer
                break
            try:
                data = flooder.recv(65536)
            except ConnectionResetError:
                closed = True
                break
            if not data:
                closed = True
                break
        sender.join()
        for e in writer_error:
            f.write("flood writer failed: %r\n" % e)
        time.sleep(0.5)
        f.write("flooder closed %d\n" % closed)
        f.write("steady answered %d before, %d after\n" % (before, len(answered) - before))
        stop.set()
        thread.join()
        f.write("steady still connected %d\n" % (not hung_up(steady, 0.2)))
        f.write("done\n")


def mode_hold(host, port, out, n, seconds):
    socks = []
    for _ in range(n):
        socks.append(connect(host, port))
        time.sleep(0.005)
    time.sleep(1)
    closed = sum(1 for s in socks if hung_up(s, 0.01))
    with open(out, "w", buffering=1) as f:
        f.write("closed %d of %d\n" % (closed, n))
        time.sleep(seconds)


def mode_cycles(host, port, out, n):
    ok = 0
    for i in range(n):
        sock = connect(host, port)
        if handshake(sock):
            sock.sendall(message("ping", struct.pack("<Q", i + 1)))
            m = read_message(sock)
            while m is not None and m[0] != "pong":
                m = read_message(sock)
            if m is not None and m[1] == struct.pack("<Q", i + 1):
                ok += 1
        sock.close()
    with open(out, "w") as f:
        f.write("answered %d of %d\n" % (ok, n))


def main():
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "listen":
        mode_listen(host, port, sys.argv[4], sys.argv[5])
    elif mode == "misbehave":
        mode_misbehave(host, port, sys.argv[4], sys.argv[5], int(sys.argv[6]))
    elif mode == "flood":
        mode_flood(host, port, sys.argv[4])
    elif mode == "hold":
        mode_hold(host, port, sys.argv[4], int(sys.argv[5]), float(sys.argv[6]))
    elif mode == "cycles":
        mode_cycles(host, port, sys.argv[4], int(sys.argv[5]))


if __name__ == "__main__":
    main()
