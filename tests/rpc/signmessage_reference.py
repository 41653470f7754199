#!/usr/bin/env python3
# Checks a signed message on its own: reads lines of "<address> x<message as
# hex> <Base64 signature>" and prints, for each, the signature's length in
# Base64 characters, its header byte, the public key recovered from it (from
# the curve's arithmetic written here) and whether that key's hash is the
# address's payload.
import base64
import hashlib
import sys

from base58check import decode_check

P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
MAGIC = b"Zelvo Signed Message:\n"


def add(p, q):
    if p is None:
        return q
    if q is None:
        return p
    if p[0] == q[0] and (p[1] + q[1]) % P == 0:
        return None
    if p == q:
        slope = 3 * p[0] * p[0] * pow(2 * p[1], -1, P) % P
    else:
        slope = (q[1] - p[1]) * pow(q[0] - p[0], -1, P) % P
    x = (slope * slope - p[0] - q[0]) % P
    return (x, (slope * (p[0] - x) - p[1]) % P)


def mul(k, p):
    result = None
    while k:
        if k & 1:
            result = add(result, p)
        p = add(p, p)
        k >>= 1
    return result


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + n.to_bytes(2, "little")
    return b"\xfe" + n.to_bytes(4, "little")


def message_hash(message):
    data = compact_size(len(MAGIC)) + MAGIC + compact_size(len(message)) + message
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def recover(digest, sig):
    header = sig[0]
    recid = (header - 27) & 3
    compressed = (header - 27) & 4
    r = int.from_bytes(sig[1:33], "big")
    s = int.from_bytes(sig[33:65], "big")
    x = r + (recid // 2) * N
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    if y % 2 != recid % 2:
        y = P - y
    e = int.from_bytes(digest, "big")
    q = mul(pow(r, -1, N), add(mul(s, (x, y)), mul((-e) % N, G)))
    if compressed:
        return bytes([2 + (q[1] & 1)]) + q[0].to_bytes(32, "big")
    return b"\x04" + q[0].to_bytes(32, "big") + q[1].to_bytes(32, "big")


for line in sys.stdin:
    address, message_hex, signature = line.split()
    sig = base64.b64decode(signature, validate=True)
    assert len(sig) == 65
    pubkey = recover(message_hash(bytes.fromhex(message_hex[1:])), sig)
    key_hash = hashlib.new("ripemd160", hashlib.sha256(pubkey).digest()).digest()
    match = "match" if key_hash == decode_check(address)[1:] else "differs"
    print(len(signature), sig[0], pubkey.hex(), match)
