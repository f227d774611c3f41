#!/usr/bin/python3
"""Makes every asset of the bundled demo from code: the font picture, the pictures, the spline
files, the 3D models and their layer scripts, the music and the archive data.dat. Running it
again gives byte-identical files.

Usage: tools/demo-assets/make-demo-assets.py [--out DIR]
DIR defaults to the repository's demo/ directory; the files go to DIR/data/... and DIR/data.dat.
Needs Debian's python3-numpy, python3-pil, fonts-dejavu-core and vorbis-tools (oggenc), and runs
with the system Python (/usr/bin/python3), which sees those packages.
"""
import argparse
import io
import os
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
# the generators beside this file, and the TGA writer the developers' scripts share
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'lib'))

from PIL import Image  # noqa: E402

import demo_font  # noqa: E402
import demo_models  # noqa: E402
import demo_music  # noqa: E402
import demo_particles  # noqa: E402
import demo_pictures as pictures  # noqa: E402
import demo_splines  # noqa: E402
from bmp import encode_bmp  # noqa: E402
from tga import encode_tga  # noqa: E402

# Members of data.dat are stamped with this time; zip times start in 1980.
ARCHIVE_TIME = (2000, 1, 1, 0, 0, 0)


def jpeg_bytes(picture):
    """Baseline JPEG with a JFIF header (the engine accepts JPEG only with JFIF or Exif)."""
    buffer = io.BytesIO()
    Image.fromarray(picture).save(buffer, 'JPEG', quality=88, subsampling=2, optimize=False,
                                  progressive=False)
    data = buffer.getvalue()
    assert data[6:10] == b'JFIF'
    return data


def plain_files():
    """Real files under data/: relative path -> bytes."""
    files = {
        'fonts/font.tga': encode_tga(demo_font.font_picture()),
        'loading/background.tga': encode_tga(pictures.loading_background()),
        'loading/overlay.tga': encode_tga(pictures.loading_overlay()),
        'images/sky.jpg': jpeg_bytes(pictures.to_bytes(pictures.sky())),
        'images/logo.tga': encode_tga(pictures.to_bytes(pictures.logo()), rle=True),
        'images/panel.tga': encode_tga(pictures.to_bytes(pictures.panel())),
        'images/subtitle.tga': encode_tga(demo_particles.subtitle_bytes()),
    }
    for name, text in demo_splines.plain_splines().items():
        files['splines/' + name] = text.encode('ascii')
    for name, text in demo_splines.scene_splines().items():
        files['splines/' + name] = text.encode('ascii')
    for name, text in demo_particles.splines().items():
        files['splines/' + name] = text.encode('ascii')
    # models stay real files, so that other readers (assimp) can check them
    for name, data in demo_models.models().items():
        files['models/' + name] = data
    for name, text in demo_models.layer_scripts().items():
        files['layers/' + name] = text.encode('ascii')
    return files


def archive_members():
    """Members of data.dat in archive order: (member path, bytes, deflate?)."""
    members = [
        ('textures/grid.bmp', encode_bmp(pictures.to_bytes(pictures.grid())), True),
        ('textures/plasma.tga', encode_tga(pictures.to_bytes(pictures.plasma())), True),
        ('textures/stars.tga', encode_tga(pictures.to_bytes(pictures.stars())), True),
        ('textures/ring.tga', encode_tga(pictures.to_bytes(pictures.ring())), True),
        ('textures/halo.tga', encode_tga(pictures.to_bytes(pictures.halo())), True),
        ('textures/banner.tga', encode_tga(pictures.to_bytes(pictures.banner())), True),
        # one member stored, not deflated, so that both methods are read
        ('textures/flare.tga', encode_tga(pictures.to_bytes(pictures.flare())), False),
        ('textures/chrome.tga', encode_tga(pictures.to_bytes(pictures.chrome())), True),
        ('textures/toon.tga', encode_tga(pictures.to_bytes(pictures.toon_ramp())), True),
        ('textures/relief_normal.tga', encode_tga(pictures.to_bytes(pictures.relief_normal())), True),
        # the slab's picture, which its model names in capitals, found beside data/models/relief.3ds
        ('models/stone.tga', encode_tga(pictures.to_bytes(pictures.stone())), True),
    ]
    for name, text in demo_splines.effect_splines().items():
        members.append(('fx/' + name, text.encode('ascii'), True))
    return members


def archive_bytes(members):
    """A zip archive with fixed times, attributes and order, so its bytes never change."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as archive:
        for name, data, deflate in members:
            info = zipfile.ZipInfo(name, date_time=ARCHIVE_TIME)
            info.create_system = 3  # Unix, so the attributes below mean rw-r--r--
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
            archive.writestr(info, data, compresslevel=9 if deflate else None)
    return buffer.getvalue()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main():
    default_out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'demo')
    parser = argparse.ArgumentParser(description='Makes the assets of the bundled demo.')
    parser.add_argument('--out', default=default_out, help='the demo directory to write into')
    out = os.path.abspath(parser.parse_args().out)

    for relative, data in plain_files().items():
        write(os.path.join(out, 'data', relative), data)
    write(os.path.join(out, 'data.dat'), archive_bytes(archive_members()))

    music = os.path.join(out, 'data', 'music', 'tune.ogg')
    os.makedirs(os.path.dirname(music), exist_ok=True)
    # oggenc writes beside the target, then the file is moved into place whole
    with tempfile.TemporaryDirectory(dir=os.path.dirname(music)) as scratch:
        partial = os.path.join(scratch, 'tune.ogg')
        demo_music.music_ogg(partial)
        os.replace(partial, music)


if __name__ == '__main__':
    main()
