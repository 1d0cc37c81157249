#!/usr/bin/env python3
"""Wraps the window icon (raw RGBA, 128 x 128) in a Windows .ico file for the launcher's resources:
one 32-bit image, stored bottom-up as BGRA with an empty AND mask, as Explorer reads it."""
import struct
import sys

SIZE = 128


def main(source, target):
    with open(source, "rb") as f:
        rgba = f.read()
    if len(rgba) != SIZE * SIZE * 4:
        sys.exit("%s: expected %d bytes of RGBA" % (source, SIZE * SIZE * 4))
    rows = []
    for y in reversed(range(SIZE)):
        row = bytearray()
        for x in range(SIZE):
            r, g, b, a = rgba[(y * SIZE + x) * 4:(y * SIZE + x) * 4 + 4]
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask = bytes(SIZE // 8 * SIZE)  # 16 bytes a row, already a multiple of 4
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, SIZE * SIZE * 4 + len(mask), 0, 0, 0, 0)
    image = header + b"".join(rows) + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    with open(target, "wb") as f:
        f.write(directory + image)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
