#!/usr/bin/python3
"""Prepares a demo for headless capture and tells capture.sh what the video needs.

Usage: tools/capture_stage.py DEMO_DIR WORK_DIR FPS [WIDTH HEIGHT]

Copies DEMO_DIR to WORK_DIR (which must not exist), turns every setting that capture decides
(recording, window and render target sizes, debug aids, looping...) into a comment in the copied scripts and adds
capture.kvs with the capture's own values: the engine reads scripts in name order, and a script
read after capture.kvs (demo.kvs, scripts/...) would otherwise win with the demo's own lines. The demo itself is not touched.

Without WIDTH and HEIGHT the size follows the demo's aspect: 1280 x 720 for a 16:9 demo
(gl_panoramic 1, the default), 960 x 720 for a 4:3 one.

Prints shell assignments on standard output, for capture.sh to eval:
  width, height          the size recorded
  demo_start, demo_end   the span the engine records (seconds)
  music                  path of the music file, extracted into WORK_DIR when it lives in an archive;
                         empty when the demo has no sound section or sets sound 0
  music_delay_ms         silence before the music in the video, when it starts after demo_start
  music_skip             seconds of the music left out, when it started before demo_start
Errors go to standard error with exit code 1.
"""
import os
import shlex
import sys

from media_lookup import MediaError, find_media

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from demo_copy import copy_demo  # noqa: E402

# Settings that capture decides; the demo's values for them are set aside.
CAPTURE_SETTINGS = ('record', 'record_fps', 'compress_tga', 'debug', 'fps', 'timing', 'bench', 'loop',
                    'config_dialog', 'gl_width', 'gl_height', 'gl_fullscreen', 'gl_lowquality', 'gl_rttwidth',
                    'gl_rttheight')


def say(message, stream):
    """A message with the demo's names in it, whatever bytes they hold."""
    stream.buffer.write(os.fsencode(message) + b'\n')
    stream.flush()


def fail(message):
    say('capture: ' + message, sys.stderr)
    sys.exit(1)


def script_files(top):
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if name.endswith('.kvs') and os.path.isfile(path):
                yield path


def split_line(line):
    """Key and value of a script line: the first word and the rest."""
    words = line.rstrip('\r\n').split(None, 1)
    if not words:
        return '', ''
    return words[0], words[1].strip() if len(words) > 1 else ''


def read_scripts(work):
    """Reads every script of the copy; sets aside the capture settings. Returns the settings the
    demo keeps and the sound sections (start, first string)."""
    settings = {}
    sounds = []
    for path in script_files(work):
        with open(path, 'r', encoding='latin-1', newline='') as f:
            lines = f.readlines()
        section = None
        changed = False
        for i, line in enumerate(lines):
            if line.startswith(';'):
                continue
            if line.startswith('['):
                name = line[1:].split(']')[0].strip().lower()
                section = {'type': name, 'start': 0.0, 'string': None}
                if name == 'sound':
                    sounds.append(section)
                continue
            key, value = split_line(line)
            key = key.lower()
            if section is None:
                if key in CAPTURE_SETTINGS:
                    lines[i] = '; set by capture: ' + line
                    changed = True
                elif key:
                    settings[key] = value
            elif key == 'start':
                section['start'] = to_float(value, 0.0)
            elif key == 'string' and section['string'] is None:
                section['string'] = value
        if changed:
            with open(path, 'w', encoding='latin-1', newline='') as f:
                f.writelines(lines)
    return settings, sounds


def to_float(text, default):
    try:
        return float(text.split()[0])
    except (ValueError, IndexError):
        return default


def to_int(text, default):
    try:
        return int(text.split()[0])
    except (ValueError, IndexError):
        return default


def power_of_two_above(n):
    size = 1
    while size < n:
        size *= 2
    return size


def main():
    if len(sys.argv) not in (4, 6):
        fail('usage: capture_stage.py DEMO_DIR WORK_DIR FPS [WIDTH HEIGHT]')
    demo, work = sys.argv[1], sys.argv[2]
    fps = float(sys.argv[3])
    if not os.path.isdir(demo):
        fail("'%s' is not a directory" % demo)
    # a previous recording of the demo is not copied along
    copy_demo(demo, work, leave_out=('video',), warn=lambda text: say('capture: warning: ' + text, sys.stderr))
    settings, sounds = read_scripts(work)
    if len(sys.argv) == 6:
        width, height = int(sys.argv[4]), int(sys.argv[5])
    elif to_int(settings.get('gl_panoramic', '1'), 1) != 0:
        width, height = 1280, 720
    else:
        width, height = 960, 720

    demo_start = to_float(settings.get('demo_start', '0'), 0.0)
    demo_end = to_float(settings.get('demo_end', '20'), 20.0)
    if demo_end <= demo_start:
        fail('the demo has no end (demo_end %g, demo_start %g): capture needs one' % (demo_end, demo_start))

    with open(os.path.join(work, 'capture.kvs'), 'w') as f:
        f.write('; written by tools/capture.sh\n')
        f.write('record 1\nrecord_fps %g\ncompress_tga 0\n' % fps)
        f.write('gl_width %d\ngl_height %d\ngl_fullscreen 0\ngl_lowquality 0\n' % (width, height))
        # the frame copies of the filter effects need render targets that hold the whole window
        f.write('gl_rttWidth %d\ngl_rttHeight %d\n' % (power_of_two_above(width), power_of_two_above(height)))
        f.write('debug 0\nfps 0\ntiming 0\nbench 0\nloop 0\nconfig_dialog 0\n')

    music, offset = '', 0.0
    if to_int(settings.get('sound', '1'), 1) != 0:
        playing = [s for s in sounds if s['string']]
        if playing:
            first = min(playing, key=lambda s: s['start'])
            try:
                music = find_media(work, first['string'], os.path.join(work, 'capture-music'))
            except MediaError as error:
                fail(str(error))
            offset = first['start'] - demo_start
    say('width=%d' % width, sys.stdout)
    say('height=%d' % height, sys.stdout)
    say('demo_start=%s' % shlex.quote('%g' % demo_start), sys.stdout)
    say('demo_end=%s' % shlex.quote('%g' % demo_end), sys.stdout)
    say('music=%s' % shlex.quote(music), sys.stdout)
    say('music_delay_ms=%d' % round(max(offset, 0.0) * 1000), sys.stdout)
    say('music_skip=%s' % shlex.quote('%g' % max(-offset, 0.0)), sys.stdout)


if __name__ == '__main__':
    main()
