#!/usr/bin/env python3
# Raw transactions read on their own, from the byte layout: the first input
# line holds the pubkey-address and script-address prefixes; every further
# line is a request, answered by one line of JSON:
#   tx <hex>          the fields of the one transaction the bytes hold (an
#                     error when bytes are left over or missing) and its id,
#                     the reversed double SHA-256 of the bytes
#   script <address>  the output script that pays the address, built from
#                     its Base58Check payload
import hashlib
import json
import sys

from base58check import decode_check


def sha256d(b):
    return hashlib.sha256(hashlib.sha256(b).digest()).digest()


class Reader:
    def __init__(self, b):
        self.b, self.i = b, 0

    def take(self, n):
        v = self.b[self.i:self.i + n]
        if len(v) != n:
            raise ValueError("short")
        self.i += n
        return v

    def u(self, n):
        return int.from_bytes(self.take(n), "little")

    def size(self):
        n = self.u(1)
        return self.u({0xfd: 2, 0xfe: 4, 0xff: 8}[n]) if n >= 0xfd else n

    def data(self):
        return self.take(self.size())


def decode(raw):
    r = Reader(raw)
    version = r.u(4)
    time = r.u(4)
    vin = [[r.take(32)[::-1].hex(), r.u(4), r.data().hex(), r.u(4)] for _ in range(r.size())]
    vout = [[r.u(8), r.data().hex()] for _ in range(r.size())]
    locktime = r.u(4)
    comment = r.data().decode()
    if r.i != len(raw):
        raise ValueError("left over")
    return {"version": version, "time": time, "vin": vin, "vout": vout, "locktime": locktime,
            "comment": comment, "txid": sha256d(raw)[::-1].hex()}


def payload(text):
    body = decode_check(text)
    return body[0], body[1:]


lines = sys.stdin.read().split("\n")
pub, p2sh = map(int, lines[0].split())
for line in lines[1:]:
    if not line:
        continue
    kind, arg = line.split(" ", 1)
    if kind == "tx":
        print(json.dumps(decode(bytes.fromhex(arg))))
    elif kind == "script":
        version, h = payload(arg)
        assert len(h) == 20
        if version == pub:
            print(json.dumps("76a914" + h.hex() + "88ac"))
        else:
            assert version == p2sh
            print(json.dumps("a914" + h.hex() + "87"))
