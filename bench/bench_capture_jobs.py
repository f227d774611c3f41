#!/usr/bin/python3
"""A capture in chunks on this machine (tools/capture.sh --jobs N) against one process, by turns.

Usage: bench/bench_capture_jobs.py [--binary FILE] [--jobs N] [--rounds N] [--chunks N] [--span START END]
                                   [-- CAPTURE OPTIONS...]

Runs tools/capture.sh on a copy of the bundled demo, by turns without --jobs and with --jobs N (2 by
default), --rounds times (2), each with the same CAPTURE OPTIONS (the capture's defaults
otherwise: 960x720, 25 frames per second), and prints each run's wall time and CPU time (its
processes', children included), the ratio chunks / one process for each round and their mean, and
how many times the demo was loaded: the runs go through a wrapper of the engine that counts its
starts, so the count is the engine's own, not the tool's report. --chunks N sets the chunks of the
chunked runs (the tool's default otherwise). --span START END records only that stretch of the
demo. The machine's load (uptime) is printed before and after each run: the seconds mean little
without it.
"""
import argparse
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CAPTURE = os.path.join(SOURCE, 'tools', 'capture.sh')
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(SOURCE, 'tools', 'lib'))
from demo_copy import DemoError, copy_demo, set_settings  # noqa: E402


def load():
    with open('/proc/loadavg') as f:
        return f.read().split()[0]


def stage_demo(root, span, binary):
    demo = os.path.join(root, 'demo')
    try:
        copy_demo(os.path.join(SOURCE, 'demo'), demo, leave_out=('video', 'screen*.tga'))
        if span:
            set_settings(binary, demo, 'span', {'demo_start': '%g' % span[0], 'demo_end': '%g' % span[1]},
                         'written by bench_capture_jobs.py: the span measured')
    except DemoError as error:
        sys.exit('bench_capture_jobs: %s' % error)
    return demo


def wrapper(root, binary):
    """An engine that notes each start of a recording in root/starts."""
    path = os.path.join(root, 'orvanel-counted')
    starts = os.path.join(root, 'starts')
    with open(path, 'w') as f:
        f.write('#!/bin/bash\ncase " $* " in *" --record-raw "*|*" --frames "*) echo start >> %s ;; esac\nexec %s "$@"\n'
                % (shlex.quote(starts), shlex.quote(binary)))
    os.chmod(path, 0o755)
    return path, starts


def capture(root, demo, engine, starts, switches, options):
    if os.path.exists(starts):
        os.remove(starts)
    out = os.path.join(root, 'out.mp4')
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    began = time.monotonic()
    run = subprocess.run([CAPTURE, '--binary', engine, *switches, *options, '--out', out, demo],
                         capture_output=True, text=True, errors='replace')
    wall = time.monotonic() - began
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode != 0:
        sys.exit('bench_capture_jobs: capture %s failed:\n%s' % (' '.join(switches), run.stderr[-3000:]))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    with open(starts) as f:
        loads = len(f.read().split())
    said = re.search(r'capture: (\d+) chunks', run.stdout)
    os.remove(out)
    return wall, cpu, loads, int(said.group(1)) if said else 1, run.stdout + run.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', default=os.path.join(SOURCE, 'build', 'orvanel'))
    parser.add_argument('--jobs', type=int, default=2)
    parser.add_argument('--rounds', type=int, default=2)
    parser.add_argument('--chunks', type=int)
    parser.add_argument('--span', type=float, nargs=2, metavar=('START', 'END'))
    parser.add_argument('options', nargs='*')
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix='orvanel-bench-jobs-')
    try:
        demo = stage_demo(root, args.span, os.path.realpath(args.binary))
        engine, starts = wrapper(root, os.path.realpath(args.binary))
        chunked = ['--jobs', str(args.jobs)] + (['--chunks', str(args.chunks)] if args.chunks else [])
        print('capture options: %s; chunked: %s; %d cores' % (' '.join(args.options) or '(defaults)', ' '.join(chunked),
                                                             os.cpu_count()))
        ratios = []
        for round_ in range(1, args.rounds + 1):
            times = {}
            for name, switches in (('one process', []), ('chunks', chunked)):
                at_start = load()
                wall, cpu, loads, chunks, _ = capture(root, demo, engine, starts, switches, args.options)
                times[name] = wall
                print('round %d %-12s %7.1f s wall, %7.1f s CPU, %d chunks, %d loads of the demo (load %s -> %s)'
                      % (round_, name, wall, cpu, chunks, loads, at_start, load()), flush=True)
            ratios.append(times['chunks'] / times['one process'])
            print('round %d chunks / one process: %.2f' % (round_, ratios[-1]), flush=True)
        print('mean chunks / one process: %.2f (rounds: %s)' % (sum(ratios) / len(ratios),
                                                                 ', '.join('%.2f' % r for r in ratios)))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
