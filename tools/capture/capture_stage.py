#!/usr/bin/python3
"""Prepares a demo for headless capture and tells capture.sh what the video needs.

Usage: tools/capture/capture_stage.py --binary ENGINE DEMO_DIR WORK_DIR FPS [WIDTH HEIGHT]

Copies DEMO_DIR to WORK_DIR (which must not exist) and adds a script with the capture's own
settings (recording, window and render target sizes, debug aids, looping...), named so that the
engine reads it after every script of the demo: its values win over the demo's own. The demo itself
is not touched. What the capture needs to know of the demo comes from ENGINE --describe; the
engine's reading of the copy confirms that the capture's settings took.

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

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'lib'))
from demo_copy import DemoError, copy_demo, describe, set_settings  # noqa: E402
from media_lookup import MediaError, find_media  # noqa: E402


def say(message, stream):
    """A line with the demo's names in it, whatever bytes they hold."""
    stream.buffer.write(os.fsencode(message) + b'\n')
    stream.flush()


def fail(message):
    say('capture: ' + message, sys.stderr)
    sys.exit(1)


def power_of_two_above(n):
    size = 1
    while size < n:
        size *= 2
    return size


def capture_settings(fps, width, height):
    """The settings the capture decides, whatever the demo says."""
    # the frame copies of the filter effects need render targets that hold the whole window
    return {'record': 1, 'record_fps': '%g' % fps, 'compress_tga': 0,
            'gl_width': width, 'gl_height': height, 'gl_fullscreen': 0, 'gl_lowquality': 0,
            'gl_rttWidth': power_of_two_above(width), 'gl_rttHeight': power_of_two_above(height),
            'debug': 0, 'fps': 0, 'timing': 0, 'bench': 0, 'loop': 0, 'config_dialog': 0}


def first_music(demo):
    """The first string of the sound section that starts first, and its start; None without one."""
    playing = [s for s in demo['sections'] if s['type'] == 'sound' and s['strings'] and s['start'] is not None]
    if not playing:
        return None
    first = min(playing, key=lambda s: s['start'])
    return first['strings'][0], first['start']


def main():
    args = sys.argv[1:]
    if len(args) not in (5, 7) or args[0] != '--binary':
        fail('usage: capture_stage.py --binary ENGINE DEMO_DIR WORK_DIR FPS [WIDTH HEIGHT]')
    binary, demo, work = args[1], args[2], args[3]
    try:
        fps = float(args[4])
        size = (int(args[5]), int(args[6])) if len(args) == 7 else None
    except ValueError:
        fail('FPS, WIDTH and HEIGHT must be numbers')
    try:
        copy_demo(demo, work, warn=lambda text: say('capture: warning: ' + text, sys.stderr))
        described = describe(binary, work)
    except DemoError as error:
        fail(str(error))
    config = described['config']
    if size:
        width, height = size
    elif config.get('gl_panoramic', 1) != 0:
        width, height = 1280, 720
    else:
        width, height = 960, 720

    demo_start = described['demo_start'] or 0.0
    demo_end = described['demo_end'] or 0.0
    if demo_end <= demo_start:
        fail('the demo has no end (demo_end %g, demo_start %g): capture needs one' % (demo_end, demo_start))
    try:
        set_settings(binary, work, 'capture', capture_settings(fps, width, height), 'written by tools/capture.sh')
    except DemoError as error:
        fail(str(error))

    music, offset = '', 0.0
    found = first_music(described) if config.get('sound', 1) != 0 else None
    if found:
        try:
            music = find_media(work, found[0], os.path.join(work, 'capture-music'))
        except MediaError as error:
            fail(str(error))
        offset = found[1] - demo_start
    for line in ('width=%d' % width, 'height=%d' % height, 'demo_start=%s' % shlex.quote('%g' % demo_start),
                 'demo_end=%s' % shlex.quote('%g' % demo_end), 'music=%s' % shlex.quote(music),
                 'music_delay_ms=%d' % round(max(offset, 0.0) * 1000),
                 'music_skip=%s' % shlex.quote('%g' % max(0.0, -offset))):
        say(line, sys.stdout)


if __name__ == '__main__':
    main()
