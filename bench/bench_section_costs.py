#!/usr/bin/python3
"""What a frame costs to draw, by the sections that run in it: the weights tools/capture/capture_plan.py
cuts a capture by.

Usage: bench/bench_section_costs.py [--binary FILE] [--fps N] [--size WxH] [--rounds N] [--save FILE | --times FILE]
                                   [DIR]

Stages DIR (the bundled demo by default) as tools/capture.sh does, at 960x720 and 25 frames per
second unless told otherwise, and records it (--record-raw /dev/null: drawn and read back, not
encoded) with a sync trace, whose wall clock gives each frame's time; the median over --rounds runs
(3) is taken frame by frame. Each frame's time is then fitted as a fixed cost (what the
cheapest twentieth of the frames take) plus a weight for each section type that runs in it, by
least squares with weights of zero or more. The weights say
what the types cost in this demo, where many of them run together; for another demo they are an
estimate. Prints the
weights relative to the fixed cost (what the planner's table holds), and how well the fitted costs
follow the measured ones, second by second.

Needs an X display (xvfb-run -a -s "-screen 0 1280x1024x24"); the bundled demo at the defaults takes
about a minute a round on two cores.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(SOURCE, 'tools', 'lib'))
from demo_copy import DemoError, copy_demo, describe as describe_demo, set_settings  # noqa: E402


def frame_times(binary, staged, scratch):
    copy = os.path.join(scratch, 'run')
    try:
        copy_demo(staged, copy)
        set_settings(binary, copy, 'trace', {'sync_trace': 'trace.txt'}, 'written by bench_section_costs.py')
    except DemoError as error:
        sys.exit('bench_section_costs: %s' % error)
    run = subprocess.run([binary, '--batch', '--record-raw', '/dev/null', copy], capture_output=True, text=True,
                         errors='replace', env=dict(os.environ, SDL_AUDIODRIVER='dummy'))
    if run.returncode != 0:
        sys.exit('bench_section_costs: the engine failed: ' + run.stderr[-500:])
    walls = []
    with open(os.path.join(copy, 'trace.txt')) as f:
        for line in f:
            words = line.split()
            if len(words) >= 2 and words[0].isdigit():
                walls.append(float(words[1]))
    shutil.rmtree(copy)
    # the line after a frame is written once it is drawn: frame n took wall[n] - wall[n - 1]
    return [b - a for a, b in zip(walls, walls[1:])]


def nonnegative_least_squares(a, b, sweeps=3000):
    """The x of zero or more that makes a x nearest b, by coordinate descent."""
    x = numpy.zeros(a.shape[1])
    residual = b - a @ x
    norms = (a * a).sum(axis=0)
    for _ in range(sweeps):
        for j in range(a.shape[1]):
            if norms[j] == 0:
                continue
            step = max(-x[j], (a[:, j] @ residual) / norms[j])
            x[j] += step
            residual -= step * a[:, j]
    return x


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', default=os.path.join(SOURCE, 'build', 'orvanel'))
    parser.add_argument('--fps', default='25')
    parser.add_argument('--size', default='960x720')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--save', help='write the measured frame times to this file')
    parser.add_argument('--times', help='fit the frame times of an earlier --save instead of measuring')
    parser.add_argument('dir', nargs='?', default=os.path.join(SOURCE, 'demo'))
    args = parser.parse_args()
    width, height = args.size.split('x')
    fps = float(args.fps)
    scratch = tempfile.mkdtemp(prefix='orvanel-section-costs-')
    try:
        staged = os.path.join(scratch, 'demo')
        subprocess.run(['/usr/bin/python3', os.path.join(SOURCE, 'tools', 'capture', 'capture_stage.py'), '--binary', args.binary, args.dir, staged,
                        args.fps, width, height], check=True, capture_output=True)
        describe = describe_demo(args.binary, staged)
        if args.times:
            with open(args.times) as f:
                rounds = json.load(f)
        else:
            rounds = [frame_times(args.binary, staged, scratch) for _ in range(args.rounds)]
        if args.save:
            with open(args.save, 'w') as f:
                json.dump(rounds, f)
        count = min(len(r) for r in rounds)
        times = numpy.median(numpy.array([r[:count] for r in rounds]), axis=0)
        start = float(describe['demo_start'])
        types = sorted({s['type'] for s in describe['sections'] if s['played'] and s['type'] != 'loading'})
        # a type that runs in (almost) every frame cannot be told from the frame's own cost
        def share_active(name):
            return sum(1 for n in range(count) if any(
                s['type'] == name and s['played'] and s['start'] <= start + (n + 1) / fps < s['end']
                for s in describe['sections'])) / count
        always = [name for name in types if share_active(name) > 0.95]
        types = [name for name in types if name not in always]
        active = numpy.zeros((count, len(types) + 1))
        active[:, 0] = 1.0
        for s in describe['sections']:
            if not s['played'] or s['type'] not in types:
                continue
            # frame n is drawn at demo_start + n / fps; the trace's first frame time is frame 1's
            for n in range(count):
                t = start + (n + 1) / fps
                if s['start'] <= t < s['end']:
                    active[n, types.index(s['type']) + 1] += 1.0
        # the frame's own cost (clearing, the default state, reading it back) is what the cheapest
        # frames take; the sections' weights are fitted to the rest
        full = numpy.zeros(active.shape[1])
        full[0] = numpy.percentile(times, 5)
        full[1:] = nonnegative_least_squares(active[:, 1:], times - full[0])
        mean = times.mean()
        print('%s at %sx%s, %g fps, %d frames, median of %d rounds: %.1f ms a frame on average'
              % (args.dir, width, height, fps, count, len(rounds), mean * 1000))
        print('relative to the mean frame: a frame %.3f (with %s, which run in every frame), and each section:'
              % (full[0] / mean, ', '.join(always) or 'nothing else'))
        for k, name in enumerate(types):
            if full[k + 1] > 0:
                print("    '%s': %.3f," % (name, full[k + 1] / mean))
        fitted = active @ full
        per_second = int(fps)
        print('second  measured  fitted (ms a frame)')
        for a in range(0, count, per_second):
            print('%5d %9.1f %7.1f' % (a // per_second, times[a:a + per_second].mean() * 1000,
                                       fitted[a:a + per_second].mean() * 1000))
        error = numpy.abs(fitted - times).sum() / times.sum()
        print('mean absolute error %.1f %% of the time' % (error * 100))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
