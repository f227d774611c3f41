#!/usr/bin/python3
"""Work that must grow with a demo's size, not with its square: each case timed at N and at N / 10.

Usage: bench/bench_scaling.py [--binary FILE] [--rounds R] [--scale S] [CASE...]

Cases (both by default):
  together   N sections (efxFog, 250,000 at scale 1) that start together on layers that rise in
             script order, recorded for two frames: every one joins the running sections in the
             same frame, and the ready queue and the active list are built around all of them.
  range-end  orvanel --frames LAST-LAST on a demo of N efxMotionBlurAccum sections (20,000 at scale
             1) one after the other, half a second each at 240 frames a second: the range's warm-up
             looks for the picture runs that reach the last frame among every run and every frame.

Each case is one engine run per size, the two sizes by turns for R rounds (3 by default), wall time
from start to exit. The figure is the ratio median(N) / (10 x median(N / 10)): 1 when the cost
grows in step with N, about 10 when it grows with N squared; start-up, the same for both sizes,
pulls it below 1. --scale shrinks N for a quick look (0.1: 25,000 and 2,000).

Last run (two cores shared with other builds, load average 10 to 14, 3 rounds): together 42.4 s for
250,000 sections against 5.19 s for 25,000, ratio 0.82; range-end 5.68 s against 2.54 s, ratio
0.22. Again at a load average of 18 to 20: together 46.3 s against 7.90 s, ratio 0.59; range-end
3.73 s against 2.96 s, ratio 0.13. The engine before the activation was a sort and the range's
search a merge of runs, at scale 0.4 and one round: together 358 s for 100,000 against 5.72 s, ratio 6.27; range-end 31.8 s for
8,000 against 1.80 s, ratio 1.76.

Needs an X display: an Xvfb of its own started with -noreset, as tools/dev/run-tests.sh starts one
(under xvfb-run, whose server resets when its last client leaves, a run once found no display).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMON = 'sound 0\nrecord 1\ngl_width 64\ngl_height 48\ngl_panoramic 0\n'
LOADING = ('[loading]\nstart 1000\nend 1001\nparam 1 0.8 0.3 0.9 0.2 0.1 0.8 0.13\n'
           'param 1 1 1 0.8 0.19 0.09 0.81 0.14 0.003\n'
           'string data/loading/background.tga\nstring data/loading/overlay.tga\n')


def make_demo(top, script):
    """A demo directory with the bundled demo's loading pictures and font and `script`."""
    for part in ('fonts/font.tga', 'loading/background.tga', 'loading/overlay.tga'):
        os.makedirs(os.path.join(top, 'data', os.path.dirname(part)), exist_ok=True)
        shutil.copy(os.path.join(SOURCE, 'demo', 'data', part), os.path.join(top, 'data', part))
    with open(os.path.join(top, 'demo.kvs'), 'w') as f:
        f.write(script)


def together_demo(top, count):
    sections = ''.join('[efxFog]\nstart 0\nend 1\nlayer %d\nparam 0 0 0 1 1 0.01\n' % i for i in range(count))
    make_demo(top, COMMON + 'record_fps 25\ndemo_end 0.04\n' + LOADING + sections)
    return []


def range_end_demo(top, count):
    sections = ''.join('[efxMotionBlurAccum]\nstart %g\nend %g\nlayer 1\nparam 0.5\n' % (i * 0.5, (i + 1) * 0.5)
                       for i in range(count))
    make_demo(top, COMMON + 'gl_accum 1\nrecord_fps 240\ndemo_end %g\n' % (count * 0.5) + LOADING + sections)
    described = subprocess.run([ARGS.binary, '--describe', top], capture_output=True, check=True)
    last = json.loads(described.stdout.decode('utf-8', 'replace'))['frames'] - 1
    return ['--frames', '%d-%d' % (last, last)]


CASES = {'together': (together_demo, 250000), 'range-end': (range_end_demo, 20000)}


def run(top, switches):
    began = time.monotonic()
    result = subprocess.run([ARGS.binary, '--batch'] + switches + [top], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=dict(os.environ, SDL_AUDIODRIVER='dummy'), timeout=7200)
    seconds = time.monotonic() - began
    if result.returncode != 0:
        sys.exit('bench: the engine failed on %s:\n%s' % (top, result.stderr[-2000:].decode('utf-8', 'replace')))
    return seconds


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--binary', default=os.path.join(SOURCE, 'build', 'orvanel'))
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--scale', type=float, default=1.0)
    parser.add_argument('cases', nargs='*', default=list(CASES))
    ARGS = parser.parse_args()
    for name in ARGS.cases:
        if name not in CASES:
            sys.exit('bench: no case %s (cases: %s)' % (name, ', '.join(CASES)))
    print('load average %.1f %.1f %.1f' % os.getloadavg())
    print('%-10s %8s %8s %10s %10s %7s' % ('case', 'N', 'N / 10', 'N s', 'N / 10 s', 'ratio'))
    scratch = tempfile.mkdtemp(prefix='orvanel-scaling-')
    try:
        for name in ARGS.cases:
            make, full = CASES[name]
            large = max(10, int(full * ARGS.scale))
            small = large // 10
            demos = {}
            for size in (small, large):
                top = os.path.join(scratch, '%s-%d' % (name, size))
                demos[size] = (top, make(top, size))
            times = {small: [], large: []}
            for round_number in range(ARGS.rounds):
                # by turns, the order changing every round, so that a change of load meets both
                order = (small, large) if round_number % 2 == 0 else (large, small)
                for size in order:
                    times[size].append(run(*demos[size]))
            t_small, t_large = statistics.median(times[small]), statistics.median(times[large])
            print('%-10s %8d %8d %10.2f %10.2f %7.2f' % (name, large, small, t_large, t_small, t_large / (10 * t_small)))
            sys.stdout.flush()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print('load average %.1f %.1f %.1f' % os.getloadavg())


if __name__ == '__main__':
    main()
