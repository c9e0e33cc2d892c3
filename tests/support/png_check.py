#!/usr/bin/env python3
"""Looks at a screenshot the game saved and says whether it shows what it should.

Usage: png_check.py FILE [CHECK...]
       png_check.py --self-test

Every picture must be a real frame: an 8-bit RGB or RGBA PNG, not blank and not one
flat colour (at least 50 distinct colours and a brightness spread over 8). CHECKs add
to that; a REGION is "@x0,y0,x1,y1" in fractions of the picture (0..1), the whole
picture when left out:

  size=WxH               the picture is W by H pixels
  varied=N               at least N distinct colours (instead of 50)
  spread=S               the standard deviation of the brightness is at least S
  COLOUR>=N[@REGION]     at least N pixels near COLOUR: a name below or R,G,B
  COLOUR<=N[@REGION]     at most N such pixels
  mean<=V[@REGION]       the mean brightness (0..255) is at most V; mean>=V at least V
  sky[@REGION]           the region's mean colour is a sky's: blue above red, not dark
  bars=N                 letterbox: the top and bottom N rows are one plain colour and
                         something is drawn between them

Colour names are the game's palette: orange (buttons), accent (yellow captions),
white (text), nitro (the nitro button and meter), green and red (the outcome texts).
Exits 0 when every check holds, 1 with one line per failed check, 2 on bad usage
or a file that is not such a PNG.

Also a module: read_png(path) -> (width, height, rows of bytes, RGB).
"""

import itertools
import math
import struct
import sys
import zlib
from collections import Counter

PALETTE = {
    "orange": (237, 140, 31),
    "accent": (255, 204, 64),
    "white": (255, 255, 255),
    "nitro": (64, 191, 255),
    "green": (0, 255, 0),
    "red": (255, 0, 0),
}
TOLERANCE = 14  # per channel: antialiased edges and blending stay out, flat fills count

MIN_DISTINCT = 50
MIN_SPREAD = 8.0


class PngError(Exception):
    pass


