#!/usr/bin/env python3
"""The "version" message a node sends, built from the byte layouts alone:
the 24-byte header (message start, command padded with NUL bytes, payload
length, the first four bytes of the double SHA-256 of the payload) and the
payload (int32 version, uint64 services, int64 time, the peer's and our own
address as 26-byte records without time: uint64 services, 16 address bytes
with IPv4 mapped into IPv6, port high byte first; uint64 nonce, the
sub-version as a length-prefixed string, int32 height), integers
little-endian.

Arguments: message start (hex), protocol version, services, time,
peer address, peer port, peer services, own address, own port, own services,
nonce, client name, client version (dotted), height.
Prints the whole message in hex.
"""
import hashlib
import ipaddress
import struct
import sys


def address16(text):
    ip = ipaddress.ip_address(text)
    if ip.version == 4:
        return bytes(10) + b"\xff\xff" + ip.packed
    return ip.packed


def record26(services, text, port):
    return struct.pack("<Q", services) + address16(text) + struct.pack(">H", port)


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    return b"\xfe" + struct.pack("<I", n)


def main(argv):
    (magic, version, services, time, you_ip, you_port, you_services, me_ip, me_port, me_services, nonce, name,
     client_version, height) = argv
    subver = ("/" + name + ":" + client_version + "/").encode()
    payload = (struct.pack("<iQq", int(version), int(services), int(time))
               + record26(int(you_services), you_ip, int(you_port))
               + record26(int(me_services), me_ip, int(me_port))
               + struct.pack("<Q", int(nonce))
               + compact_size(len(subver)) + subver
               + struct.pack("<i", int(height)))
    checksum = hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    header = bytes.fromhex(magic) + b"version".ljust(12, b"\0") + struct.pack("<I", len(payload)) + checksum
    print((header + payload).hex())


if __name__ == "__main__":
    main(sys.argv[1:])
