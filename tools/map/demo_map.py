#!/usr/bin/python3
"""Draws a demo's timeline as one self-contained HTML page: tools/demo-map.sh runs this.

Usage: tools/map/demo_map.py --binary ENGINE [--thumbnails FPS] [--out FILE] DIR

Everything about the demo comes from `ENGINE --describe DIR`: the sections with their times,
layers, script lines and spline keys are what the engine reads. The waveform is the music of the
sound sections, decoded with ffmpeg; the thumbnails are frames recorded by tools/capture.sh from a
scratch copy of the demo, so a capture the user keeps in DIR/video/ is left alone. The page
(tools/map/demo_map.html with the data put in) fetches nothing when it is opened.

Exit code 1 with the engine's error when the demo does not read; a missing or unreadable music
file, or a recording that fails, gives a page without the waveform or the thumbnails and a warning.
"""
import argparse
import array
import base64
import io
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOOLS, 'lib'))
from demo_copy import DemoError, copy_demo  # noqa: E402
from media_lookup import MediaError, find_media  # noqa: E402

# waveform peaks per second of music: enough for a zoom down to a beat of a fast tune
PEAKS_PER_SECOND = 100
DECODE_RATE = 8000
# thumbnails are recorded at this height; the page shows them a little smaller
THUMB_HEIGHT = 90
THUMB_QUALITY = 70
PAGE_LIMIT = 3 * 1024 * 1024
# what the thumbnails may take of the page; past it every other one is left out, until they fit
THUMB_BUDGET = 2 * 1024 * 1024

# The family each section type is drawn in; a type missing here is drawn grey as "other".
FAMILIES = {
    'pictures': ('loading', 'background', 'image', 'image2D', 'imageMatrix', 'imagePart', 'text'),
    'colour': ('efxAccum', 'efxBlackWhite', 'efxColor', 'efxFader', 'efxInverse', 'efxFog', 'efxViewport',
               'efxMotionBlurAccum', 'efxRepeat'),
    'filters': ('efxBoxBlur', 'efxGlow', 'efxHighPassFilter', 'efxMotionBlur', 'efxRadialBlur', 'efxRadialGlow',
                'efxDeform', 'efxRenderMesh', 'efxSwirl'),
    '3d': ('macroBox', 'objectShader', 'objectMorph', 'objectMatrix'),
    'particles': ('particleMatrix', 'particleObject', 'particleTex', 'pathway', 'ray', 'paintex'),
    'sound': ('sound',),
    'camera': ('camera', 'light'),
}
FAMILY_OF = {name: family for family, names in FAMILIES.items() for name in names}


def warn(message):
    print('demo-map: warning: ' + message, file=sys.stderr)


def fail(message):
    print('demo-map: ' + message, file=sys.stderr)
    sys.exit(1)


