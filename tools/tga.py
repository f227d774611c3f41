"""Writes uncompressed 24- or 32-bit TGA pictures (top row first) for the demo and the tests."""
import struct


def write_tga(path, width, height, pixel, alpha=False):
    """pixel(x, y) gives (r, g, b) or (r, g, b, a) for column x of row y, row 0 at the top."""
    depth = 32 if alpha else 24
    # descriptor bit 5: first row at the top; low bits: alpha bits
    descriptor = 0x20 | (8 if alpha else 0)
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, width, height, depth, descriptor)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            p = pixel(x, y)
            body += bytes((p[2], p[1], p[0]))
            if alpha:
                body.append(p[3] if len(p) > 3 else 255)
    with open(path, 'wb') as f:
        f.write(header + bytes(body))
