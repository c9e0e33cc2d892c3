"""Line charts as PNG files with nothing but the standard library: pixels in a
bytearray, a 3x5 bitmap font for the tick labels and titles, zlib + struct for the
file. Used by bench/suite.py for the frame time of each race run.
"""

import struct
import zlib

# 3 wide, 5 high; each row is three bits, the left-most first.
_FONT = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
    "A": ["010", "101", "111", "101", "101"], "B": ["110", "101", "110", "101", "110"],
    "C": ["011", "100", "100", "100", "011"], "D": ["110", "101", "101", "101", "110"],
    "E": ["111", "100", "110", "100", "111"], "F": ["111", "100", "110", "100", "100"],
    "G": ["011", "100", "101", "101", "011"], "H": ["101", "101", "111", "101", "101"],
    "I": ["111", "010", "010", "010", "111"], "J": ["001", "001", "001", "101", "010"],
    "K": ["101", "101", "110", "101", "101"], "L": ["100", "100", "100", "100", "111"],
    "M": ["101", "111", "111", "101", "101"], "N": ["110", "101", "101", "101", "101"],
    "O": ["010", "101", "101", "101", "010"], "P": ["110", "101", "110", "100", "100"],
    "Q": ["010", "101", "101", "110", "011"], "R": ["110", "101", "110", "101", "101"],
    "S": ["011", "100", "010", "001", "110"], "T": ["111", "010", "010", "010", "010"],
    "U": ["101", "101", "101", "101", "111"], "V": ["101", "101", "101", "101", "010"],
    "W": ["101", "101", "111", "111", "101"], "X": ["101", "101", "010", "101", "101"],
    "Y": ["101", "101", "010", "010", "010"], "Z": ["111", "001", "010", "100", "111"],
    ".": ["000", "000", "000", "000", "010"], ",": ["000", "000", "000", "010", "100"],
    "-": ["000", "000", "111", "000", "000"], ":": ["000", "010", "000", "010", "000"],
    "/": ["001", "001", "010", "100", "100"], "(": ["010", "100", "100", "100", "010"],
    ")": ["010", "001", "001", "001", "010"], "=": ["000", "111", "000", "111", "000"],
    "%": ["101", "001", "010", "100", "101"], " ": ["000"] * 5,
}

RUN_COLOURS = [(31, 119, 180), (214, 39, 40), (44, 160, 44), (148, 103, 189), (255, 127, 14)]


class Canvas:
    def __init__(self, width, height, background=(255, 255, 255)):
        self.w, self.h = width, height
        self.px = bytearray(bytes(background) * (width * height))

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = 3 * (y * self.w + x)
            self.px[i:i + 3] = bytes(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c, dash=0):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err, n = dx + dy, 0
        while True:
            if not dash or (n // dash) % 2 == 0:
                self.dot(x0, y0, c)
            n += 1
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def text(self, x, y, s, c=(0, 0, 0), scale=2):
        """Draws `s` with its top-left corner at (x, y); returns its width."""
        for ch in s.upper():
            glyph = _FONT.get(ch, _FONT[" "])
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale, x + (col + 1) * scale - 1,
                                  y + (row + 1) * scale - 1, c)
            x += 4 * scale
        return len(s) * 4 * scale

    def png(self):
        raw = b"".join(b"\x00" + bytes(self.px[3 * y * self.w:3 * (y + 1) * self.w])
                       for y in range(self.h))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def text_width(s, scale=2):
    return len(s) * 4 * scale


def nice_step(span, ticks=6):
    raw = span / ticks if span > 0 else 1.0
    mag = 10 ** int(f"{raw:e}".split("e")[1])
    for m in (1, 2, 5, 10):
        if raw <= m * mag:
            return m * mag
    return 10 * mag


def fmt(v, step):
    return f"{v:.0f}" if step >= 1 else f"{v:.{max(1, len(f'{step:g}'.split('.')[-1]))}f}"


def line_chart(path, title, series, x_label, y_label, y_max=None, hlines=(), size=(1000, 500)):
    """series: [(label, [(x, y), ...])]; hlines: [(y, label)], drawn dashed. Points
    above y_max are drawn on the top edge."""
    w, h = size
    c = Canvas(w, h)
    left, right, top, bottom = 80, 20, 50, 60
    xs = [x for _, pts in series for x, _ in pts] or [0.0, 1.0]
    ys = [y for _, pts in series for _, y in pts] or [0.0, 1.0]
    x0, x1 = min(xs), max(xs)
    if x1 <= x0:
        x1 = x0 + 1.0
    top_y = y_max if y_max else max(ys + [y for y, _ in hlines]) * 1.1
    y_step = nice_step(top_y)
    top_y = y_step * max(1, -(-top_y // y_step))
    x_step = nice_step(x1 - x0, 10)

    def px(x):
        return left + int((x - x0) / (x1 - x0) * (w - left - right))

    def py(y):
        y = min(max(y, 0.0), top_y)
        return h - bottom - int(y / top_y * (h - top - bottom))

    grey, dark = (225, 225, 225), (60, 60, 60)
    y = 0.0
    while y <= top_y + 1e-9:
        c.line(left, py(y), w - right, py(y), grey)
        label = fmt(y, y_step)
        c.text(left - 8 - text_width(label), py(y) - 5, label, dark)
        y += y_step
    x = x_step * -(-x0 // x_step)
    while x <= x1 + 1e-9:
        c.line(px(x), h - bottom, px(x), h - bottom + 5, dark)
        label = fmt(x, x_step)
        c.text(px(x) - text_width(label) // 2, h - bottom + 10, label, dark)
        x += x_step
    c.line(left, top, left, h - bottom, dark)
    c.line(left, h - bottom, w - right, h - bottom, dark)
    for n, (yv, label) in enumerate(hlines):
        c.line(left, py(yv), w - right, py(yv), (120, 120, 120), dash=6)
        # Alternate sides, so labels of lines close together do not overlap.
        lx = w - right - text_width(label) - 4 if n % 2 == 0 else left + 8
        c.text(lx, py(yv) - 14, label, (90, 90, 90))
    for n, (_, pts) in enumerate(series):
        colour = RUN_COLOURS[n % len(RUN_COLOURS)]
        for (ax, ay), (bx, by) in zip(pts, pts[1:]):
            c.line(px(ax), py(ay), px(bx), py(by), colour)
    c.text(left, 15, title, (0, 0, 0), scale=3)
    c.text(left + (w - left - right - text_width(x_label)) // 2, h - 25, x_label, dark)
    c.text(8, top - 22, y_label, dark)
    lx = left + 10
    for n, (label, _) in enumerate(series):
        colour = RUN_COLOURS[n % len(RUN_COLOURS)]
        c.rect(lx, top + 8, lx + 14, top + 16, colour)
        lx += 22 + c.text(lx + 20, top + 7, label, dark) + 10
    with open(path, "wb") as f:
        f.write(c.png())
