"""The procedural pictures of the bundled demo, each an array of floats 0 to 1 (RGB or RGBA).

Everything is computed from coordinates with the machine-independent functions of detmath, and
powers are written as products (numpy squares exactly, but sends other powers to the C library's
pow), so the pictures come out the same everywhere. Text (the logo and the banner) is rasterised by FreeType
from DejaVu Sans Bold.
"""
import numpy as np
from PIL import Image, ImageDraw, ImageFont

import detmath as dm

BOLD_FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'


def coords(width, height):
    """Pixel-centre coordinates: x grows to the right, y downwards, row 0 at the top."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    return x + 0.5, y + 0.5


def mix(a, b, t):
    """Per-pixel blend of two colours (or colour arrays) by t, 0 giving a."""
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    t = np.asarray(t, dtype=np.float64)[..., None]
    return a + (b - a) * t


def to_bytes(picture):
    """Floats 0 to 1 to bytes, rounding half up."""
    return np.floor(np.clip(picture, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)


def box_blur(mask, radius):
    """Blur of a 0..1 mask by two passes of a (2 radius + 1)-wide box, in exact integer sums."""
    values = np.floor(mask * 255.0 + 0.5).astype(np.int64)
    for axis in (0, 1):
        for _ in range(2):
            pad = [(0, 0), (0, 0)]
            pad[axis] = (radius + 1, radius)
            summed = np.cumsum(np.pad(values, pad), axis=axis)
            n = values.shape[axis]
            upper = np.take(summed, np.arange(2 * radius + 1, 2 * radius + 1 + n), axis=axis)
            lower = np.take(summed, np.arange(0, n), axis=axis)
            values = (upper - lower) // (2 * radius + 1)
    return values / 255.0


def text_mask(text, size, width, height, dy=0):
    """Coverage 0..1 of a text set in DejaVu Sans Bold, centred in a width x height canvas."""
    font = ImageFont.truetype(BOLD_FONT, size, layout_engine=ImageFont.Layout.BASIC)
    canvas = Image.new('L', (width, height), 0)
    ImageDraw.Draw(canvas).text((width // 2, height // 2 + dy), text, font=font, fill=255, anchor='mm')
    return np.asarray(canvas).astype(np.float64) / 255.0


def loading_background():
    # dark blue vertical gradient with faint rings; x, y are the column and row of each pixel
    x, y = np.mgrid[0:256, 0:256].astype(np.float64)[::-1]
    r = np.sqrt((x - 128) ** 2 + (y - 128) ** 2)
    ring = np.floor(24 * (0.5 + 0.5 * dm.cos(r / 6.0))).astype(np.int64)
    out = np.stack([10 + ring // 3, 14 + ring // 2, 40 + y.astype(np.int64) // 4 + ring], axis=-1)
    return out.astype(np.uint8)


def loading_overlay():
    # a warm sun disc on black: no alpha channel, so the loading screen fades it in by its colour
    x, y = np.mgrid[0:256, 0:256].astype(np.float64)[::-1]
    glow = np.maximum(0.0, 1.0 - np.sqrt((x - 128) ** 2 + (y - 128) ** 2) / 110.0)
    out = np.stack([255 * glow, 170 * glow * glow, 60 * glow * glow * glow], axis=-1)
    return np.floor(out).astype(np.uint8)


def sky():
    """640 x 480 dusk: gradient sky, stars, a moon and two mountain ridges (the JPEG background)."""
    w, h = 640, 480
    x, y = coords(w, h)
    v = y / h
    upper = mix((0.03, 0.04, 0.16), (0.26, 0.16, 0.44), dm.smoothstep(0.0, 0.45, v))
    picture = mix(upper, (0.98, 0.55, 0.28), dm.smoothstep(0.35, 0.66, v))
    # stars: one candidate per 4 x 4 block, fading towards the horizon
    bx, by = np.floor(x / 4), np.floor(y / 4)
    star = (dm.hash2(bx, by, 11) > 0.985) & (x % 4 < 1) & (y % 4 < 1)
    brightness = dm.hash2(bx, by, 12) * (1.0 - dm.smoothstep(0.05, 0.5, v))
    picture = picture + (star * brightness)[..., None] * np.array([0.9, 0.9, 1.0])
    # moon with a soft halo
    d = np.sqrt((x - 470) ** 2 + (y - 140) ** 2)
    disc = 1.0 - dm.smoothstep(45.0, 47.0, d)
    crater = 0.08 * dm.fbm(x / 14.0, y / 14.0, 5, 4)
    halo = 0.35 * dm.exp(-(d - 46.0).clip(0.0) / 40.0)
    picture = picture + halo[..., None] * np.array([0.8, 0.7, 0.6])
    picture = mix(picture, np.stack([0.98 - crater, 0.94 - crater, 0.84 - crater], axis=-1), disc)
    # far ridge, hazy purple, then a near ridge, almost black, each a line of noise
    column = x[0]  # the ridges are lines of noise along x
    far = h * (0.55 + 0.10 * dm.fbm(column / 90.0, 0.0 * column + 3.0, 21, 5) - 0.05 * dm.sin(column / 150.0))
    picture = mix(picture, (0.22, 0.12, 0.30), dm.smoothstep(far - 1.0, far + 1.0, y))
    near = h * (0.70 + 0.12 * dm.fbm(column / 60.0, 0.0 * column + 9.0, 33, 6) + 0.04 * dm.sin(column / 70.0 + 1.0))
    shade = 0.10 * (1.0 - dm.smoothstep(near, near + 60.0, y))
    near_colour = np.stack([0.05 + shade, 0.03 + shade * 0.5, 0.10 + shade], axis=-1)
    return mix(picture, near_colour, dm.smoothstep(near - 1.0, near + 1.0, y))


def logo():
    """512 x 128 RGBA: the engine's name in gold with a dark outline and an orange glow."""
    w, h = 512, 128
    x, y = coords(w, h)
    letters = text_mask('ORVANEL', 84, w, h, dy=2)
    outline = np.clip(box_blur(letters, 2) * 3.0, 0.0, 1.0)
    glow = np.clip(box_blur(letters, 7) * 1.6, 0.0, 1.0)
    v = y / h
    fill = mix((1.0, 0.98, 0.86), (1.0, 0.74, 0.20), dm.smoothstep(0.2, 0.55, v))
    fill = mix(fill, (0.78, 0.30, 0.06), dm.smoothstep(0.55, 0.85, v))
    highlight = dm.exp(-((v - 0.47) * 40.0) ** 2)
    fill = fill + highlight[..., None] * 0.25
    glow_colour = np.array([1.0, 0.45, 0.10])
    outline_colour = np.array([0.16, 0.05, 0.0])
    # colour where each layer shows, under straight (not premultiplied) alpha
    back = mix(np.broadcast_to(glow_colour, (h, w, 3)), np.broadcast_to(outline_colour, (h, w, 3)), outline)
    colour = mix(back, fill, letters)
    alpha = letters + (1.0 - letters) * (outline + (1.0 - outline) * glow * 0.75)
    return np.concatenate([colour, alpha[..., None]], axis=-1)


