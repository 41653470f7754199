#!/usr/bin/env python3
"""A peer of the test network for the RPC network commands' tests, on the
message layouts of tests/net/wire_peer.py: it connects to the node at
127.0.0.1 PORT, completes the handshake (services 1, sub-version
"/python:1.0/"), and then answers every "ping" with the "pong" of its nonce,
but only once the file RELEASE exists, so that the node's wait can be seen.
An "alert" is read field by field and its signature checked against PUBKEY
(65 bytes, hex) with ECDSA over secp256k1 of the double SHA-256 of the
signed message. Everything goes to OUT, one line each:

  handshake                 the node's "version" and "verack" arrived
  ping N                    the N-th ping arrived
  pong N                    its pong was sent
  alert ID CANCEL MINVER MAXVER PRIORITY VERIFIED STATUS
  done                      the node hung up, or the file OUT.stop appeared

  network_peer.py PORT OUT RELEASE PUBKEY
"""
import os
import select
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from wire_peer import handshake, hash256, message, read_message  # noqa: E402


def compact_size_at(data, pos):
    first = data[pos]
    if first < 253:
        return first, pos + 1
    size = {253: 2, 254: 4, 255: 8}[first]
    return int.from_bytes(data[pos + 1:pos + 1 + size], "little"), pos + 1 + size


def var_bytes_at(data, pos):
    n, pos = compact_size_at(data, pos)
    return data[pos:pos + n], pos + n


def read_alert(payload, pubkey):
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import ec, utils
    msg, pos = var_bytes_at(payload, 0)
    sig, _ = var_bytes_at(payload, pos)
    _version, _relay, _expiration, alert_id, cancel = struct.unpack("<iqqii", msg[:28])
    count, pos = compact_size_at(msg, 28)
    pos += 4 * count
    minver, maxver = struct.unpack("<ii", msg[pos:pos + 8])
    count, pos = compact_size_at(msg, pos + 8)
    for _ in range(count):
        _, pos = var_bytes_at(msg, pos)
    priority, = struct.unpack("<i", msg[pos:pos + 4])
    _comment, pos = var_bytes_at(msg, pos + 4)
    status, pos = var_bytes_at(msg, pos)
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256K1(), pubkey)
    try:
        key.verify(sig, hash256(msg), ec.ECDSA(utils.Prehashed(hashes.SHA256())))
        verified = "verified"
    except InvalidSignature:
        verified = "unverified"
    return "alert %d %d %d %d %d %s %s" % (alert_id, cancel, minver, maxver, priority, verified, status.decode())


def main():
    port, out, release, pubkey = int(sys.argv[1]), sys.argv[2], sys.argv[3], bytes.fromhex(sys.argv[4])
    with open(out, "w", buffering=1) as f:
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        if not handshake(sock):
            f.write("done\n")
            return
        f.write("handshake\n")
        held = []
        pings = pongs = 0
        while not os.path.exists(out + ".stop"):
            if held and os.path.exists(release):
                for nonce in held:
                    sock.sendall(message("pong", nonce))
                    pongs += 1
                    f.write("pong %d\n" % pongs)
                held = []
            readable, _, _ = select.select([sock], [], [], 0.05)
            if not readable:
                continue
            sock.settimeout(10)
            m = read_message(sock)
            if m is None:
                break
            if m[0] == "ping":
                pings += 1
                f.write("ping %d\n" % pings)
                held.append(m[1])
            elif m[0] == "alert":
                f.write(read_alert(m[1], pubkey) + "\n")
        f.write("done\n")


if __name__ == "__main__":
    main()
