#!/usr/bin/env python3
"""Counts the pixels of one colour in a rectangle of a binary PPM (P6) screenshot.

Usage: pixels.py FILE.ppm R G B TOLERANCE X0 Y0 X1 Y1   (X1, Y1 excluded)
Prints the count."""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit("pixels.py: not an 8-bit P6 file")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def main():
    path = sys.argv[1]
    r, g, b, tol, x0, y0, x1, y1 = map(int, sys.argv[2:10])
    width, height, pixels = read_ppm(path)
    x1, y1 = min(x1, width), min(y1, height)
    count = 0
    for y in range(max(y0, 0), y1):
        row = pixels[(y * width + max(x0, 0)) * 3:(y * width + x1) * 3]
        for i in range(0, len(row), 3):
            if abs(row[i] - r) <= tol and abs(row[i + 1] - g) <= tol and abs(row[i + 2] - b) <= tol:
                count += 1
    print(count)


if __name__ == "__main__":
    main()
