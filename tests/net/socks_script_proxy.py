#!/usr/bin/env python3
"""A SOCKS proxy that plays a script instead of connecting anywhere, written
from the SOCKS 4 and SOCKS 5 byte layouts.

  socks_script_proxy.py VERSION GREETING REPLY SEGMENT [GREETING REPLY SEGMENT ...]

Connection n (from 1) plays the n-th script, later ones the last. VERSION 4
or 5. GREETING (SOCKS 5 only) and REPLY are hex bytes to answer the
greeting and the request with (followed by "!": then hang up), or "silent"
(answer nothing and hold the connection) or "close" (hang up). The answers go
out in pieces of SEGMENT bytes with a pause between them. Listens on 127.0.0.1 on a free port, writes
"port N" first, then for connection n what it read ("n greeting HEX",
"n request HEX") and "n eof HEX" where the client hung up before a whole
message. Serves one connection after another until it is killed.
"""
import socket
import sys
import time


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError(data)
        data += chunk
    return data


def read_until_nul(conn):
    data = b""
    while not data.endswith(b"\0"):
        chunk = conn.recv(1)
        if not chunk:
            raise EOFError(data)
        data += chunk
    return data


def answer(conn, what, segment):
    """False when the script says to stop talking on this connection."""
    if what == "silent":
        while conn.recv(4096):
            pass
        return False
    if what == "close":
        return False
    data = bytes.fromhex(what.rstrip("!"))
    for i in range(0, len(data), segment):
        conn.sendall(data[i:i + segment])
        if i + segment < len(data):
            time.sleep(0.005)
    return not what.endswith("!")


def serve(conn, n, version, greeting, reply, segment):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if version == 4:
        head = read_exactly(conn, 8)
        say("%d request %s" % (n, (head + read_until_nul(conn)).hex()))
    else:
        head = read_exactly(conn, 2)
        say("%d greeting %s" % (n, (head + read_exactly(conn, head[1])).hex()))
        if not answer(conn, greeting, segment):
            return
        head = read_exactly(conn, 4)
        if head[3] == 0x03:
            length = read_exactly(conn, 1)
            rest = length + read_exactly(conn, length[0] + 2)
        elif head[3] == 0x01:
            rest = read_exactly(conn, 6)
        else:
            rest = read_exactly(conn, 18)
        say("%d request %s" % (n, (head + rest).hex()))
    if answer(conn, reply, segment):
        while conn.recv(4096):
            pass


def main():
    version = int(sys.argv[1])
    scripts = [(sys.argv[i], sys.argv[i + 1], int(sys.argv[i + 2])) for i in range(2, len(sys.argv) - 2, 3)]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    say("port %d" % listener.getsockname()[1])
    n = 0
    while True:
        conn, _ = listener.accept()
        n += 1
        greeting, reply, segment = scripts[min(n, len(scripts)) - 1]
        try:
            serve(conn, n, version, greeting, reply, segment)
        except EOFError as e:
            say("%d eof %s" % (n, e.args[0].hex()))
        except OSError as e:
            say("%d error %s" % (n, e))
        finally:
            conn.close()


if __name__ == "__main__":
    main()
