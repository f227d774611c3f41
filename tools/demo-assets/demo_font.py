"""The engine's font picture: 16 x 16 cells of 16 pixels, glyphs of DejaVu Sans Bold drawn by FreeType.

The engine draws the font with its texture in replace mode and blends it with (source alpha, one),
so what a glyph adds to the screen is its colour times its alpha: the picture is white in every
pixel and carries each glyph's coverage in the alpha channel. The white under transparent texels
keeps linear filtering from darkening the glyph edges. Every glyph stays inside columns 1 to 14 and
rows 0 to 14 of its cell, so filtering never reaches into the neighbouring cell.
"""
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT_FILE = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'
FONT_SIZE = 13
CELL = 16
GRID = 16
BASELINE = 12  # from the top of the cell: accents reach row 0, descenders row 14

# The characters of the cells in the engine's order, as Windows-1252 bytes (167 cells; the rest of
# the grid stays empty). Repeated entries are drawn too, though the engine never reaches them.
CHARSET = (b" !\"#$%&'()*+,-./"
           b"0123456789:;<=>?"
           b"@ABCDEFGHIJKLMNO"
           b"PQRSTUVWXYZ[\\]^-"
           b"`abcdefghijklmno"
           b"pqrstuvwxyz{|}~ "
           b"C\xAA<\xBA+'\xBA'>\xBF\xC0\xC1\xC2AAA"
           b"A\xC7\xC8\xC9EE\xCC\xCDII\xD1\xD2\xD3OOO"
           b"0\xD9\xDAUU\xDDpb\xE0\xE1aaaaa\xE7"
           b"\xE8\xE9ee\xEC\xEDii\xF1\xF2\xF3oooo\xF9"
           b"\xFAuu\xFDyy ")


def glyph_coverage(font, character):
    """The glyph's coverage as a CELL x CELL array of 0 to 255, centred on its ink."""
    canvas = Image.new('L', (3 * CELL, 3 * CELL), 0)
    ImageDraw.Draw(canvas).text((CELL, CELL + BASELINE), character, font=font, fill=255, anchor='ls')
    ink = np.asarray(canvas)
    rows = np.nonzero(ink.any(axis=1))[0]
    cols = np.nonzero(ink.any(axis=0))[0]
    cell = np.zeros((CELL, CELL), dtype=np.uint8)
    if len(rows) == 0:
        return cell
    top, bottom = CELL, CELL + CELL - 1  # rows 0 to 14 of the cell
    if rows[0] < top or rows[-1] >= bottom:
        raise SystemExit('font: glyph %r does not fit its cell' % character)
    width = cols[-1] - cols[0] + 1
    if width > CELL - 2:
        raise SystemExit('font: glyph %r is too wide' % character)
    left = 1 + (CELL - 2 - width) // 2
    cell[:, left:left + width] = ink[top:top + CELL, cols[0]:cols[-1] + 1]
    return cell


def font_picture():
    """The picture as an array of shape (256, 256, 4), RGBA."""
    font = ImageFont.truetype(FONT_FILE, FONT_SIZE, layout_engine=ImageFont.Layout.BASIC)
    size = CELL * GRID
    alpha = np.zeros((size, size), dtype=np.uint8)
    for index, byte in enumerate(CHARSET):
        character = bytes([byte]).decode('cp1252')
        row, column = divmod(index, GRID)
        alpha[row * CELL:(row + 1) * CELL, column * CELL:(column + 1) * CELL] = glyph_coverage(font, character)
    picture = np.full((size, size, 4), 255, dtype=np.uint8)
    picture[:, :, 3] = alpha
    return picture
