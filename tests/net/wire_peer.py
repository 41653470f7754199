#!/usr/bin/env python3
"""Peers of the test network written from the byte layouts alone, for the
message-processing tests: message header (4 bytes message start fe c3 b9 de,
12 bytes command padded with NUL bytes, uint32 payload size, the first 4
bytes of the payload's double SHA-256), "version" (int32 version, uint64
services, int64 time, two 26-byte address records: uint64 services, 16
address bytes with IPv4 mapped into IPv6, port high byte first; uint64 nonce,
sub-version as CompactSize length and bytes, int32 height), CompactSize
counts, 36-byte inventory items (int32 type, 32 hash bytes), 30-byte address
records (uint32 time, then the 26 bytes), alerts (the signed message and
the DER signature, each with a CompactSize length; the signature by ECDSA
over secp256k1 of the double SHA-256 of the message, taken as the digest).
Integers little-endian. Each mode writes its findings as lines to OUT.

  handshake HOST PORT SRC OUT OFFSET    waits before speaking, then sends
      "version" with its clock OFFSET seconds ahead; checks the node's
      "version" and "verack" byte for byte against the layout
  versions HOST PORT SRC OUT V...       one connection per version V; whether
      the node answered or hung up; holds the open ones until OUT.release
  self HOST PORT SRC OUT                replays the node's own nonce, then 0 and 1
  case HOST PORT SRC OUT NAME [HEX]     one kind of bad input (see CASES), then
      whether the node hung up and answered a ping; holds until OUT.release
  banned HOST PORT SRC OUT              whether a new connection is dropped at once
  steady HOST PORT SRC OUT              pings every 0.1 s and logs each pong
  txs HOST PORT SRC OUT HEX...          sends each transaction as "tx"
  mempool HOST PORT SRC OUT TXID        asks "mempool" until an "inv" names TXID
  keygen KEYFILE                        a new key; prints the public key (65 bytes, hex)
  alert HOST PORT SRC OUT KEYFILE ID CANCEL EXPIRES STATUS
      sends one signed alert expiring EXPIRES seconds from now
  listen HOST PORT SRC OUT SECONDS      waits before speaking, then lists what
      arrives after its "version" ("alert" with the alert's id)
  streams PCAP BOOTSTRAP PORT OUT       the TCP streams of the capture cut into
      messages: who asked for blocks, and what followed blocks 500 and 1,000
  chain BOOTSTRAP                       prints the tip's height and hash
"""
import hashlib
import os
import random
import socket
import struct
import subprocess
import sys
import time

from version_reference import address16, compact_size, record26

MAGIC = bytes.fromhex("fec3b9de")
PROTOCOL_VERSION = 60009