def panel():
    """300 x 200 (not a power of two): a screen in a steel frame showing a wave on a grid."""
    w, h = 300, 200
    x, y = coords(w, h)
    # rounded-rectangle distance: negative inside
    qx = np.abs(x - w / 2) - (w / 2 - 20)
    qy = np.abs(y - h / 2) - (h / 2 - 20)
    box = np.sqrt(np.maximum(qx, 0) ** 2 + np.maximum(qy, 0) ** 2) + np.minimum(np.maximum(qx, qy), 0) - 8
    steel = mix((0.75, 0.78, 0.84), (0.30, 0.32, 0.38), y / h)
    bevel = dm.smoothstep(-14.0, -6.0, box) * 0.25
    frame = steel + bevel[..., None]
    screen = mix((0.02, 0.10, 0.12), (0.04, 0.22, 0.24), 1.0 - np.abs(y - h / 2) / (h / 2))
    lines = (np.minimum(x % 20, 20 - x % 20) < 0.8) | (np.minimum(y % 20, 20 - y % 20) < 0.8)
    screen = screen + lines[..., None] * np.array([0.0, 0.12, 0.10])
    wave = h / 2 + 40 * dm.sin(x / 22.0) * dm.cos(x / 61.0)
    trace = dm.exp(-((y - wave) / 2.2) ** 2)
    screen = screen + trace[..., None] * np.array([0.45, 1.0, 0.75])
    scan = (np.floor(y) % 3 == 0) * 0.06
    screen = screen - scan[..., None]
    return mix(frame, screen, 1.0 - dm.smoothstep(-13.0, -11.0, box))


def grid():
    """256 x 256, tiling: glowing lines every 32 pixels on dark violet (the BMP, for mesh warps)."""
    w = h = 256
    x, y = coords(w, h)
    dx = np.abs((x % 32) - 16.0)
    dy = np.abs((y % 32) - 16.0)
    d = np.minimum(16.0 - dx, 16.0 - dy)
    core = dm.exp(-(d / 1.2) ** 2)
    halo = dm.exp(-d / 5.0) * 0.45
    cross = dm.exp(-((16.0 - dx) ** 2 + (16.0 - dy) ** 2) / 18.0)
    base = mix((0.05, 0.0, 0.12), (0.16, 0.02, 0.22), 0.5 + 0.5 * dm.sin(dm.TWO_PI * (x + y) / 256.0))
    picture = base + core[..., None] * np.array([0.35, 0.95, 1.0]) + halo[..., None] * np.array([0.8, 0.1, 0.9])
    return picture + cross[..., None] * np.array([1.0, 1.0, 1.0])


