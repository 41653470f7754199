# Base58Check for the tests' python3 references: the payload with the first
# four bytes of its double SHA-256 appended, written in base 58, each leading
# zero byte as "1".
import hashlib

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def sha256d(b):
    return hashlib.sha256(hashlib.sha256(b).digest()).digest()


def encode_check(payload):
    b = payload + sha256d(payload)[:4]
    n, s = int.from_bytes(b, "big"), ""
    while n:
        n, r = divmod(n, 58)
        s = ALPHABET[r] + s
    return "1" * (len(b) - len(b.lstrip(b"\0"))) + s


# The payload of the text; AssertionError when the checksum does not match,
# ValueError on a character outside the alphabet.
def decode_check(text):
    n = 0
    for c in text:
        n = n * 58 + ALPHABET.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\0" * (len(text) - len(text.lstrip("1"))) + raw
    assert sha256d(raw[:-4])[:4] == raw[-4:]
    return raw[:-4]
