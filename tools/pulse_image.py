#!/usr/bin/env python3
"""Writes ui/pulse.png: the Active badge's pulse as an animated PNG.

The ring grows out of the badge's 8px dot to an 8px spread while it fades from the state's
green at 55 % to nothing (ease timing, 70 % of a 2 s cycle) and then stays away for the rest of
the cycle. As a CSS animation WebKitGTK services it at the display's rate, and every serviced
frame costs the program and its web process a fixed share of a core whatever the size of the
repaint; an animated image is only redrawn when its frame changes, so the same ring in eleven
frames a cycle (seven a second while it grows, one held while it is away) costs a fraction of
that. The image holds only the ring: the dot stays a CSS
circle in the badge's colour, so the still states and a resting pulse look exactly as before.

Run it from the repository's root after changing the timing or the colour:
    python3 tools/pulse_image.py
"""

import math
import struct
import zlib
from pathlib import Path

CSS_SIZE = 24  # the ring's box in CSS pixels: the 8px dot plus 8px of spread on each side
SCALE = 2  # drawn at twice the size, so that the ring stays sharp on high-density screens
DOT_RADIUS = 4.0
MAX_SPREAD = 8.0
START_ALPHA = 0.55
CYCLE_MS = 2000
GROW_MS = 1400  # 70 % of the cycle
FRAME_MS = 140
SUPERSAMPLE = 4


def oklch_to_srgb8(lightness, chroma, hue_degrees):
    """An oklch colour as 8-bit sRGB, clipped to the gamut."""
    a = chroma * math.cos(math.radians(hue_degrees))
    b = chroma * math.sin(math.radians(hue_degrees))
    l_ = lightness + 0.3963377774 * a + 0.2158037573 * b
    m_ = lightness - 0.1055613458 * a - 0.0638541728 * b
    s_ = lightness - 0.0894841775 * a - 1.2914855480 * b
    l, m, s = l_**3, m_**3, s_**3
    linear = (
        4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
        -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
        -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s,
    )

    def encode(channel):
        channel = min(max(channel, 0.0), 1.0)
        if channel <= 0.0031308:
            value = 12.92 * channel
        else:
            value = 1.055 * channel ** (1 / 2.4) - 0.055
        return round(value * 255)

    return tuple(encode(channel) for channel in linear)


GREEN = oklch_to_srgb8(0.5, 0.14, 150)  # --green


def ease(progress):
    """CSS 'ease', cubic-bezier(0.25, 0.1, 0.25, 1), solved for x by bisection."""

    def bezier(p1, p2, t):
        return 3 * (1 - t) ** 2 * t * p1 + 3 * (1 - t) * t**2 * p2 + t**3

    low, high = 0.0, 1.0
    for _ in range(60):
        middle = (low + high) / 2
        if bezier(0.25, 0.25, middle) < progress:
            low = middle
        else:
            high = middle
    return bezier(0.1, 1.0, (low + high) / 2)


def ring_frame(spread, alpha):
    """RGBA rows of the ring between the dot's edge and DOT_RADIUS + spread."""
    size = CSS_SIZE * SCALE
    centre = CSS_SIZE / 2
    outer = DOT_RADIUS + spread
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            covered = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    px = (x + (sx + 0.5) / SUPERSAMPLE) / SCALE - centre
                    py = (y + (sy + 0.5) / SUPERSAMPLE) / SCALE - centre
                    distance = math.hypot(px, py)
                    covered += DOT_RADIUS <= distance < outer
            coverage = covered / SUPERSAMPLE**2
            row += bytes((*GREEN, round(255 * alpha * coverage)))
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def compressed(rows):
    return zlib.compress(b"".join(b"\0" + row for row in rows), 9)


def main():
    frames = []
    for start in range(0, GROW_MS, FRAME_MS):
        progress = ease((start + FRAME_MS / 2) / GROW_MS)
        frames.append((ring_frame(MAX_SPREAD * progress, START_ALPHA * (1 - progress)), FRAME_MS))
    frames.append((ring_frame(0, 0), CYCLE_MS - GROW_MS))  # the ring is away until the next cycle

    size = CSS_SIZE * SCALE
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"acTL", struct.pack(">II", len(frames), 0))  # repeats forever
    sequence = 0
    for index, (rows, delay_ms) in enumerate(frames):
        # Each frame replaces the whole image (no disposal, source blending).
        control = struct.pack(">IIIIIHHBB", sequence, size, size, 0, 0, delay_ms, 1000, 0, 0)
        png += chunk(b"fcTL", control)
        sequence += 1
        if index == 0:
            png += chunk(b"IDAT", compressed(rows))
        else:
            png += chunk(b"fdAT", struct.pack(">I", sequence) + compressed(rows))
            sequence += 1
    png += chunk(b"IEND", b"")
    Path(__file__).resolve().parent.parent.joinpath("ui", "pulse.png").write_bytes(png)


if __name__ == "__main__":
    main()
