#!/usr/bin/env python3
"""An independent reading of the address manager's formats, written from the
byte layouts alone, for the address manager's tests.

  addrman_ref.py buckets
      stdin: lines "KEY ADDR PORT SOURCE" (hex key, 16-byte hex addresses,
      decimal port); stdout: "TRIED NEW" bucket numbers, one line per input
  addrman_ref.py read FILE MAGIC
      checks and parses a peer address file written for the 4-byte hex
      message start; prints one header line, then one line per entry sorted
      by address:
        ADDR PORT SERVICES TIME SOURCE LASTSUCCESS ATTEMPTS new B1,B2,...
        ADDR PORT SERVICES TIME SOURCE LASTSUCCESS ATTEMPTS tried B
      (the tried bucket recomputed here from the stored key). Any fault in
      the file ends with a message on stderr and exit code 1.
"""
import hashlib
import struct
import sys


def dsha256(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def byte_vector(b):
    return compact_size(len(b)) + b


IPV4_PREFIX = bytes(10) + b"\xff\xff"
TOR_PREFIX = bytes.fromhex("fd87d87eeb43")
I2P_PREFIX = bytes.fromhex("fd60db4dddb5")


def is_ipv4(ip):
    return ip[:12] == IPV4_PREFIX


def is_overlay(ip):
    return ip[:6] in (TOR_PREFIX, I2P_PREFIX)


def is_valid(ip):
    if ip[:9] == bytes(7) + b"\xff\xff":
        return False
    if ip == bytes(16):
        return False
    if ip[:4] == bytes.fromhex("20010db8"):
        return False
    if is_ipv4(ip) and ip[12:] in (b"\xff" * 4, bytes(4)):
        return False
    return True


def is_routable(ip):
    if not is_valid(ip):
        return False
    if is_ipv4(ip):
        a, b = ip[12], ip[13]
        if a == 10 or (a == 192 and b == 168) or (a == 172 and 16 <= b <= 31):
            return False
        if a == 169 and b == 254:
            return False
        if a in (0, 127):
            return False
        return True
    if ip[:8] == bytes.fromhex("fe80000000000000"):
        return False
    if (ip[0] & 0xFE) == 0xFC and not is_overlay(ip):
        return False
    if ip[:3] == bytes.fromhex("200100") and (ip[3] & 0xF0) == 0x10:
        return False
    if ip == bytes(15) + b"\x01":
        return False
    return True


def group(ip):
    if not is_routable(ip):
        return b"\x00"
    rfc6145 = bytes(8) + b"\xff\xff" + bytes(2)
    rfc6052 = bytes.fromhex("0064ff9b") + bytes(8)
    if is_ipv4(ip) or ip[:12] in (rfc6145, rfc6052):
        cls, start, bits = 1, 12, 16
    elif ip[:2] == b"\x20\x02":
        cls, start, bits = 1, 2, 16
    elif ip[:4] == bytes.fromhex("20010000"):
        return bytes([1, ip[12] ^ 0xFF, ip[13] ^ 0xFF])
    elif ip[:6] == TOR_PREFIX:
        cls, start, bits = 3, 6, 4
    elif ip[:6] == I2P_PREFIX:
        cls, start, bits = 4, 6, 4
    elif ip[:4] == bytes.fromhex("20110470"):
        cls, start, bits = 2, 0, 36
    else:
        cls, start, bits = 2, 0, 32
    out = bytes([cls]) + ip[start:start + bits // 8]
    if bits % 8:
        out += bytes([ip[start + bits // 8] | 0x0F])
    return out


def low64(digest):
    return struct.unpack("<Q", digest[:8])[0]


def tried_bucket(key, ip, port):
    endpoint_key = ip + struct.pack(">H", port)
    h1 = low64(dsha256(byte_vector(key) + byte_vector(endpoint_key))) % 4
    return low64(dsha256(byte_vector(key) + byte_vector(group(ip)) + struct.pack("<Q", h1))) % 64


def new_bucket(key, ip, source):
    h1 = low64(dsha256(byte_vector(key) + byte_vector(group(ip)) + byte_vector(group(source)))) % 32
    return low64(dsha256(byte_vector(key) + byte_vector(group(source)) + struct.pack("<Q", h1))) % 256


def fail(why):
    sys.stderr.write("peer address file: %s\n" % why)
    sys.exit(1)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            fail("ends early at byte %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))


def read_entry(r):
    version, ntime, services = r.unpack("<iIQ")
    ip = r.take(16)
    (port,) = r.unpack(">H")
    source = r.take(16)
    last_success, attempts = r.unpack("<qi")
    if version != 1030200:
        fail("entry version %d" % version)
    return [ip, port, services, ntime, source, last_success, attempts]


def read_file(path, magic):
    data = open(path, "rb").read()
    if len(data) < 32:
        fail("shorter than its checksum")
    body, checksum = data[:-32], data[-32:]
    if dsha256(body) != checksum:
        fail("checksum mismatch")
    r = Reader(body)
    if r.take(4) != magic:
        fail("message start")
    (fmt,) = r.unpack("<B")
    if fmt != 0:
        fail("format %d" % fmt)
    if r.take(1) != b"\x20":
        fail("key length")
    key = r.take(32)
    n_new, n_tried, n_buckets = r.unpack("<iii")
    if n_buckets != 256:
        fail("%d new buckets" % n_buckets)
    new = [read_entry(r) for _ in range(n_new)]
    tried = [read_entry(r) for _ in range(n_tried)]
    buckets = [[] for _ in range(n_new)]
    for b in range(n_buckets):
        (count,) = r.unpack("<i")
        if not 0 <= count <= 64:
            fail("bucket %d lists %d entries" % (b, count))
        indices = r.unpack("<%di" % count)
        if list(indices) != sorted(set(indices)):
            fail("bucket %d lists are not ascending and distinct" % b)
        for i in indices:
            if not 0 <= i < n_new:
                fail("bucket %d names entry %d" % (b, i))
            buckets[i].append(b)
    if r.pos != len(body):
        fail("%d bytes after the bucket lists" % (len(body) - r.pos))

    lines = []
    for e, bs in zip(new, buckets):
        if not 1 <= len(bs) <= 4:
            fail("new entry in %d buckets" % len(bs))
        lines.append((e, "new " + ",".join(str(b) for b in bs)))
    for e in tried:
        lines.append((e, "tried %d" % tried_bucket(key, e[0], e[1])))
    if len({e[0] for e, _ in lines}) != len(lines):
        fail("an address twice")
    print("key %s new %d tried %d" % (key.hex(), n_new, n_tried))
    for e, where in sorted(lines, key=lambda x: x[0][0]):
        ip, port, services, ntime, source, last_success, attempts = e
        print("%s %d %d %d %s %d %d %s" % (ip.hex(), port, services, ntime, source.hex(), last_success, attempts, where))


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "buckets":
        for line in sys.stdin:
            if not line.strip():
                continue
            key, ip, port, source = line.split()
            key, ip, source = bytes.fromhex(key), bytes.fromhex(ip), bytes.fromhex(source)
            print(tried_bucket(key, ip, int(port)), new_bucket(key, ip, source))
    elif len(sys.argv) == 4 and sys.argv[1] == "read":
        read_file(sys.argv[2], bytes.fromhex(sys.argv[3]))
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