def _unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows = []
    prev = bytes(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += stride + 1
        if len(line) != stride:
            raise PngError("image data ends early")
        if kind == 1:  # Sub: a running sum along each channel
            for c in range(bpp):
                line[c::bpp] = bytes(
                    itertools.accumulate(line[c::bpp], lambda a, b: (a + b) & 255))
        elif kind == 2:  # Up
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif kind == 3:  # Average
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            raise PngError(f"unknown row filter {kind}")
        rows.append(bytes(line))
        prev = line
    return rows


def read_png(path):
    """(width, height, rows): each row the RGB bytes of one line, top to bottom."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise PngError(f"cannot read: {e.strerror}") from e
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise PngError("not a PNG")
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body[:13])
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise PngError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise PngError(f"not 8-bit RGB/RGBA without interlace (depth {depth}, colour {colour})")
    bpp = 3 if colour == 2 else 4
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as e:
        raise PngError(f"bad image data: {e}") from e
    rows = _unfilter(raw, width, height, bpp)
    if bpp == 4:
        rows = [bytes(b for i, b in enumerate(r) if i % 4 != 3) for r in rows]
    return width, height, rows


class Picture:
    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows
        self._hist = {}

    def histogram(self, region=None):
        """Counter of (r, g, b) over a region given in fractions (x0, y0, x1, y1)."""
        key = region or (0.0, 0.0, 1.0, 1.0)
        if key not in self._hist:
            x0, y0, x1, y1 = key
            px0, px1 = int(x0 * self.width), max(int(x1 * self.width), int(x0 * self.width) + 1)
            py0, py1 = int(y0 * self.height), max(int(y1 * self.height), int(y0 * self.height) + 1)
            h = Counter()
            for row in self.rows[py0:py1]:
                part = row[px0 * 3:px1 * 3]
                h.update(zip(part[0::3], part[1::3], part[2::3]))
            self._hist[key] = h
        return self._hist[key]


def brightness(rgb):
    r, g, b = rgb
    return 0.299 * r + 0.587 * g + 0.114 * b


def stats(hist):
    """(pixels, mean brightness, standard deviation of brightness, mean RGB)."""
    n = sum(hist.values())
    if n == 0:
        return 0, 0.0, 0.0, (0.0, 0.0, 0.0)
    s = s2 = 0.0
    rgb = [0.0, 0.0, 0.0]
    for colour, count in hist.items():
        y = brightness(colour)
        s += y * count
        s2 += y * y * count
        for i in range(3):
            rgb[i] += colour[i] * count
    mean = s / n
    return n, mean, math.sqrt(max(s2 / n - mean * mean, 0.0)), tuple(c / n for c in rgb)


def near_count(hist, target, tol=TOLERANCE):
    return sum(count for c, count in hist.items()
               if all(abs(c[i] - target[i]) <= tol for i in range(3)))


def parse_region(text):
    parts = [float(p) for p in text.split(",")]
    if len(parts) != 4 or not all(0.0 <= p <= 1.0 for p in parts) \
            or parts[0] >= parts[2] or parts[1] >= parts[3]:
        raise ValueError(f"a region is x0,y0,x1,y1 in 0..1 with x0<x1 and y0<y1, found {text}")
    return tuple(parts)


def parse_colour(text):
    if text in PALETTE:
        return PALETTE[text]
    parts = [int(p) for p in text.split(",")]
    if len(parts) != 3 or not all(0 <= p <= 255 for p in parts):
        raise ValueError(f"unknown colour {text} (a palette name or R,G,B)")
    return tuple(parts)


def check(picture, checks):
    """The failed checks of `checks` (strings as on the command line), as messages."""
    bad = []
    whole = picture.histogram()
    n, mean, spread, _ = stats(whole)
    want_distinct, want_spread = MIN_DISTINCT, MIN_SPREAD
    rest = []
    for c in checks:
        if c.startswith("varied="):
            want_distinct = int(c[7:])
        elif c.startswith("spread="):
            want_spread = float(c[7:])
        else:
            rest.append(c)
    if len(whole) < want_distinct:
        bad.append(f"only {len(whole)} distinct colours (at least {want_distinct}): "
                   "blank or not drawn")
    if spread < want_spread:
        bad.append(f"brightness spread {spread:.1f} (at least {want_spread:g}): a flat picture")
    for c in rest:
        body, _, region_text = c.partition("@")
        region = parse_region(region_text) if region_text else None
        where = f" in {region_text}" if region_text else ""
        if body.startswith("size="):
            w, h = (int(v) for v in body[5:].split("x"))
            if (picture.width, picture.height) != (w, h):
                bad.append(f"size {picture.width}x{picture.height}, expected {w}x{h}")
        elif body == "sky":
            _, m, _, (r, g, b) = stats(picture.histogram(region))
            if not (b > r and b > 60):
                bad.append(f"no sky{where}: mean colour ({r:.0f}, {g:.0f}, {b:.0f})")
        elif body.startswith("bars="):
            rows = int(body[5:])
            top = picture.histogram((0.0, 0.0, 1.0, rows / picture.height))
            bottom = picture.histogram((0.0, 1.0 - rows / picture.height, 1.0, 1.0))
            for name, band in (("top", top), ("bottom", bottom)):
                if len(band) != 1:
                    bad.append(f"the {name} {rows} rows are not one plain colour "
                               f"({len(band)} colours)")
            inside = picture.histogram((0.0, rows / picture.height,
                                        1.0, 1.0 - rows / picture.height))
            if len(inside) < MIN_DISTINCT:
                bad.append("nothing drawn between the letterbox bars")
        elif body.startswith("mean<=") or body.startswith("mean>="):
            limit = float(body[6:])
            _, m, _, _ = stats(picture.histogram(region))
            if (body[4] == "<" and m > limit) or (body[4] == ">" and m < limit):
                bad.append(f"mean brightness{where} {m:.1f}, expected {body[4:6]} {limit:g}")
        elif ">=" in body or "<=" in body:
            op = ">=" if ">=" in body else "<="
            name, limit = body.split(op)
            got = near_count(picture.histogram(region), parse_colour(name))
            if (op == ">=" and got < int(limit)) or (op == "<=" and got > int(limit)):
                bad.append(f"{got} {name} pixels{where}, expected {op} {limit}")
        else:
            raise ValueError(f"unknown check {c}")
    return bad


def _encode(width, height, pixels, bpp):
    """A PNG of `pixels` (rows of bytes) with row r under filter r % 5: each filter
    the decoder knows, written the way the format defines it."""
    out, prev = [], bytes(width * bpp)
    for r, line in enumerate(pixels):
        kind = r % 5
        enc = bytearray()
        for i, x in enumerate(line):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) >> 1
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
            enc.append((x - pred) & 255)
        out.append(bytes([kind]) + bytes(enc))
        prev = line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body))
    colour = 2 if bpp == 3 else 6
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(out))) + chunk(b"IEND", b""))


def self_test():
    """Decodes pictures that use every row filter, RGB and RGBA, and checks a flat
    picture fails while a varied one passes. Prints what went wrong; 0 when all is well."""
    import os
    import tempfile
    problems = []
    w, h = 23, 10
    rgb = [bytes(((x * 37 + y * 91 + k * 53) ^ (x * y)) & 255 for x in range(w) for k in range(3))
           for y in range(h)]
    with tempfile.TemporaryDirectory() as tmp:
        for bpp in (3, 4):
            rows = rgb if bpp == 3 else [
                bytes(v for x in range(w) for v in (*r[x * 3:x * 3 + 3], (x * 11) & 255))
                for r in rgb]
            path = os.path.join(tmp, f"filters{bpp}.png")
            with open(path, "wb") as f:
                f.write(_encode(w, h, rows, bpp))
            got = read_png(path)
            if got != (w, h, rgb):
                problems.append(f"{bpp * 8}-bit pixels read back wrong")
        flat = os.path.join(tmp, "flat.png")
        with open(flat, "wb") as f:
            f.write(_encode(64, 40, [bytes([16, 32, 48] * 64)] * 40, 3))
        if not check(Picture(*read_png(flat)), []):
            problems.append("a flat picture passed the blank check")
        if check(Picture(*read_png(os.path.join(tmp, "filters3.png"))), ["varied=40"]):
            problems.append("a varied picture failed the blank check")
    for p in problems:
        print(f"png_check.py self-test: {p}")
    return 1 if problems else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) < 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    path = argv[1]
    try:
        picture = Picture(*read_png(path))
        bad = check(picture, argv[2:])
    except PngError as e:
        print(f"{path}: {e}")
        return 2
    except ValueError as e:
        print(f"png_check.py: {e}", file=sys.stderr)
        return 2
    n, mean, spread, rgb = stats(picture.histogram())
    summary = (f"{path}: {picture.width}x{picture.height}, {len(picture.histogram())} colours, "
               f"brightness {mean:.0f} +- {spread:.0f}")
    for b in bad:
        print(f"{path}: {b}")
    if not bad:
        print(summary)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
