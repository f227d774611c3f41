#!/usr/bin/python3
"""How many frames a motion blur needs before a range that starts inside it is the full recording's.

Usage: bench/bench_blur_warmup.py --probe FILE [--binary FILE] [--fps N] [--size WxH] [--offsets S,...]
                                  [--limits K,...] [DIR]

A range that starts inside a section that keeps earlier pictures (efxMotionBlur, efxMotionBlurAccum)
is drawn, not written, from the start of the section's run: its frames are then the full
recording's byte for byte. This measures whether fewer frames would do. For each such section of
the demo (the bundled one by default, staged as tools/capture.sh does, 320x240 at 25 fps unless
told otherwise) and each range start S seconds after the section's start (--offsets, 1, 3 and 5 by
default, where the run is that long), the probe engine (build/bench/warmup_probe, the engine with a
limit on the frames a warm-up draws) records the range from there to the section's end with a
warm-up of K frames (--limits), and each frame is compared with the engine's exact recording. The
table gives, for each K, how many of the range's frames differ and from which frame on all are
equal; the last column the smallest K with no frame different.

Needs an X display (xvfb-run -a -s "-screen 0 1280x1024x24"); a few minutes at the defaults.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(SOURCE, 'tools', 'lib'))
from demo_copy import DemoError, copy_demo, describe as describe_demo  # noqa: E402


def frames_of(directory):
    video = os.path.join(directory, 'video')
    names = sorted(n for n in os.listdir(video) if n.endswith('.tga')) if os.path.isdir(video) else []
    result = {}
    for name in names:
        with open(os.path.join(video, name), 'rb') as f:
            result[int(name[:8])] = f.read()
    return result


def record(command, staged, scratch, name):
    """Runs an engine on a fresh copy of the staged demo; its frames by number."""
    copy = os.path.join(scratch, name)
    try:
        copy_demo(staged, copy)
    except DemoError as error:
        sys.exit('bench_blur_warmup: %s' % error)
    run = subprocess.run(command + [copy], capture_output=True, text=True, errors='replace',
                         env=dict(os.environ, SDL_AUDIODRIVER='dummy'))
    if run.returncode != 0:
        sys.exit('bench_blur_warmup: %s failed: %s' % (' '.join(command), run.stderr[-500:]))
    frames = frames_of(copy)
    shutil.rmtree(copy)
    return frames


def differing_pixels(a, b):
    # 18-byte header, then three bytes a pixel
    return sum(1 for i in range(18, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', default=os.path.join(SOURCE, 'build', 'orvanel'))
    parser.add_argument('--probe', default=os.path.join(SOURCE, 'build', 'bench', 'warmup_probe'))
    parser.add_argument('--fps', default='25')
    parser.add_argument('--size', default='320x240')
    parser.add_argument('--offsets', default='1,3,5')
    parser.add_argument('--limits', default='1,2,4,8,16,32,64,128')
    parser.add_argument('dir', nargs='?', default=os.path.join(SOURCE, 'demo'))
    args = parser.parse_args()
    width, height = args.size.split('x')
    fps = float(args.fps)
    scratch = tempfile.mkdtemp(prefix='orvanel-blur-warmup-')
    try:
        staged = os.path.join(scratch, 'demo')
        subprocess.run(['/usr/bin/python3', os.path.join(SOURCE, 'tools', 'capture', 'capture_stage.py'), '--binary', args.binary, args.dir, staged,
                        args.fps, width, height], check=True, capture_output=True)
        describe = describe_demo(args.binary, staged)
        start = float(describe['demo_start'])
        limits = [int(k) for k in args.limits.split(',')]
        print('%s at %sx%s, %g fps; K = frames drawn before the range' % (args.dir, width, height, fps))
        print('%-20s %9s %7s | %s | %s' % ('section', 'span', 'start', ' '.join('K=%-9d' % k for k in limits),
                                           'smallest K'))
        for section in describe['sections']:
            if section['kind'] != 'picture' or not section['played']:
                continue
            first = round((section['start'] - start) * fps)
            end = round((section['end'] - start) * fps) - 1
            exact = record([args.binary, '--batch', '--frames', '%d-%d' % (first, end)], staged, scratch, 'exact')
            for offset in (float(o) for o in args.offsets.split(',')):
                at = first + round(offset * fps)
                if at > end:
                    continue
                cells, smallest = [], None
                for k in limits:
                    if k > at - first:
                        cells.append('%-11s' % '-')
                        continue
                    got = record([args.probe, str(k), '--batch', '--frames', '%d-%d' % (at, end)], staged, scratch,
                                 'k%d' % k)
                    wrong = [n for n in range(at, end + 1) if got.get(n) != exact.get(n)]
                    if not wrong:
                        cells.append('%-11s' % 'all equal')
                        smallest = k if smallest is None else smallest
                    else:
                        pixels = differing_pixels(got.get(wrong[-1], b''), exact[wrong[-1]])
                        cells.append('%-11s' % ('%d,%dpx' % (len(wrong), pixels)))
                print('%-20s %4d-%-4d %7d | %s | %s' % (section['type'], first, end, at, ' '.join(cells),
                                                         smallest if smallest is not None else 'none'), flush=True)
        print('cells: frames of the range that differ, pixels that differ in the last of them')
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
