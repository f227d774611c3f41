"""Writes 24-bit uncompressed BMP pictures (BITMAPINFOHEADER, rows stored bottom-up)."""
import struct


def encode_bmp(pixels):
    """pixels: a numpy uint8 array of shape (height, width, 3), R, G, B, row 0 at the top."""
    height, width, channels = pixels.shape
    assert channels == 3
    row_size = (width * 3 + 3) // 4 * 4
    body = bytearray()
    for y in range(height - 1, -1, -1):
        row = pixels[y][:, [2, 1, 0]].tobytes()
        body += row + bytes(row_size - len(row))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return header + info + bytes(body)