def plasma():
    """256 x 256, tiling: the classic sine plasma through a cosine palette."""
    w = h = 256
    x, y = coords(w, h)
    k = dm.TWO_PI / 256.0
    v = (dm.sin(2 * k * x) + dm.sin(3 * k * y) + dm.sin(k * (x + 2 * y)) + dm.sin(k * (3 * x - y))
         + dm.sin(4 * k * x + 2.0 * dm.sin(k * y)))
    phase = v * 0.35
    red = 0.5 + 0.5 * dm.sin(dm.PI * phase)
    green = 0.5 + 0.5 * dm.sin(dm.PI * phase + 2.0)
    blue = 0.5 + 0.5 * dm.sin(dm.PI * phase + 4.0)
    return np.stack([red, green * 0.8, blue], axis=-1)


def ring():
    """128 x 128 RGBA: a white ring broken into three arcs, for tinted chains of copies."""
    w = h = 128
    x, y = coords(w, h)
    cx, cy = x - 64, y - 64
    r = np.sqrt(cx * cx + cy * cy)
    band = 1.0 - dm.smoothstep(4.0, 6.0, np.abs(r - 48.0))
    # three gaps: angle tested with a 3-fold rotation of the direction, free of atan
    ux, uy = cx / np.maximum(r, 1e-9), cy / np.maximum(r, 1e-9)
    cos3 = 4 * uy * uy * uy - 3 * uy  # cos(3 theta) with theta measured from the y axis
    arcs = dm.smoothstep(-0.92, -0.80, cos3)
    inner = dm.exp(-((r - 40.0) / 3.0) ** 2) * 0.35
    alpha = np.maximum(band * arcs, inner)
    colour = np.ones((h, w, 3))
    return np.concatenate([colour, alpha[..., None]], axis=-1)


def halo():
    """128 x 128 RGBA: a glowing golden ring with a faint inner haze, for an image round a 3D object.
    A picture of its own: imageMatrix sets the ring picture to be tinted, which would darken it here."""
    w = h = 128
    x, y = coords(w, h)
    cx, cy = x - 64, y - 64
    r = np.sqrt(cx * cx + cy * cy)
    core = 1.0 - dm.smoothstep(1.5, 3.5, np.abs(r - 50.0))
    glow = dm.exp(-((r - 50.0) / 9.0) ** 2) * 0.5
    haze = dm.exp(-((r - 30.0) / 14.0) ** 2) * 0.12
    alpha = np.clip(np.maximum(core, glow + haze), 0.0, 1.0)
    warm = dm.smoothstep(20.0, 52.0, r)
    colour = mix((0.6, 0.7, 1.0), (1.0, 0.85, 0.55), warm)
    return np.concatenate([colour, alpha[..., None]], axis=-1)


def banner():
    """400 x 100 RGBA (not a power of two): a slogan in rainbow colours over a bar, for imagePart."""
    w, h = 400, 100
    x, y = coords(w, h)
    letters = text_mask('REAL-TIME SCRIPTED', 29, w, h, dy=-12)
    bar = (1.0 - dm.smoothstep(3.0, 4.0, np.abs(y - 80.0))) * (1.0 - dm.smoothstep(188.0, 192.0, np.abs(x - 200)))
    hue = x / w * dm.TWO_PI
    colour = np.stack([0.6 + 0.4 * dm.cos(hue), 0.6 + 0.4 * dm.cos(hue - 2.1), 0.6 + 0.4 * dm.cos(hue + 2.1)],
                      axis=-1)
    colour = mix(colour, (1.0, 1.0, 1.0), (1.0 - dm.smoothstep(0.0, 6.0, np.abs(y - 36.0))) * 0.3)
    alpha = np.maximum(letters, bar * 0.9)
    return np.concatenate([colour, alpha[..., None]], axis=-1)


def flare():
    """64 x 64 RGBA: a soft light with four rays, for additive sprites and particles."""
    w = h = 64
    x, y = coords(w, h)
    cx, cy = (x - 32) / 32, (y - 32) / 32
    r2 = cx * cx + cy * cy
    core = dm.exp(-r2 * 30.0)
    glow = dm.exp(-r2 * 6.0) * 0.5
    rays = (dm.exp(-np.abs(cx) * 40.0) + dm.exp(-np.abs(cy) * 40.0)) * dm.exp(-r2 * 3.0) * 0.6
    edge = 1.0 - dm.smoothstep(0.8, 1.0, np.sqrt(r2))
    alpha = np.clip(core + glow + rays, 0.0, 1.0) * edge
    colour = mix((1.0, 0.85, 0.55), (1.0, 1.0, 1.0), np.clip(core * 2.0, 0.0, 1.0))
    return np.concatenate([colour, alpha[..., None]], axis=-1)


