#!/usr/bin/env python3
"""Draws the application's images from simple shapes: into images/, the sign-in
screens' three GIF files (logo.gif, bg.gif, 1.gif) and the drop-down arrow
(arrow-down.png, transparent), each also at 2x (name@2x) for 2x screens; into
host/linux/icons/, the application's icon in the hicolor theme's sizes. Pure
Python, no dependencies.

    python3 app/assets/draw_images.py
"""
import math
import os
import struct
import zlib

PURPLE = (103, 58, 183)
DEEP = (69, 39, 160)
LAVENDER = (237, 231, 246)
LILAC = (179, 157, 219)
WHITE = (255, 255, 255)
INK = (49, 27, 146)
SKY_TOP = (243, 238, 252)
SKY_BOTTOM = (255, 255, 255)
GOLD = (255, 193, 7)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Canvas:
    """A raster drawn by coverage: each shape is sampled 4x4 per pixel and blended.
    Shapes are given in logical pixels; `scale` is how many pixels one logical
    pixel has (2 for the images of a 2x screen)."""

    SS = 4

    def __init__(self, width, height, background, scale=1):
        self.s = scale
        self.w, self.h = round(width * scale), round(height * scale)
        self.px = [list(background(x / scale, y / scale)) for y in range(self.h) for x in range(self.w)]

    def shape(self, inside, color, box=None):
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        n = self.SS
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n):
                            hits += 1
                if hits:
                    p = self.px[y * self.w + x]
                    c = color(x, y) if callable(color) else color
                    t = hits / (n * n)
                    for i in range(3):
                        p[i] = round(p[i] + (c[i] - p[i]) * t)

    def rounded_rect(self, x, y, w, h, r, color):
        s = self.s
        x, y, w, h, r = x * s, y * s, w * s, h * s, r * s

        def inside(px, py):
            qx = min(max(px, x + r), x + w - r)
            qy = min(max(py, y + r), y + h - r)
            return x <= px <= x + w and y <= py <= y + h and (px - qx) ** 2 + (py - qy) ** 2 <= r * r
        self.shape(inside, color, (x, y, x + w, y + h))

    def circle(self, cx, cy, r, color):
        cx, cy, r = cx * self.s, cy * self.s, r * self.s
        self.shape(lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r, color, (cx - r, cy - r, cx + r, cy + r))

    def polygon(self, points, color):
        points = [(px * self.s, py * self.s) for px, py in points]
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def inside(px, py):
            c = False
            j = len(points) - 1
            for i in range(len(points)):
                (xi, yi), (xj, yj) = points[i], points[j]
                if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        self.shape(inside, color, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, x0, y0, x1, y1, width, color):
        s = self.s
        x0, y0, x1, y1, width = x0 * s, y0 * s, x1 * s, y1 * s, width * s
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        r = width / 2

        def inside(px, py):
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
            qx, qy = x0 + t * dx, y0 + t * dy
            return (px - qx) ** 2 + (py - qy) ** 2 <= r * r
        self.shape(inside, color, (min(x0, x1) - r, min(y0, y1) - r, max(x0, x1) + r, max(y0, y1) + r))

    def envelope(self, x, y, w, h, body, flap, stroke):
        self.rounded_rect(x, y, w, h, max(2, w * 0.06), body)
        t = max(1.5, w * 0.05)
        self.line(x + t, y + t, x + w / 2, y + h * 0.55, t, flap)
        self.line(x + w - t, y + t, x + w / 2, y + h * 0.55, t, flap)
        self.line(x + t, y + h - t, x + w * 0.38, y + h * 0.48, t * 0.8, stroke)
        self.line(x + w - t, y + h - t, x + w * 0.62, y + h * 0.48, t * 0.8, stroke)


# A blocky 5x7 face for the word mark.
GLYPHS = {
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
}


def word(canvas, text, x, y, cell, color):
    for ch in text:
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    canvas.rounded_rect(x + col * cell, y + row * cell, cell * 1.02, cell * 1.02, cell * 0.1, color)
        x += cell * 6.2


