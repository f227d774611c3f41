#!/usr/bin/python3
"""The warm-up of a recorded range (orvanel --frames FIRST-LAST) against recording the range.

Usage: bench/bench_frame_ranges.py [--binary FILE] [--fps N] [--size WxH] [--seconds S] [DIR]

Stages DIR (the bundled demo by default) for recording as tools/capture.sh does, at 960x720 and 25
frames per second unless told otherwise, and records it in ranges of S seconds (10 by default), one
engine run each, into one folder. Each run reports on standard error how long its warm-up stepped
without drawing, how long it drew frames it did not write, and how long the range itself took; the
table gives the warm-up as a share of the range. Then the worst case: a range of the same length
that starts on the last frame of the longest run of a picture-kind section (efxMotionBlur,
efxMotionBlurAccum, or efxRepeat of one), where the warm-up draws that whole run.

The first frame an engine run draws also meets the driver's first-frame set-up: in a range that
starts at frame 0 the range pays it, elsewhere the warm-up's one frame before the range does.

Last run (bundled demo, 960x720, 25 fps, 10 s ranges, two cores shared with other builds): ranges
from 0, 10, 20, 30 and 40 s warm up in 0.3 to 1.0 % of their recording time (one drawn frame; the
stepping of up to 999 frames takes at most 1.4 ms); from 50 s, inside efxMotionBlurAccum, 25.7 %
(51 frames drawn); the worst case from frame 999, the last of efxMotionBlur's run, 47.8 % (200).

Needs an X display (run it under xvfb-run -a -s "-screen 0 1280x1024x24"); a few minutes at the
defaults on two cores.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPORT = re.compile(r'Frames (\d+) to (\d+): warm-up ([\d.]+) s stepping (\d+) frames, ([\d.]+) s drawing (\d+) '
                    r'frames; the range ([\d.]+) s')


def picture_sections(binary, work):
    """The sections that keep earlier pictures (kind `picture`), as the engine reads the copy."""
    run = subprocess.run([binary, '--describe', work], capture_output=True, text=True, errors='replace', timeout=300)
    if run.returncode != 0:
        sys.exit('bench: the engine cannot describe the demo:\n%s' % run.stderr[-2000:])
    return [s for s in json.loads(run.stdout)['sections'] if s['kind'] == 'picture']


def frame_times(start, fps, count):
    """The demo time of frames 0 .. count - 1 as the recording adds them up, in 32-bit floats."""
    import numpy as np
    step = np.float32(1) / np.float32(fps)
    times, t = [], np.float32(start)
    for _ in range(count):
        times.append(float(t))
        t = np.float32(t + step)
    return times


def run_range(binary, work, first, last):
    run = subprocess.run([binary, '--batch', '--frames', '%d-%d' % (first, last), work], capture_output=True,
                         text=True, errors='replace', env=dict(os.environ, SDL_AUDIODRIVER='dummy'), timeout=3600)
    if run.returncode != 0:
        sys.exit('bench: the engine failed on %d-%d:\n%s' % (first, last, run.stderr[-2000:]))
    found = REPORT.search(run.stderr)
    if not found:
        sys.exit('bench: no warm-up report from the engine on %d-%d' % (first, last))
    step_s, drawn_s, range_s = float(found.group(3)), float(found.group(5)), float(found.group(7))
    return {'first': first, 'last': int(found.group(2)), 'stepped': int(found.group(4)), 'drawn': int(found.group(6)),
            'step_s': step_s, 'drawn_s': drawn_s, 'range_s': range_s, 'share': (step_s + drawn_s) / max(range_s, 1e-6)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--binary', default=os.path.join(SOURCE, 'build', 'orvanel'))
    parser.add_argument('--fps', type=float, default=25.0)
    parser.add_argument('--size', default='960x720')
    parser.add_argument('--seconds', type=float, default=10.0)
    parser.add_argument('dir', nargs='?', default=os.path.join(SOURCE, 'demo'))
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split('x'))

    scratch = tempfile.mkdtemp(prefix='orvanel-ranges-')
    try:
        work = os.path.join(scratch, 'demo')
        staged = subprocess.run(['/usr/bin/python3', os.path.join(SOURCE, 'tools', 'capture', 'capture_stage.py'),
                                 '--binary', args.binary, args.dir, work,
                                 '%g' % args.fps, str(width), str(height)], capture_output=True, text=True, check=True)
        values = dict(line.split('=', 1) for line in staged.stdout.splitlines() if '=' in line)
        demo_start, demo_end = float(values['demo_start'].strip("'")), float(values['demo_end'].strip("'"))
        times = [t for t in frame_times(demo_start, args.fps, int((demo_end - demo_start) * args.fps) + 3)
                 if t <= demo_end]
        count = len(times)
        per_range = int(round(args.seconds * args.fps))

        print('%s at %dx%d, %g fps: %d frames in ranges of %d' % (args.dir, width, height, args.fps, count, per_range))
        print('%-12s %9s %8s %9s %8s %9s %7s' % ('frames', 'stepped', 'step s', 'drawn', 'draw s', 'range s', 'share'))
        rows = []
        for first in range(0, count, per_range):
            row = run_range(args.binary, work, first, min(first + per_range, count) - 1)
            rows.append(row)
            print('%5d-%-6d %9d %8.4f %9d %8.3f %9.3f %6.1f%%' % (
                row['first'], row['last'], row['stepped'], row['step_s'], row['drawn'], row['drawn_s'],
                row['range_s'], row['share'] * 100))
            sys.stdout.flush()

        # the worst case: the last frame of the longest picture-kind run
        worst_first = None
        for s in picture_sections(args.binary, work):
            inside = [n for n, t in enumerate(times) if s['start'] <= t < s['end']]
            if inside and (worst_first is None or len(inside) > worst_length):
                worst_first, worst_length = inside[-1], len(inside)
        if worst_first is not None:
            row = run_range(args.binary, work, worst_first, min(worst_first + per_range, count) - 1)
            print('worst case, from the last frame of a picture-history run:')
            print('%5d-%-6d %9d %8.4f %9d %8.3f %9.3f %6.1f%%' % (
                row['first'], row['last'], row['stepped'], row['step_s'], row['drawn'], row['drawn_s'],
                row['range_s'], row['share'] * 100))
        outside = [r for r in rows if r['drawn'] <= 1]
        if outside:
            print('ranges starting outside every picture-history section: at most %.1f%% (goal 5%%)' %
                  (max(r['share'] for r in outside) * 100))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