def stars():
    """512 x 256, tiling across: nebula clouds and stars of several sizes, a 2:1 picture."""
    w, h = 512, 256
    x, y = coords(w, h)
    cloud = dm.fbm(x / 64.0, y / 64.0, 41, 6, period=8)
    wisp = dm.fbm(x / 32.0 + 7.0, y / 32.0, 42, 5, period=16)
    density = np.clip((cloud - 0.42) * 2.2, 0.0, 1.0)
    picture = mix((0.01, 0.01, 0.04), (0.30, 0.08, 0.40), density)
    picture = mix(picture, (0.10, 0.30, 0.55), np.clip((wisp - 0.5) * 2.5, 0.0, 1.0) * density)
    # one candidate star per 8 x 8 block, placed inside it by the hash, drawn as a small gaussian
    bx, by = np.floor(x / 8), np.floor(y / 8)
    px = bx * 8 + 1.5 + 5.0 * dm.hash2(bx % 64, by, 51)
    py = by * 8 + 1.5 + 5.0 * dm.hash2(bx % 64, by, 52)
    present = dm.hash2(bx % 64, by, 53) > 0.55
    spread = dm.hash2(bx % 64, by, 54)
    size = 0.35 + 0.9 * spread * spread * spread
    dot = dm.exp(-((x - px) ** 2 + (y - py) ** 2) / (size * size)) * present
    tint = mix((1.0, 0.85, 0.7), (0.7, 0.85, 1.0), dm.hash2(bx % 64, by, 55))
    return picture + dot[..., None] * tint


def chrome():
    """128 x 128: a sphere-mapped world for the chrome object: sky above a bright horizon, dark
    ground below, a sun up to the right. Outside the disc the picture repeats its rim."""
    w = h = 128
    x, y = coords(w, h)
    nx, ny = (x - 64) / 64, (64 - y) / 64  # the reflected direction's x and y, up positive
    sky = mix((0.55, 0.75, 1.0), (0.08, 0.18, 0.55), np.clip(ny, 0.0, 1.0))
    ground = mix((0.45, 0.32, 0.22), (0.08, 0.05, 0.04), np.clip(-ny * 1.5, 0.0, 1.0))
    picture = mix(ground, sky, dm.smoothstep(-0.04, 0.04, ny))
    horizon = dm.exp(-(ny / 0.05) ** 2)
    sun = dm.exp(-((nx - 0.45) ** 2 + (ny - 0.5) ** 2) / 0.006)
    return picture + horizon[..., None] * np.array([1.0, 0.9, 0.75]) + sun[..., None] * np.array([1.0, 1.0, 0.9])


def toon_ramp():
    """16 x 1: three flat tones, dark to light, that the cell pass lays over the lit knot."""
    tones = [0.35] * 5 + [0.7] * 6 + [1.0] * 5
    return np.array([[[t, t, t] for t in tones]])


def _stone_height(x, y):
    return dm.fbm(x / 24.0, y / 24.0, 61, 5, period=8)


def stone():
    """128 x 128, tiling: warm grey stone for the relief slab."""
    w = h = 128
    x, y = coords(w, h)
    grain = _stone_height(x, y)
    fine = dm.fbm(x / 6.0, y / 6.0, 62, 3, period=32)
    return mix((0.38, 0.33, 0.3), (0.85, 0.8, 0.72), np.clip(grain * 0.8 + fine * 0.4 - 0.1, 0.0, 1.0))


def relief_normal():
    """256 x 128: the normal map of the slab: the word ORVANEL raised out of rough stone, as
    tangent-space normals (x right, y up the picture, z out) packed into RGB."""
    w, h = 256, 128
    x, y = coords(w, h)
    letters = box_blur(text_mask('ORVANEL', 44, w, h), 3)
    height = letters * 6.0 + _stone_height(x, y) * 1.5
    # central differences; the picture's rows run downwards, so up is the negative row direction
    dx = (np.roll(height, -1, axis=1) - np.roll(height, 1, axis=1)) * 0.5
    dy = (np.roll(height, 1, axis=0) - np.roll(height, -1, axis=0)) * 0.5
    length = np.sqrt(dx * dx + dy * dy + 1.0)
    normal = np.stack([-dx / length, -dy / length, 1.0 / length], axis=-1)
    return normal * 0.5 + 0.5
