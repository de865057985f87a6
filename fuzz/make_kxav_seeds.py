#!/usr/bin/env python3
"""Writes a few well-formed KXAV streams as seeds for kxav_fuzz: python3 make_kxav_seeds.py DIR"""
import hashlib
import os
import struct
import sys
import zlib


def frame(type_byte, sub, seq, items=b"", body=b"", time=0):
    length = 24 + len(items) + len(body) + 8
    head = b"KXAV" + bytes([type_byte, sub, 0, 0]) + struct.pack("<IIIH", seq, length, time, 0) + bytes([len(items)])
    head += bytes([sum(head) & 0xFF])
    return head + items + body + b"kxav" + struct.pack("<I", length)


def crc16_arc(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def check_value(key_id, key):
    """CRC-16/ARC of SHA-256 over 01 ':' identifier ':' key."""
    return crc16_arc(hashlib.sha256(b"\x01:" + key_id + b":" + key).digest())


def body(n, seed=0):
    return bytes(((seed + i * 13) & 0x3F) for i in range(n))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    b = body(100)
    check = struct.pack("<I", zlib.crc32(b))
    picture = body(40, 3)
    pic_body = b"JPEG" + struct.pack("<II", zlib.crc32(picture), len(picture)) + picture
    key_record = bytes([1]) + bytes(range(1, 17)) + bytes([0x33] * 32)
    seeds = {
        "video": frame(0xFD, 0, 1, bytes([0x80, 1, 80, 45, 0x81, 0, 8, 25, 0x94, 2, 0, 0]), b)
        + frame(0xFC, 1, 2, bytes([0x81, 0, 8, 12]), body(60))
        + frame(0xFC, 0, 5, b"", body(30)),
        "audio": frame(0xF0, 0, 1, bytes([0x83, 1, 14, 2, 0x88]) + check + bytes([0, 0, 2]), b),
        "items": frame(0xFD, 0, 1, bytes([0x99, 1, 1, 8, 0, 8, 0, 0]) + bytes(16)
                       + bytes([0x9C, 1, 0, 0, 3, 0, 0, 0, 7, 7, 7, 0xB0, 11, 1, 2, 0, 0, 0, 3, 5, 5, 5,
                                0xB1, 4, 9, 9, 0xB3, 8, 1, 2, 3, 4, 5, 6, 0xB4, 6, 1, 1, 0, 0]), b),
        "kind1": frame(0xFD, 0, 1, bytes([0x89, 0, 0, 0]), body(64))
        + frame(0xFD, 0, 2, bytes([0x95, 0, 4, 0, 32, 0, 0, 0]), body(64)),
        "kind8": frame(0xF1, 22, 0, b"", bytes([3]) + struct.pack("<H", 50) + b"\0" + key_record)
        + frame(0xFD, 0, 1, bytes([0xB5, 43, 1, 0, 0, 0, 40, 0, 0]) + bytes(range(1, 17))
                + struct.pack("<H", check_value(bytes(range(1, 17)), bytes([0x33] * 32))) + bytes(16),
                body(64)),
        "picture": frame(0xF1, 6, 0, b"", pic_body) + frame(0xF1, 18, 0, b"", bytes([4, 1, 2, 3]) + body(20))
        + frame(0xF2, 17, 0, b"", struct.pack("<HHHHHB", 11, 1, 2, 3, 4, 5) + body(20)),
    }
    for name, data in seeds.items():
        for keys in (0, 3):
            with open(os.path.join(out, "%s_%d" % (name, keys)), "wb") as f:
                f.write(bytes([keys | 0x30, 5, 40, 200]) + data)


if __name__ == "__main__":
    main()
