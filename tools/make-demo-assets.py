#!/usr/bin/env python3
"""Makes the pictures of the bundled demo from code, so anyone can rebuild them byte for byte."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tga import write_tga

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'demo', 'data', 'loading')
os.makedirs(root, exist_ok=True)


def background(x, y):
    # dark blue vertical gradient with faint rings
    r = math.hypot(x - 128, y - 128)
    ring = int(24 * (0.5 + 0.5 * math.cos(r / 6.0)))
    return (10 + ring // 3, 14 + ring // 2, 40 + y // 4 + ring)


def overlay(x, y):
    # a warm sun disc on black
    r = math.hypot(x - 128, y - 128)
    glow = max(0.0, 1.0 - r / 110.0)
    return (int(255 * glow), int(170 * glow * glow), int(60 * glow ** 3))


write_tga(os.path.join(root, 'background.tga'), 256, 256, background)
write_tga(os.path.join(root, 'overlay.tga'), 256, 256, overlay)
