"""A small demo for the tools' tests: one second long, a loading screen, music in the archive that
stands for data/, a background picture and a script in a sub-directory."""
import math
import os
import shutil
import struct
import wave
import zipfile

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.path.abspath(os.environ.get('ORVANEL_BINARY', os.path.join(SOURCE, 'build', 'orvanel')))
BUNDLED = os.path.join(SOURCE, 'demo')

SETTINGS = """demo_name Small demo
demo_end 1
gl_panoramic 0
"""

SECTIONS = """[loading]
start 1000
end 1001
param 1 0.8 0.3 0.9  0.2 0.1 0.8 0.13
param 1 1 1 0.8  0.19 0.09 0.81 0.14  0.003
string data/loading/background.tga
string data/loading/overlay.tga
[sound]
start 0.25
end 1
string data/music/beat.wav
"""

PART = """[background]
start 0
end 1
layer 0
string data/images/sky.jpg
"""

MUSIC_RATE = 22050


def write_music(path, seconds=1.0):
    count = int(MUSIC_RATE * seconds)
    samples = [int(12000 * math.sin(2 * math.pi * 330 * i / MUSIC_RATE)) for i in range(count)]
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(MUSIC_RATE)
        w.writeframes(struct.pack('<%dh' % count, *samples))


def make_demo(top, settings=SETTINGS, sections=SECTIONS, part=PART):
    """Writes the demo under `top`: demo.kvs (settings, loading, sound) and scripts/part.kvs."""
    for name in ('fonts/font.tga', 'loading/background.tga', 'loading/overlay.tga', 'images/sky.jpg'):
        os.makedirs(os.path.join(top, 'data', os.path.dirname(name)), exist_ok=True)
        shutil.copy(os.path.join(BUNDLED, 'data', name), os.path.join(top, 'data', name))
    music = os.path.join(top, 'beat.wav')
    write_music(music)
    with zipfile.ZipFile(os.path.join(top, 'data.dat'), 'w') as archive:
        archive.write(music, 'music/beat.wav')
    os.remove(music)
    with open(os.path.join(top, 'demo.kvs'), 'w') as f:
        f.write(settings + sections)
    os.makedirs(os.path.join(top, 'scripts'))
    with open(os.path.join(top, 'scripts', 'part.kvs'), 'w') as f:
        f.write(part)
    return top
