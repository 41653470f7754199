#!/usr/bin/env python3
"""Expected classification of network addresses, computed independently of the
node with the standard library: ipaddress for the ranges and the text form,
hashlib for the hash, base64 for the overlay names.

Prints one line per address:
  hex16 flags valid routable network group hash text
flags are 16 digits 0/1 in the order of FLAG_NAMES; text is "-" where the
platform's numeric formatter is free to differ from Python's (::/96 other than
:: and ::1, which glibc prints with a dotted IPv4 tail).
"""
import base64
import hashlib
import ipaddress
import random

N = ipaddress.ip_network
A = ipaddress.ip_address

FLAG_NAMES = ["IPv4", "IPv6", "Tor", "I2P", "RFC1918", "RFC3927", "RFC3849", "RFC3964", "RFC6052",
              "RFC4380", "RFC4862", "RFC4193", "RFC6145", "RFC4843", "Local", "Multicast"]

MAPPED = N("::ffff:0:0/96")
ONIONCAT = N("fd87:d87e:eb43::/48")
GARLICAT = N("fd60:db4d:ddb5::/48")


def v4_in(v4, *nets):
    return v4 is not None and any(v4 in N(n) for n in nets)


def classify(a):
    b = a.packed
    v4 = a.ipv4_mapped if a in MAPPED else None
    tor = a in ONIONCAT
    i2p = a in GARLICAT
    f = {
        "IPv4": v4 is not None,
        "IPv6": v4 is None and not tor and not i2p,
        "Tor": tor,
        "I2P": i2p,
        "RFC1918": v4_in(v4, "10.0.0.0/8", "192.168.0.0/16", "172.16.0.0/12"),
        "RFC3927": v4_in(v4, "169.254.0.0/16"),
        "RFC3849": a in N("2001:db8::/32"),
        "RFC3964": a in N("2002::/16"),
        "RFC6052": a in N("64:ff9b::/96"),
        "RFC4380": a in N("2001::/32"),
        "RFC4862": a in N("fe80::/64"),
        "RFC4193": a in N("fc00::/7"),
        "RFC6145": a in N("::ffff:0:0:0/96"),
        "RFC4843": a in N("2001:10::/28"),
        "Local": v4_in(v4, "0.0.0.0/8", "127.0.0.0/8") or a == A("::1"),
        "Multicast": v4_in(v4, "224.0.0.0/4") or a in N("ff00::/8"),
    }
    valid = not (a in N("0:0:0:ff:ff00::/72") or a == A("::") or f["RFC3849"]
                 or (v4 is not None and v4 in (A("0.0.0.0"), A("255.255.255.255"))))
    routable = valid and not (f["RFC1918"] or f["RFC3927"] or f["RFC4862"]
                              or (f["RFC4193"] and not (tor or i2p)) or f["RFC4843"] or f["Local"])
    if not routable:
        network = 0
    elif v4 is not None:
        network = 1
    elif tor:
        network = 3
    elif i2p:
        network = 4
    else:
        network = 2

    if not routable:
        group = [0]
    elif v4 is not None or f["RFC6145"] or f["RFC6052"]:
        group = [1, b[12], b[13]]
    elif f["RFC3964"]:
        group = [1, b[2], b[3]]
    elif f["RFC4380"]:
        group = [1, b[12] ^ 0xff, b[13] ^ 0xff]
    elif tor:
        group = [3, b[6] | 0x0f]
    elif i2p:
        group = [4, b[6] | 0x0f]
    elif a in N("2011:470::/32"):
        group = [2] + list(b[0:4]) + [b[4] | 0x0f]
    else:
        group = [2] + list(b[0:4])

    digest = hashlib.sha256(hashlib.sha256(b).digest()).digest()
    h = int.from_bytes(digest[:8], "little")

    if v4 is not None:
        text = str(v4)
    elif tor:
        text = base64.b32encode(b[6:]).decode().lower() + ".onion"
    elif i2p:
        text = base64.b32encode(b[6:]).decode().lower() + ".oc.b32.i2p"
    elif a in N("::/96") and a not in (A("::"), A("::1")):
        text = "-"
    else:
        text = a.compressed

    flags = "".join("1" if f[n] else "0" for n in FLAG_NAMES)
    return "%s %s %d %d %d %s %d %s" % (b.hex(), flags, valid, routable, network, bytes(group).hex(), h, text)


def v6(text):
    return A(text)


def mapped(text):
    return A("::ffff:" + text)


def cases():
    rnd = random.Random(5556)
    out = [
        A("::"), A("::1"), A("::2"), v6("0:0:0:ff:ff00::"), v6("0:0:0:ff:ff00::1:2"), v6("0:0:0:ff:ff01::"),
        mapped("0.0.0.0"), mapped("255.255.255.255"), mapped("127.0.0.1"), mapped("0.1.2.3"),
        mapped("10.1.2.3"), mapped("172.16.0.1"), mapped("172.31.255.255"), mapped("192.168.1.1"),
        mapped("172.15.0.1"), mapped("172.32.0.1"), mapped("1.2.3.4"), mapped("169.254.1.1"),
        mapped("224.0.0.1"), mapped("239.255.255.255"), mapped("240.0.0.1"), mapped("8.8.8.8"),
        v6("fc00::1"), v6("fd87:d87e:eb43::1"), v6("fd60:db4d:ddb5:1234:5678:9abc:def0:1234"),
        v6("2002:0102:0304::1"), v6("2001:0:0:0:0:0:fefd:1"), v6("2011:0470:ab00::"), v6("2001:0470:ab00::"),
        v6("fe80::1"), v6("fe80:0:0:1::1"), v6("2001:db8::1"), v6("64:ff9b::102:304"), v6("::ffff:0:102:304"),
        v6("2001:10::1"), v6("2001:1f::1"), v6("2001:20::1"), v6("ff02::1"), v6("2a00:1450:4001::1"),
        v6("1:0:0:1::1"), v6("1:0:0:1:0:0:0:1"), v6("2001:db8:0:0:1:0:0:1"),
    ]
    # The first and last address of every range, their outer neighbours and
    # a few inside.
    ranges = ["::ffff:10.0.0.0/104", "::ffff:172.16.0.0/108", "::ffff:192.168.0.0/112",
              "::ffff:169.254.0.0/112", "::ffff:0.0.0.0/104", "::ffff:127.0.0.0/104", "::ffff:224.0.0.0/100",
              "2001:db8::/32", "2002::/16", "64:ff9b::/96", "2001::/32", "fe80::/64", "fc00::/7",
              "::ffff:0:0:0/96", "2001:10::/28", "ff00::/8", "fd87:d87e:eb43::/48", "fd60:db4d:ddb5::/48",
              "2011:470::/32", "0:0:0:ff:ff00::/72", "::ffff:0:0/96"]
    for r in ranges:
        net = N(r)
        first = int(net.network_address)
        last = int(net.broadcast_address)
        for n in (first - 1, first, first + 1, last - 1, last, last + 1):
            if 0 <= n < 2 ** 128:
                out.append(ipaddress.IPv6Address(n))
        for _ in range(8):
            out.append(ipaddress.IPv6Address(rnd.randint(first, last)))
    for _ in range(300):
        out.append(ipaddress.IPv6Address(rnd.getrandbits(128)))
    for _ in range(300):
        out.append(ipaddress.IPv6Address((0xffff << 32) | rnd.getrandbits(32)))
    return out


if __name__ == "__main__":
    for a in cases():
        print(classify(a))