def hash256(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def message(command, payload=b"", magic=MAGIC, checksum=None):
    if checksum is None:
        checksum = hash256(payload)[:4]
    return magic + command.encode().ljust(12, b"\0") + struct.pack("<I", len(payload)) + checksum + payload


def var_bytes(b):
    return compact_size(len(b)) + b


def version_payload(version=PROTOCOL_VERSION, nonce=None, offset=0, height=0, subver=b"/python:1.0/"):
    if nonce is None:
        nonce = random.getrandbits(64)
    return (struct.pack("<iQq", version, 1, int(time.time()) + offset) + record26(1, "198.51.100.7", 15556) +
            record26(1, "192.0.2.2", 15556) + struct.pack("<Q", nonce) + var_bytes(subver) + struct.pack("<i", height))


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        try:
            part = sock.recv(n - len(data))
        except (ConnectionResetError, socket.timeout, OSError):
            return None
        if not part:
            return None
        data += part
    return data


def read_message(sock):
    """(command, payload, raw bytes), or None at end of stream or time-out."""
    head = read_exact(sock, 24)
    if head is None:
        return None
    size = struct.unpack("<I", head[16:20])[0]
    payload = read_exact(sock, size)
    if payload is None:
        return None
    return head[4:16].rstrip(b"\0").decode(errors="replace"), payload, head + payload


def connect(host, port, src):
    sock = socket.socket(socket.AF_INET)
    sock.bind((src, 0))
    sock.settimeout(10)
    sock.connect((host, port))
    return sock


def until(sock, command, limit=10.0):
    """Messages up to and including the first COMMAND (None when it never came)."""
    seen = []
    sock.settimeout(limit)
    while True:
        m = read_message(sock)
        if m is None:
            return seen, None
        seen.append(m)
        if m[0] == command:
            return seen, m


def handshake(sock, **kw):
    """Our "version", theirs and their "verack", then ours: from then on both
    sides write addresses with their time."""
    sock.sendall(message("version", version_payload(**kw)))
    seen, m = until(sock, "verack")
    if m is None:
        return False
    sock.sendall(message("verack"))
    return True


def hung_up(sock, wait):
    sock.settimeout(wait)
    try:
        while True:
            if not sock.recv(65536):
                return True
    except socket.timeout:
        return False
    except OSError:
        return True


def pinged(sock, nonce=0x5151):
    """Whether a ping is answered with its pong (other messages are skipped)."""
    try:
        sock.sendall(message("ping", struct.pack("<Q", nonce)))
    except OSError:
        return False
    sock.settimeout(5)
    while True:
        m = read_message(sock)
        if m is None:
            return False
        if m[0] == "pong" and m[1] == struct.pack("<Q", nonce):
            return True


def wait_release(out):
    deadline = time.time() + 60
    while not os.path.exists(out + ".release") and time.time() < deadline:
        time.sleep(0.02)


def parse_version(payload):
    version, services, t = struct.unpack("<iQq", payload[:20])
    you = payload[20:46]
    me = payload[46:72]
    nonce = struct.unpack("<Q", payload[72:80])[0]
    n = payload[80]
    subver = payload[81:81 + n]
    height = struct.unpack("<i", payload[81 + n:85 + n])[0]
    return version, services, t, you, me, nonce, subver, height, payload[85 + n:]


def show_record(rec):
    services = struct.unpack("<Q", rec[:8])[0]
    ip = socket.inet_ntoa(rec[20:24]) if rec[8:20] == bytes(10) + b"\xff\xff" else socket.inet_ntop(
        socket.AF_INET6, rec[8:24])
    return "%d %s %d" % (services, ip, struct.unpack(">H", rec[24:26])[0])


def mode_handshake(host, port, src, out, offset):
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        sock.settimeout(1.5)
        try:
            early = sock.recv(65536)
        except socket.timeout:
            early = b""
        f.write("before-version %d\n" % len(early))
        sock.sendall(message("version", version_payload(offset=offset)))
        seen, _ = until(sock, "verack")
        sock.sendall(message("verack"))
        f.write("commands %s\n" % " ".join(m[0] for m in seen))
        for command, payload, raw in seen:
            if command == "version":
                version, services, t, you, me, nonce, subver, height, rest = parse_version(payload)
                f.write("version %d services %d\n" % (version, services))
                f.write("time-skew %d\n" % abs(t - int(time.time())))
                f.write("you %s\n" % show_record(you))
                f.write("me %s\n" % show_record(me))
                f.write("subver %s height %d rest %d\n" % (subver.decode(), height, len(rest)))
                # The same message rebuilt from the layout, with the node's
                # own time and nonce.
                rebuilt_payload = (struct.pack("<iQq", 60009, 1, t) + you + me + struct.pack("<Q", nonce) +
                                   var_bytes(subver) + struct.pack("<i", height))
                f.write("version-bytes-match %d\n" % (raw == message("version", rebuilt_payload)))
            if command == "verack":
                f.write("verack-bytes %s\n" % raw.hex())
        f.write("pong %d\n" % pinged(sock))
        f.write("done\n")


def mode_versions(host, port, src, out, versions):
    held = []
    with open(out, "w", buffering=1) as f:
        for v in versions:
            sock = connect(host, port, src)
            sock.sendall(message("version", version_payload(version=v)))
            seen, m = until(sock, "verack", 3.0)
            answered = m is not None
            gone = hung_up(sock, 1.0) if not answered else False
            f.write("%d answered %d hungup %d\n" % (v, answered, gone))
            held.append(sock)
        f.write("holding\n")
        wait_release(out)
        f.write("done\n")


def mode_self(host, port, src, out):
    with open(out, "w", buffering=1) as f:
        first = connect(host, port, src)
        first.sendall(message("version", version_payload()))
        seen, _ = until(first, "verack")
        nonce = [parse_version(p)[5] for c, p, r in seen if c == "version"][0]
        for name, n in (("own", nonce), ("zero", 0), ("one", 1)):
            sock = connect(host, port, src)
            sock.sendall(message("version", version_payload(nonce=n)))
            seen, m = until(sock, "verack", 3.0)
            f.write("%s answered %d hungup %d\n" % (name, m is not None, hung_up(sock, 1.0) if m is None else 0))
            sock.close()
        f.write("done\n")


def inv_payload(n, kind=1, salt=0):
    return compact_size(n) + b"".join(struct.pack("<i", kind) + hash256(struct.pack("<QQ", salt, i)) for i in range(n))


def addr_payload(n):
    now = int(time.time())
    body = b""
    for i in range(n):
        ip = "%d.%d.1.1" % (11 + i // 200, i % 200)
        body += struct.pack("<I", now - 60) + record26(1, ip, 15556)
    return compact_size(n) + body


def alert_payload(message_bytes, signature):
    return var_bytes(message_bytes) + var_bytes(signature)


# Each case: what is sent after the handshake (or instead of it).
CASES = {
    "ping-before-version": lambda sock, arg: sock.sendall(message("ping", struct.pack("<Q", 1))),
    "second-version": lambda sock, arg: sock.sendall(message("version", version_payload())),
    "addr-1001": lambda sock, arg: sock.sendall(message("addr", addr_payload(1001))),
    "addr-1000": lambda sock, arg: sock.sendall(message("addr", addr_payload(1000))),
    "inv-50001": lambda sock, arg: sock.sendall(message("inv", inv_payload(50001))),
    "getdata-50001": lambda sock, arg: sock.sendall(message("getdata", inv_payload(50001))),
    "alert-refused": lambda sock, arg: sock.sendall(message("alert", alert_payload(b"\x01" + bytes(60), b"\x30\x00"))),
    "tx": lambda sock, arg: sock.sendall(message("tx", bytes.fromhex(arg))),
    "block": lambda sock, arg: sock.sendall(message("block", bytes.fromhex(arg))),
    "bad-checksum": lambda sock, arg: sock.sendall(message("ping", struct.pack("<Q", 9), checksum=b"\0\0\0\0")),
    "bad-start": lambda sock, arg: sock.sendall(message("ping", struct.pack("<Q", 9), magic=b"\xe4\xe8\xe9\xe5")),
    "huge-header": lambda sock, arg: sock.sendall(MAGIC + b"block".ljust(12, b"\0") + struct.pack("<I", 33554433) +
                                                  b"\0\0\0\0" + bytes(1000)),
    "short-payload": lambda sock, arg: sock.sendall(message("ping", b"\x01\x02\x03\x04\x05")),
}


def mode_case(host, port, src, out, name, arg):
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        if name != "ping-before-version":
            f.write("handshake %d\n" % handshake(sock))
        CASES[name](sock, arg)
        time.sleep(0.3)
        answered = pinged(sock) if name != "ping-before-version" else not hung_up(sock, 0.5)
        f.write("pong %d\n" % answered)
        f.write("hungup %d\n" % hung_up(sock, 0.5))
        f.write("holding\n")
        wait_release(out)
        f.write("done\n")


def mode_banned(host, port, src, out):
    with open(out, "w", buffering=1) as f:
        try:
            sock = connect(host, port, src)
            f.write("dropped %d\n" % hung_up(sock, 2.0))
        except OSError as e:
            f.write("refused %s\n" % e)
        f.write("done\n")


def mode_steady(host, port, src, out):
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        f.write("handshake %d\n" % handshake(sock))
        nonce = 0
        while True:
            nonce += 1
            if not pinged(sock, nonce):
                f.write("lost %.3f\n" % time.time())
                return
            f.write("pong %.3f\n" % time.time())
            time.sleep(0.1)


def mode_txs(host, port, src, out, txs):
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        f.write("handshake %d\n" % handshake(sock))
        for tx in txs:
            sock.sendall(message("tx", bytes.fromhex(tx)))
        f.write("pong %d\n" % pinged(sock))
        f.write("done\n")


def mode_mempool(host, port, src, out, txid):
    want = bytes.fromhex(txid)[::-1]
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        f.write("handshake %d\n" % handshake(sock))
        start = time.time()
        while time.time() - start < 30:
            sock.sendall(message("mempool"))
            sock.settimeout(0.5)
            found = False
            try:
                while True:
                    m = read_message(sock)
                    if m is None:
                        break
                    if m[0] == "inv":
                        payload = m[1]
                        n, pos = payload[0], 1
                        for i in range(n):
                            kind = struct.unpack("<i", payload[pos:pos + 4])[0]
                            if kind == 1 and payload[pos + 4:pos + 36] == want:
                                found = True
                            pos += 36
                        if found:
                            break
            except socket.timeout:
                pass
            if found:
                f.write("found %.1f\n" % (time.time() - start))
                break
        f.write("done\n")


def load_key(keyfile):
    from cryptography.hazmat.primitives import serialization
    with open(keyfile, "rb") as k:
        return serialization.load_pem_private_key(k.read(), password=None)


def mode_keygen(keyfile):
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    key = ec.generate_private_key(ec.SECP256K1())
    with open(keyfile, "wb") as k:
        k.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    pub = key.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    print(pub.hex())


def signed_alert(keyfile, alert_id, cancel, expires, status):
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import ec, utils
    now = int(time.time())
    msg = (struct.pack("<iqqii", 1, now + expires, now + expires, alert_id, cancel) + compact_size(0) +
           struct.pack("<ii", 0, 70000) + compact_size(0) + struct.pack("<i", 10) + var_bytes(b"") +
           var_bytes(status.encode()) + var_bytes(b""))
    signature = load_key(keyfile).sign(hash256(msg), ec.ECDSA(utils.Prehashed(hashes.SHA256())))
    return alert_payload(msg, signature)


def mode_alert(host, port, src, out, keyfile, alert_id, cancel, expires, status):
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        f.write("handshake %d\n" % handshake(sock))
        sock.sendall(message("alert", signed_alert(keyfile, alert_id, cancel, expires, status)))
        f.write("pong %d\n" % pinged(sock))
        f.write("done\n")


def mode_listen(host, port, src, out, seconds):
    with open(out, "w", buffering=1) as f:
        sock = connect(host, port, src)
        sock.settimeout(seconds)
        try:
            early = sock.recv(65536)
        except socket.timeout:
            early = b""
        f.write("before-version %d\n" % len(early))
        sock.sendall(message("version", version_payload()))
        sock.settimeout(2.0)
        while True:
            m = read_message(sock)
            if m is None:
                break
            if m[0] == "alert":
                n = m[1][0]
                alert_id = struct.unpack("<i", m[1][1 + 20:1 + 24])[0]
                f.write("alert %d\n" % alert_id)
            else:
                f.write("%s\n" % m[0])
        f.write("done\n")


def bootstrap_hashes(path):
    """The block hashes of a bootstrap file, by height (records: message
    start, uint32 length, the block; its hash is that of its 80-byte header)."""
    hashes = []
    with open(path, "rb") as b:
        data = b.read()
    pos = 0
    while pos + 8 <= len(data):
        assert data[pos:pos + 4] == MAGIC
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        hashes.append(hash256(data[pos + 8:pos + 88])[::-1].hex())
        pos += 8 + size
    return hashes


def mode_chain(bootstrap):
    hashes = bootstrap_hashes(bootstrap)
    print("%d %s" % (len(hashes) - 1, hashes[-1]))


def follow_streams(pcap, port):
    """{stream: [(from server?, bytes), ...]} of the TCP streams on PORT."""
    out = subprocess.run(["tshark", "-r", pcap, "-Y", "tcp.port==%d" % port, "-T", "fields", "-e", "tcp.stream"],
                         capture_output=True, text=True).stdout
    streams = {}
    for s in sorted(set(int(x) for x in out.split())):
        text = subprocess.run(["tshark", "-r", pcap, "-q", "-z", "follow,tcp,raw,%d" % s], capture_output=True,
                              text=True).stdout
        parts = []
        node = None
        for line in text.splitlines():
            if line.startswith("Node 0:"):
                node = line.split()[-1]
            if not line or line.startswith("=") or line.startswith("Follow") or line.startswith("Filter") or \
                    line.startswith("Node"):
                continue
            served = line.startswith("\t")
            parts.append((served, bytes.fromhex(line.strip())))
        streams[s] = (node, parts)
    return streams


def cut(data):
    msgs = []
    pos = 0
    while pos + 24 <= len(data):
        size = struct.unpack("<I", data[pos + 16:pos + 20])[0]
        if pos + 24 + size > len(data):
            break
        msgs.append((data[pos + 4:pos + 16].rstrip(b"\0").decode(errors="replace"), data[pos + 24:pos + 24 + size]))
        pos += 24 + size
    return msgs


def mode_streams(pcap, bootstrap, port, out):
    hashes = bootstrap_hashes(bootstrap)
    height_of = {h: i for i, h in enumerate(hashes)}
    with open(out, "w", buffering=1) as f:
        for s, (node, parts) in follow_streams(pcap, port).items():
            # Node 0 is the side that opened the connection; the indented
            # lines are what the other side sent.
            opener = b"".join(p for served, p in parts if not served)
            other = b"".join(p for served, p in parts if served)
            to_node = cut(opener)
            from_node = cut(other)
            f.write("stream %d from %s\n" % (s, node))
            f.write("getblocks sent to the node %d\n" % sum(1 for c, p in to_node if c == "getblocks"))
            for i, (c, p) in enumerate(from_node):
                if c == "block":
                    h = height_of.get(hash256(p[:80])[::-1].hex(), -1)
                    if h in (500, 1000) and i + 1 < len(from_node):
                        nc, np_ = from_node[i + 1]
                        entries = np_[0] if nc == "inv" else -1
                        named = np_[5:37][::-1].hex() if nc == "inv" else ""
                        f.write("after block %d: %s entries %d tip %d\n" %
                                (h, nc, entries, named == hashes[-1]))
            f.write("blocks from the node %d\n" % sum(1 for c, p in from_node if c == "block"))
        f.write("done\n")


def main():
    mode = sys.argv[1]
    a = sys.argv[2:]
    if mode == "handshake":
        mode_handshake(a[0], int(a[1]), a[2], a[3], int(a[4]))
    elif mode == "versions":
        mode_versions(a[0], int(a[1]), a[2], a[3], [int(v) for v in a[4:]])
    elif mode == "self":
        mode_self(a[0], int(a[1]), a[2], a[3])
    elif mode == "case":
        mode_case(a[0], int(a[1]), a[2], a[3], a[4], a[5] if len(a) > 5 else "")
    elif mode == "banned":
        mode_banned(a[0], int(a[1]), a[2], a[3])
    elif mode == "steady":
        mode_steady(a[0], int(a[1]), a[2], a[3])
    elif mode == "txs":
        mode_txs(a[0], int(a[1]), a[2], a[3], a[4:])
    elif mode == "mempool":
        mode_mempool(a[0], int(a[1]), a[2], a[3], a[4])
    elif mode == "keygen":
        mode_keygen(a[0])
    elif mode == "alert":
        mode_alert(a[0], int(a[1]), a[2], a[3], a[4], int(a[5]), int(a[6]), int(a[7]), a[8])
    elif mode == "listen":
        mode_listen(a[0], int(a[1]), a[2], a[3], float(a[4]))
    elif mode == "streams":
        mode_streams(a[0], a[1], int(a[2]), a[3])
    elif mode == "chain":
        mode_chain(a[0])


if __name__ == "__main__":
    main()
