#!/usr/bin/env python3
"""Draws the configuration dialog's logo into src/platform/dialog_logo.tga, the picture the build
turns into the engine's copy of it.

The picture is 120 x 101 pixels, 24-bit: a night sky with the engine's name, a striped sun on the
horizon and a perspective grid below it. Everything is computed here (no input files), with 4 x 4
supersampling for smooth edges, so running the tool again gives the same bytes.

The dialog's picture control is a few pixels narrower than the logo and clips it at both sides, so
nothing that matters lies in the outer 5 columns.

Usage: tools/demo-assets/make-dialog-logo.py [output picture]
"""
import math
import os
import sys

import numpy

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib"))
from tga import encode_tga  # noqa: E402

WIDTH, HEIGHT = 120, 101
SAMPLES = 4
HORIZON = 64.0
SUN_X, SUN_Y, SUN_R = 60.0, 60.0, 27.0

# 5 x 7 capitals for the name; '#' is ink
GLYPHS = {
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
}
NAME = "ORVANEL"
NAME_SCALE = 2
NAME_TOP = 8


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def name_ink(x, y):
    """True where the scaled pixel font covers the point (x, y)."""
    advance = 6 * NAME_SCALE
    left = (WIDTH - (len(NAME) * advance - NAME_SCALE)) / 2.0
    col = int(math.floor((x - left) / NAME_SCALE))
    row = int(math.floor((y - NAME_TOP) / NAME_SCALE))
    if col < 0 or row < 0 or row >= 7:
        return False
    letter, cell = divmod(col, 6)
    if letter >= len(NAME) or cell >= 5:
        return False
    return GLYPHS[NAME[letter]][row][cell] == "#"


def stars():
    """A fixed scatter of stars from a small linear congruential generator."""
    state = 20240611
    found = []
    while len(found) < 38:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        x = 5 + state % (WIDTH - 10)
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        y = 3 + state % int(HORIZON - 8)
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        bright = 110 + state % 146
        if math.hypot(x + 0.5 - SUN_X, y + 0.5 - SUN_Y) > SUN_R + 4:
            found.append((x, y, bright))
    return {(x, y): b for x, y, b in found}


STARS = stars()


def sky(x, y):
    colour = mix((6, 6, 30), (112, 26, 104), (y / HORIZON) ** 1.6)
    star = STARS.get((int(x), int(y)))
    if star is not None:
        colour = mix(colour, (255, 250, 235), star / 255.0)
    d = math.hypot(x - SUN_X, y - SUN_Y)
    if d < SUN_R:
        # stripes cut into the lower half of the sun, thicker toward the horizon
        top = SUN_Y - SUN_R * 0.55
        below = (y - top) / (HORIZON - top)
        if below > 0:
            phase = (y - top) % 5.0
            if phase < 0.6 + 2.4 * below:
                return colour
        return mix((255, 226, 96), (246, 70, 128), (y - (SUN_Y - SUN_R)) / (2 * SUN_R) * 1.5)
    # a soft glow round the sun
    glow = max(0.0, 1.0 - (d - SUN_R) / 22.0) ** 2 * 0.35
    return mix(colour, (250, 110, 150), glow)


def floor(x, y):
    depth = 1.0 / max(y - HORIZON, 0.01)  # distance of the ground seen at this row
    base = mix((52, 10, 70), (14, 4, 26), (y - HORIZON) / (HEIGHT - HORIZON))
    # grid lines every unit of ground, fading into the distance
    gz = depth * 60.0
    gx = (x - SUN_X) * depth * 1.6
    line_z = abs(gz - round(gz)) < 0.06 * (1 + gz)
    line_x = abs(gx - round(gx)) < 0.05 + 0.02 * gz
    fade = 1.0 / (1.0 + 0.12 * gz)
    if line_z or line_x:
        base = mix(base, (255, 60, 200), 0.95 * fade)
    # the horizon line itself glows
    if y - HORIZON < 1.0:
        base = mix(base, (255, 150, 210), 0.9)
    return base


def sample(x, y):
    if name_ink(x, y):
        return mix((120, 230, 255), (255, 255, 255), (y - NAME_TOP) / (7.0 * NAME_SCALE))
    if name_ink(x - 1, y - 1):  # drop shadow
        return (20, 10, 40)
    return sky(x, y) if y < HORIZON else floor(x, y)


def render():
    pixels = bytearray()
    for py in range(HEIGHT):
        for px in range(WIDTH):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    for i in range(3):
                        acc[i] += c[i]
            n = SAMPLES * SAMPLES
            pixels.extend(int(round(min(max(a / n, 0.0), 255.0))) for a in acc)
    return pixels


def write_picture(path, pixels):
    """A plain 24-bit TGA, top row first."""
    rows = numpy.frombuffer(bytes(pixels), dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 3)
    with open(path, "wb") as out:
        out.write(encode_tga(rows))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "platform", "dialog_logo.tga")
    write_picture(path, render())


if __name__ == "__main__":
    main()