def palette_of(canvas):
    """The colours in use, thinned to at most 256 by merging near neighbours."""
    step = 1
    while True:
        colors = sorted({tuple((c >> (step - 1)) << (step - 1) for c in p) for p in canvas.px})
        if len(colors) <= 256:
            return colors, step
        step += 1


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {(i,): i for i in range(clear)}
    size, next_code = min_size + 1, end + 1
    out, buffer, bits = bytearray(), 0, 0

    def emit(code):
        nonlocal buffer, bits
        buffer |= code << bits
        bits += size
        while bits >= 8:
            out.append(buffer & 0xFF)
            buffer >>= 8
            bits -= 8

    emit(clear)
    current = (indices[0],)
    for k in indices[1:]:
        candidate = current + (k,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            size, next_code = min_size + 1, end + 1
        current = (k,)
    emit(table[current])
    emit(end)
    if bits:
        out.append(buffer & 0xFF)
    return bytes(out)


def write_gif(canvas, path):
    colors, step = palette_of(canvas)
    index = {c: i for i, c in enumerate(colors)}
    indices = [index[tuple((c >> (step - 1)) << (step - 1) for c in p)] for p in canvas.px]
    bits = max(2, (len(colors) - 1).bit_length())
    table = b"".join(bytes(c) for c in colors) + b"\0\0\0" * ((1 << bits) - len(colors))
    data = lzw(indices, bits)
    with open(path, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", canvas.w, canvas.h, 0x80 | (bits - 1), 0, 0) + table)
        f.write(b"," + struct.pack("<HHHHB", 0, 0, canvas.w, canvas.h, 0) + bytes([bits]))
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            f.write(bytes([len(chunk)]) + chunk)
        f.write(b"\0;")


def write_png(width, height, rgba, path):
    """An 8-bit RGBA PNG of `rgba`, a list of (r, g, b, a) rows by rows."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(v for p in rgba[y * width:(y + 1) * width] for v in p) for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def coverage(width, height, inside, color, n=4):
    """One colour over transparency, each pixel's alpha the share of it that `inside` covers."""
    out = []
    for y in range(height):
        for x in range(width):
            hits = sum(inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n) for sy in range(n) for sx in range(n))
            out.append(color + (round(255 * hits / (n * n)),))
    return out


def arrow_down(scale):
    """The drop-down's arrow: a chevron 12 x 8 logical pixels, at `scale`."""
    w, h, t = 12 * scale, 8 * scale, 1.1 * scale

    def near(px, py, x0, y0, x1, y1):
        dx, dy = x1 - x0, y1 - y0
        k = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
        return (px - x0 - k * dx) ** 2 + (py - y0 - k * dy) ** 2 <= t * t

    def inside(px, py):
        return near(px, py, 2 * scale, 2 * scale, 6 * scale, 6 * scale) or near(px, py, 6 * scale, 6 * scale,
                                                                              10 * scale, 2 * scale)
    return w, h, coverage(w, h, inside, (94, 53, 177))


def app_icon(size):
    """The application's icon: a rounded purple square with a white envelope,
    transparent around its corners."""
    scale = size / 32
    c = Canvas(32, 32, lambda x, y: PURPLE, scale)
    c.envelope(6, 9, 20, 14, WHITE, PURPLE, LILAC)
    r, n = 7 * scale, c.w

    def inside(px, py):
        qx = min(max(px, 1 * scale + r), 31 * scale - r)
        qy = min(max(py, 1 * scale + r), 31 * scale - r)
        return scale <= px <= 31 * scale and scale <= py <= 31 * scale and (px - qx) ** 2 + (py - qy) ** 2 <= r * r
    alpha = coverage(n, n, inside, (0, 0, 0))
    return n, n, [tuple(c.px[i]) + (alpha[i][3],) for i in range(n * n)]


def logo(scale=1):
    c = Canvas(260, 64, lambda x, y: WHITE, scale)
    c.rounded_rect(4, 6, 52, 52, 12, PURPLE)
    c.envelope(13, 19, 34, 24, WHITE, PURPLE, LILAC)
    word(c, "MIVRA", 70, 15, 5, INK)
    return c


def picture(scale=1):
    w, h = 520, 350
    c = Canvas(w, h, lambda x, y: mix(SKY_TOP, SKY_BOTTOM, y / h), scale)
    c.circle(462, 58, 30, mix(GOLD, WHITE, 0.35))
    c.polygon([(0, 300), (120, 220), (230, 270), (360, 200), (520, 260), (520, 350), (0, 350)], LAVENDER)
    c.polygon([(0, 330), (160, 270), (300, 310), (440, 260), (520, 290), (520, 350), (0, 350)], LILAC)
    c.envelope(150, 120, 200, 136, WHITE, PURPLE, LILAC)
    c.rounded_rect(150, 120, 200, 136, 12, lambda x, y: WHITE)
    c.envelope(150, 120, 200, 136, WHITE, PURPLE, LILAC)
    # A paper plane on its way, and its trail.
    c.polygon([(330, 78), (402, 50), (372, 104)], PURPLE)
    c.polygon([(372, 104), (402, 50), (360, 86)], DEEP)
    for i in range(6):
        c.circle(312 - i * 22, 92 + i * 9, 3.2, LILAC)
    return c


def icon(scale=1):
    c = Canvas(32, 32, lambda x, y: WHITE, scale)
    c.rounded_rect(1, 1, 30, 30, 7, PURPLE)
    c.envelope(6, 9, 20, 14, WHITE, PURPLE, LILAC)
    return c


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")
    os.makedirs(out, exist_ok=True)
    for name, draw in (("logo", logo), ("bg", picture), ("1", icon)):
        for scale, suffix in ((1, ""), (2, "@2x")):
            write_gif(draw(scale), os.path.join(out, name + suffix + ".gif"))
            print("wrote", name + suffix + ".gif")
    for name, scale in (("arrow-down.png", 1), ("arrow-down@2x.png", 2)):
        write_png(*arrow_down(scale), os.path.join(out, name))
        print("wrote", name)
    icons = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "linux", "icons")
    for size in (16, 24, 32, 48, 64, 128, 256):
        folder = os.path.join(icons, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(*app_icon(size), os.path.join(folder, "mivra.png"))
        print("wrote", os.path.relpath(os.path.join(folder, "mivra.png"), os.path.join(icons, "..")))
