"""Writes true-colour TGA pictures (24 or 32 bits, top row first), plain or run-length encoded."""
import struct


def _header(width, height, depth, rle):
    # image type 2 (true colour) or 10 (run-length true colour); descriptor bit 5: first row at the
    # top, low bits: the number of alpha bits
    descriptor = 0x20 | (8 if depth == 32 else 0)
    return struct.pack('<BBBHHBHHHHBB', 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height, depth,
                       descriptor)


def _rle_row(row, size):
    """Packets of one row (packets never cross rows): runs of 2 or more equal pixels, raw spans else."""
    pixels = [row[i:i + size] for i in range(0, len(row), size)]
    out = bytearray()
    i = 0
    n = len(pixels)
    while i < n:
        run = 1
        while i + run < n and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run >= 2:
            out.append(0x80 | (run - 1))
            out += pixels[i]
            i += run
            continue
        start = i
        i += 1
        while i < n and i - start < 128 and not (i + 1 < n and pixels[i + 1] == pixels[i]):
            i += 1
        out.append(i - start - 1)
        for p in pixels[start:i]:
            out += p
    return out


def encode_tga(pixels, rle=False):
    """pixels: a numpy uint8 array of shape (height, width, 3 or 4) in R, G, B(, A) order, row 0 at
    the top. Returns the file's bytes."""
    height, width, channels = pixels.shape
    assert channels in (3, 4)
    order = [2, 1, 0, 3][:channels]  # TGA stores B, G, R, A
    body = pixels[:, :, order].astype('uint8')
    if not rle:
        return _header(width, height, channels * 8, False) + body.tobytes()
    out = bytearray(_header(width, height, channels * 8, True))
    for y in range(height):
        out += _rle_row(body[y].tobytes(), channels)
    return bytes(out)


def write_tga(path, width, height, pixel, alpha=False):
    """pixel(x, y) gives (r, g, b) or (r, g, b, a) for column x of row y, row 0 at the top."""
    import numpy as np
    channels = 4 if alpha else 3
    data = np.zeros((height, width, channels), dtype=np.uint8)
    for y in range(height):
        for x in range(width):
            p = pixel(x, y)
            data[y, x, :3] = p[:3]
            if alpha:
                data[y, x, 3] = p[3] if len(p) > 3 else 255
    with open(path, 'wb') as f:
        f.write(encode_tga(data))
