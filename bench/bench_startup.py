#!/usr/bin/python3
"""Times the bundled demo from the engine's start to its first frame.

Usage: bench/bench_startup.py [--runs N] [--binary FILE] [--baseline FILE] [DIR]

Copies DIR (the bundled demo/ by default) with `record 1`, so that the engine writes its first
frame as video/00000000.tga as soon as that frame is drawn. Each run is timed from the start of the
process until that file appears (the scripts read, the window open, everything loaded behind the
loading screen, one frame drawn and read back); the engine is then stopped. It runs under the
display in DISPLAY (a private Xvfb when there is none), without a sound device. Prints min, median
and max of N runs (10 by default). With --baseline, the two engines run in turn, A B A B ..., and
the ratio A / B is given pair by pair as well. Beside the wall time, each run's processor time
(user + system, up to the stop, a few milliseconds past the frame), which a busy machine moves less.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(TOP, 'tools', 'lib'))
from demo_copy import DemoError, copy_demo, set_settings  # noqa: E402


def stage(binary, demo, work):
    """A copy of the demo that records its first frame and asks nothing at the start."""
    settings = {'record': 1, 'record_fps': 25, 'compress_tga': 0, 'config_dialog': 0, 'debug': 0, 'bench': 0}
    try:
        copy_demo(demo, work)
        set_settings(binary, work, 'startup', settings, 'written by bench_startup.py')
    except DemoError as error:
        sys.exit('bench-startup: %s' % error)


def run_once(binary, work):
    env = dict(os.environ, SDL_AUDIODRIVER='dummy')
    frame = os.path.join(work, 'video', '00000000.tga')
    shutil.rmtree(os.path.join(work, 'video'), ignore_errors=True)
    errors = tempfile.TemporaryFile()
    began = time.monotonic()
    engine = subprocess.Popen([binary, '--batch', work], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    while not os.path.exists(frame):
        if engine.poll() is not None or time.monotonic() - began > 120:
            engine.kill()
            engine.wait()
            errors.seek(0)
            tail = errors.read().decode('latin-1').strip().splitlines()[-3:]
            sys.exit('bench-startup: %s drew no frame:\n%s' % (binary, '\n'.join(tail)))
        time.sleep(0.001)
    elapsed = time.monotonic() - began
    engine.kill()
    _, _, usage = os.wait4(engine.pid, 0)
    engine.returncode = -9
    # processor time up to the kill, a few milliseconds past the frame: less moved by a busy machine
    return elapsed, usage.ru_utime + usage.ru_stime


def spread(values, unit=' s'):
    return 'min %.3f%s, median %.3f%s, max %.3f%s' % (min(values), unit, statistics.median(values), unit,
                                                      max(values), unit)


def main():
    parser = argparse.ArgumentParser(description='Start to first frame of a demo, min/median/max of N runs.')
    parser.add_argument('dir', nargs='?', default=os.path.join(TOP, 'demo'))
    parser.add_argument('--runs', type=int, default=10)
    parser.add_argument('--binary', default=os.path.join(TOP, 'build', 'orvanel'))
    parser.add_argument('--baseline', help='a second engine to compare with, run in turn with the first')
    args = parser.parse_args()
    if not os.environ.get('DISPLAY'):
        # a private display for the whole measurement
        os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24 -noreset -nolisten tcp',
                               sys.executable] + sys.argv)
    binaries = [os.path.abspath(args.binary)] + ([os.path.abspath(args.baseline)] if args.baseline else [])
    for binary in binaries:
        if not os.access(binary, os.X_OK):
            sys.exit('bench-startup: no engine at %s (build it first)' % binary)
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, 'demo')
        stage(binaries[0], os.path.abspath(args.dir), work)
        for binary in binaries:
            run_once(binary, work)  # warm-up: file cache and shader compilation
        times = {binary: [] for binary in binaries}
        cpu = {binary: [] for binary in binaries}
        for _ in range(args.runs):
            for binary in binaries:
                wall, used = run_once(binary, work)
                times[binary].append(wall)
                cpu[binary].append(used)
    print('start to first frame, %d runs (wall clock; processor time user + system)' % args.runs)
    for binary in binaries:
        print('  %s\n    wall %s\n    cpu  %s' % (binary, spread(times[binary]), spread(cpu[binary])))
    if args.baseline:
        ratios = [a / b for a, b in zip(times[binaries[0]], times[binaries[1]])]
        print('  ratio of wall times, first / baseline, pair by pair: %s' % spread(ratios, ''))


if __name__ == '__main__':
    main()
