#!/usr/bin/env python3
"""Wraps the window icon (raw RGBA, 128 x 128) in a PNG file: the icon Steam shows on Linux for the
launcher's shortcut ("runtime/res/icon.png" in an install)."""
import struct
import sys
import zlib

SIZE = 128


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main(source, target):
    with open(source, "rb") as f:
        rgba = f.read()
    if len(rgba) != SIZE * SIZE * 4:
        sys.exit("%s: expected %d bytes of RGBA" % (source, SIZE * SIZE * 4))
    rows = b"".join(b"\x00" + rgba[y * SIZE * 4:(y + 1) * SIZE * 4] for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    with open(target, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                chunk(b"IEND", b""))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
