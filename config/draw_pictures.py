#!/usr/bin/env python3
"""Draws the program's pictures (camera badge logo, icons, drag icon, default
cover) with nothing but the standard library, so they can be redrawn anywhere:
    python3 config/draw_pictures.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
GREEN = (31, 92, 69)
WHITE = (255, 255, 255)


def png(width, height, rows):
    """rows: list of bytes objects, RGBA, one per row."""
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def round_rect_sdf(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def camera(px, py, w):
    """True when (px, py), in a 256-unit box, lies on the camera outline."""
    if abs(round_rect_sdf(px, py, 60, 92, 196, 182, 14)) < w / 2:
        return True
    hump = [(100, 92), (112, 70), (144, 70), (156, 92)]
    if any(seg_dist(px, py, *hump[i], *hump[i + 1]) < w / 2 for i in range(3)):
        return True
    if abs(math.hypot(px - 128, py - 137) - 28) < w / 2:
        return True
    return math.hypot(px - 176, py - 110) < 6


def render(size, colour_at, samples=4):
    rows = []
    step = 256.0 / size
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    px = (x + (sx + 0.5) / samples) * step
                    py = (y + (sy + 0.5) / samples) * step
                    r, g, b, a = colour_at(px, py)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes(round(c / acc[3]) for c in acc[:3]) + bytes([round(alpha * 255)])
            else:
                row += b"\x00\x00\x00\x00"
        rows.append(bytes(row))
    return png(size, size, rows)


def badge(px, py):
    """White camera on a round dark-green badge, transparent outside."""
    if math.hypot(px - 128, py - 128) > 124:
        return (0, 0, 0, 0.0)
    if camera(px, py, 12):
        return (*WHITE, 1.0)
    return (*GREEN, 1.0)


def drag_icon(px, py):
    """White camera inside a thin circle on a dark-green square."""
    if camera(px, py, 12) or abs(math.hypot(px - 128, py - 128) - 110) < 2.5:
        return (*WHITE, 1.0)
    return (*GREEN, 1.0)


def sunset(width, height):
    rows = []
    sun_x, sun_y, sun_r = 0.7195 * width, 0.6988 * height, 0.09 * height
    horizon = 0.72 * height
    for y in range(height):
        row = bytearray()
        t = y / height
        sky = (int(40 + 200 * t), int(40 + 90 * t), int(110 - 40 * t))
        for x in range(width):
            if y > horizon:
                d = (y - horizon) / (height - horizon)
                colour = (int(60 - 40 * d), int(40 - 25 * d), int(70 - 30 * d))
            else:
                dist = math.hypot(x - sun_x, y - sun_y)
                glow = max(0.0, 1 - dist / (4 * sun_r))
                if dist < sun_r:
                    colour = (255, 214, 120)
                else:
                    colour = tuple(min(255, int(c + glow * g)) for c, g in zip(sky, (120, 80, 10)))
            row += bytes(colour) + b"\xff"
        rows.append(bytes(row))
    return png(width, height, rows)


def ico(pngs):
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, data = b"", b""
    for size, blob in pngs:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def icns(pngs):
    kinds = {32: b"ic11", 128: b"ic07", 256: b"ic08"}
    body = b"".join(kinds[s] + struct.pack(">I", len(b) + 8) + b for s, b in pngs)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(path, data):
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    sizes = {s: render(s, badge) for s in (32, 128, 256)}
    write("pictures/fennick-logo.png", sizes[256])
    write("icons/32x32.png", sizes[32])
    write("icons/128x128.png", sizes[128])
    write("icons/128x128@2x.png", sizes[256])
    write("icons/icon.ico", ico([(32, sizes[32]), (128, sizes[128]), (256, sizes[256])]))
    write("icons/icon.icns", icns([(32, sizes[32]), (128, sizes[128]), (256, sizes[256])]))
    write("pictures/drag-preview.png", render(128, drag_icon))
    write("pictures/Sunset.png", sunset(1536, 1024))