def describe(binary, demo):
    """The engine's reading of the demo; its own error and exit 1 when the demo does not read."""
    try:
        run = subprocess.run([binary, '--describe', demo], capture_output=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        fail('cannot run the engine %s: %s' % (binary, e))
    errors = run.stderr.decode('utf-8', 'replace')
    if run.returncode != 0:
        # the message may follow the trace's unfinished line
        lines = re.findall(r'Error: .*', errors)
        print('\n'.join(lines or errors.splitlines()[-5:]), file=sys.stderr)
        fail('the demo does not read, no map written')
    try:
        return json.loads(run.stdout.decode('utf-8', 'replace'))
    except ValueError as e:
        fail('the engine gave no readable description: %s' % e)


def timeline_span(demo):
    """From demo_start to demo_end; a demo without an end is drawn up to its last played section."""
    start, end = demo['demo_start'] or 0.0, demo['demo_end'] or 0.0
    if end > start:
        return start, end
    ends = [s['end'] for s in demo['sections']
            if s['played'] and s['type'] != 'loading' and s['end'] is not None and s['end'] > start]
    return start, max(ends) if ends else start + 10.0


def peaks_of(path, seconds):
    """Peak and root-mean-square amplitude (each 0-255) of every 1/PEAKS_PER_SECOND s of the first
    `seconds` of a music file, or None when ffmpeg cannot decode it."""
    command = ['ffmpeg', '-v', 'error', '-nostdin', '-i', path, '-map', '0:a:0', '-ac', '1', '-ar', str(DECODE_RATE)]
    if seconds > 0:
        command += ['-t', '%.3f' % seconds]
    try:
        run = subprocess.run(command + ['-f', 's16le', '-'], capture_output=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if run.returncode != 0:
        return None
    samples = array.array('h')
    samples.frombytes(run.stdout[:len(run.stdout) // 2 * 2])
    if sys.byteorder != 'little':
        samples.byteswap()
    step = DECODE_RATE // PEAKS_PER_SECOND
    peaks, levels = bytearray(), bytearray()
    for i in range(0, len(samples), step):
        chunk = samples[i:i + step]
        peaks.append(min(255, max(max(chunk), -min(chunk)) * 255 // 32767))
        levels.append(min(255, int(math.sqrt(sum(v * v for v in chunk) / len(chunk)) * 255 / 32767)))
    return bytes(peaks), bytes(levels)


def waveforms(demo, demo_dir, span, scratch, notes):
    """One waveform per sound section that plays inside the span, placed at the section's start."""
    sounds = [s for s in demo['sections'] if s['type'] == 'sound' and s['strings'] and s['start'] is not None
              and s['end'] is not None and s['end'] > span[0] and s['start'] < span[1]]
    if not sounds:
        return []
    if demo['config'].get('sound', 1) == 0:
        notes.append('sound 0: the demo plays no music, no waveform drawn')
        return []
    result = []
    for s in sounds:
        name = s['strings'][0]
        try:
            path = find_media(demo_dir, name, os.path.join(scratch, 'music'))
        except MediaError as error:
            message = '%s: the map has no waveform for it' % error
            warn(message)
            notes.append(message)
            continue
        decoded = peaks_of(path, s['end'] - s['start'])
        if decoded is None:
            message = "music file '%s' cannot be decoded: the map has no waveform for it" % name
            warn(message)
            notes.append(message)
            continue
        result.append({'start': s['start'], 'end': s['end'], 'file': name, 'rate': PEAKS_PER_SECOND,
                       'peaks': base64.b64encode(decoded[0]).decode('ascii'),
                       'levels': base64.b64encode(decoded[1]).decode('ascii')})
    return result


def thumbnail_size(demo):
    """A 16:9 picture unless the demo says gl_panoramic 0 (then the window's shape), THUMB_HEIGHT high."""
    config = demo['config']
    aspect = 16.0 / 9.0
    if config.get('gl_panoramic', 1) == 0 and config.get('gl_width') and config.get('gl_height'):
        aspect = max(0.25, min(4.0, config['gl_width'] / config['gl_height']))
    return max(16, int(round(THUMB_HEIGHT * aspect / 2)) * 2), THUMB_HEIGHT


def thumbnails(demo, demo_dir, binary, fps, span, scratch, notes):
    """Frames of a small recording at `fps`, as JPEG data URIs with their demo times."""
    from PIL import Image

    if demo['demo_end'] is None or demo['demo_end'] <= demo['demo_start']:
        message = 'the demo has no end: no thumbnails'
        warn(message)
        notes.append(message)
        return []
    copy = os.path.join(scratch, 'demo')
    # the recording lands in the copy's video/, never in the user's
    try:
        copy_demo(demo_dir, copy)
    except DemoError as error:
        message = 'the demo cannot be copied for the thumbnails (%s): the map has none' % error
        warn(message)
        notes.append(message)
        return []
    width, height = thumbnail_size(demo)
    command = [os.path.join(TOOLS, 'capture.sh'), '--fps', '%g' % fps, '--size', '%dx%d' % (width, height),
               '--keep-frames', '--out', os.path.join(scratch, 'thumbnails.mp4'), '--binary', binary, copy]
    run = subprocess.run(command, capture_output=True, text=True, errors='replace')
    if run.returncode != 0:
        sys.stderr.write(run.stderr[-2000:])
        message = 'the recording for the thumbnails failed: the map has none'
        warn(message)
        notes.append(message)
        return []
    video = os.path.join(copy, 'video')
    frames = sorted(f for f in os.listdir(video) if f.endswith('.tga') and f[:-4].isdigit())
    result = []
    for name in frames:
        number = int(name[:-4])
        t = demo['demo_start'] + number / fps
        if t > span[1] + 1e-6:
            break
        out = io.BytesIO()
        try:
            with Image.open(os.path.join(video, name)) as picture:
                picture.convert('RGB').save(out, 'JPEG', quality=THUMB_QUALITY, optimize=True)
        except OSError as e:
            warn('recorded frame %s cannot be read (%s): left out' % (name, e))
            continue
        result.append({'t': t, 'src': 'data:image/jpeg;base64,' + base64.b64encode(out.getvalue()).decode('ascii')})
    every = 1
    while len(result) > 1 and sum(len(f['src']) for f in result) > THUMB_BUDGET:
        result = result[::2]
        every *= 2
    if every > 1:
        notes.append('thumbnails: one frame in %d of %g per second, to keep the page small' % (every, fps))
    return result


def page_data(demo, demo_dir, span, waves, thumbs, notes):
    # demo_dir as the user named it: the page shows it
    sections = []
    for index, s in enumerate(demo['sections']):
        entry = dict(s)
        entry['index'] = index
        entry['family'] = FAMILY_OF.get(s['type'], 'other')
        sections.append(entry)
    bpm = demo['config'].get('bpm') if 'bpm' in demo['config_set'] else None
    music_start = min((s['start'] for s in demo['sections'] if s['type'] == 'sound'), default=0.0)
    return {
        'title': demo['config'].get('demo_name') or os.path.basename(os.path.abspath(demo_dir)),
        'dir': demo_dir,
        'span': list(span),
        'demo_start': demo['demo_start'],
        'demo_end': demo['demo_end'],
        'bpm': bpm if bpm and bpm > 0 else None,
        # beats are counted from the music's start
        'beat_origin': music_start,
        'sections': sections,
        'waves': waves,
        'thumbs': thumbs,
        'notes': notes,
    }


def write_page(data, out):
    with open(os.path.join(HERE, 'demo_map.html'), encoding='utf-8') as f:
        template = f.read()
    # inside a <script> element only "</" can end it early
    text = json.dumps(data, separators=(',', ':'), allow_nan=False).replace('</', '<\\/')
    page = template.replace('/*MAP_DATA*/null', text, 1)
    os.makedirs(os.path.dirname(out) or '.', exist_ok=True)
    partial = out + '.partial'
    with open(partial, 'w', encoding='utf-8') as f:
        f.write(page)
    os.replace(partial, out)
    return len(page.encode('utf-8'))


def main():
    parser = argparse.ArgumentParser(prog='demo-map', description='Draws the timeline of a demo as an HTML page.')
    parser.add_argument('--binary', required=True)
    parser.add_argument('--thumbnails', type=float, default=2.0, metavar='FPS')
    parser.add_argument('--out')
    parser.add_argument('dir')
    args = parser.parse_args()
    if not os.path.isdir(args.dir):
        fail("'%s' is no directory" % args.dir)
    if not (0 <= args.thumbnails <= 25) or math.isnan(args.thumbnails):
        fail('--thumbnails must be a number from 0 (none) to 25')
    began = time.monotonic()
    demo_dir = os.path.realpath(args.dir)
    out = os.path.abspath(args.out or os.path.join(demo_dir, 'video', 'map.html'))
    demo = describe(args.binary, demo_dir)
    span = timeline_span(demo)
    notes = []
    scratch = tempfile.mkdtemp(prefix='demo-map-')
    try:
        waves = waveforms(demo, demo_dir, span, scratch, notes)
        thumbs = []
        if args.thumbnails > 0:
            thumbs = thumbnails(demo, demo_dir, args.binary, args.thumbnails, span, scratch, notes)
        data = page_data(demo, args.dir, span, waves, thumbs, notes)
        size = write_page(data, out)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if size > PAGE_LIMIT:
        warn('the page is %.1f MB: fewer thumbnails (--thumbnails) make it smaller' % (size / 1048576.0))
    print('demo-map: %s (%d sections, %d thumbnails, %s, %d KB) in %.1f s'
          % (out, len(data['sections']), len(thumbs), 'waveform' if waves else 'no waveform',
             (size + 1023) // 1024, time.monotonic() - began))


if __name__ == '__main__':
    main()
