"""Sine, cosine and exponential built from + - * / only, for the demo's asset generators.

The C library and numpy pick different code paths for sin, cos and exp by CPU (FMA, AVX-512), and
their last bits differ between those paths, so one flipped rounding would change an asset's bytes.
IEEE addition, multiplication and division give the same bits everywhere, and numpy never fuses
them, so these functions give the same result on every machine. They take floats or numpy arrays.
"""
import numpy as np

PI = 3.141592653589793
TWO_PI = 2.0 * PI
HALF_PI = 0.5 * PI
LN2 = 0.6931471805599453


def _sin_core(r):
    # Taylor series, |r| <= pi/2: the 19th-order term keeps the error below 1e-12
    r2 = r * r
    term = r
    total = r
    for n in range(1, 10):
        term = term * (-r2) / ((2 * n) * (2 * n + 1))
        total = total + term
    return total


def sin(x):
    x = np.asarray(x, dtype=np.float64)
    r = x - TWO_PI * np.floor(x / TWO_PI + 0.5)  # now within [-pi, pi]
    # fold into [-pi/2, pi/2] by sin(pi - r) = sin(r)
    r = np.where(r > HALF_PI, PI - r, r)
    r = np.where(r < -HALF_PI, -PI - r, r)
    out = _sin_core(r)
    return float(out) if out.ndim == 0 else out


def cos(x):
    return sin(np.asarray(x, dtype=np.float64) + HALF_PI)


def exp(x):
    x = np.asarray(x, dtype=np.float64)
    x = np.clip(x, -700.0, 700.0)
    k = np.floor(x / LN2 + 0.5)
    r = x - k * LN2  # |r| <= ln2/2
    term = np.ones_like(r)
    total = np.ones_like(r)
    for n in range(1, 16):
        term = term * r / n
        total = total + term
    out = np.ldexp(total, k.astype(np.int64))  # scaling by a power of two is exact
    return float(out) if out.ndim == 0 else out


def smoothstep(edge0, edge1, x):
    t = np.clip((np.asarray(x, dtype=np.float64) - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def hash2(ix, iy, seed):
    """A value in [0, 1) for each integer lattice point: integer mixing, the same on every machine."""
    h = (np.asarray(ix, dtype=np.int64) * 374761393 + np.asarray(iy, dtype=np.int64) * 668265263
         + seed * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h = h ^ (h >> 16)
    return (h & 0xFFFFFF) / 16777216.0


def value_noise(x, y, seed, period=None):
    """Smooth noise over the plane (lattice spacing 1); `period` makes it tile in both directions."""
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = x - x0
    fy = y - y0
    ix = x0.astype(np.int64)
    iy = y0.astype(np.int64)
    ix1 = ix + 1
    iy1 = iy + 1
    if period:
        ix, iy, ix1, iy1 = ix % period, iy % period, ix1 % period, iy1 % period
    sx = fx * fx * (3.0 - 2.0 * fx)
    sy = fy * fy * (3.0 - 2.0 * fy)
    a = hash2(ix, iy, seed)
    b = hash2(ix1, iy, seed)
    c = hash2(ix, iy1, seed)
    d = hash2(ix1, iy1, seed)
    top = a + (b - a) * sx
    bottom = c + (d - c) * sx
    return top + (bottom - top) * sy


def fbm(x, y, seed, octaves=5, period=None):
    """Sum of noise octaves, each twice as fine and half as strong; about 0 to 1."""
    total = 0.0
    amplitude = 0.5
    scale = 1.0
    norm = 0.0
    for octave in range(octaves):
        p = period * int(scale) if period else None
        total = total + amplitude * value_noise(x * scale, y * scale, seed + octave * 101, p)
        norm += amplitude
        amplitude *= 0.5
        scale *= 2.0
    return total / norm
