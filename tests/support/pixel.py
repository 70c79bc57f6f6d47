#!/usr/bin/env python3
"""Prints the colour of one pixel of an X window dump: pixel.py dump.xwd X Y"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from xwd2png import read_xwd  # noqa: E402

with open(sys.argv[1], "rb") as f:
    width, height, raw = read_xwd(f.read())
x, y = int(sys.argv[2]), int(sys.argv[3])
row = raw[y * (width * 3 + 1) + 1:]
print(*row[x * 3:x * 3 + 3])
