#!/usr/bin/python3
"""Capture through the pipe against capture through TGA files, on the bundled demo.

Usage: bench/bench_capture.py [--binary FILE] [--files-binary FILE] [--pairs N] [--span START END]
                              [--no-lossless] [-- CAPTURE OPTIONS...]

Runs tools/capture.sh on a copy of the demo, by turns with --keep-frames (the TGA files, encoded
after the recording) and without (the engine's frames piped into ffmpeg), N pairs (2 by default),
and prints each run's wall time (recording and encoding) and CPU time, the ratio pipe / files, and
the peak disk use beside the video: the capture's scratch (its own TMPDIR) and the demo's video/
directory, polled every quarter second; the video itself is written elsewhere. Then, unless --no-lossless,
both ways once more with --lossless and the decoded frames compared (ffmpeg's framemd5).

--files-binary FILE runs the TGA-file captures with another build of the engine (by default the
one of --binary): a build of an earlier commit measures a capture against the one before it, the
engine's drawing included.

--span START END records only that stretch of the demo (its demo_start and demo_end set in the
copy), for a machine where the whole demo takes too long; CAPTURE OPTIONS go to every run as they
are (--fps, --size ...; the capture's defaults otherwise). The machine's load (uptime) is printed
before and after: the seconds mean little without it.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CAPTURE = os.path.join(SOURCE, 'tools', 'capture.sh')
sys.path.insert(0, os.path.join(SOURCE, 'tools', 'lib'))
from demo_copy import DemoError, copy_demo, set_settings  # noqa: E402


def tree_bytes(path):
    """Apparent size of the files under path (du -sb), counting files that vanish meanwhile as gone."""
    total = 0
    try:
        entries = list(os.scandir(path))
    except (FileNotFoundError, NotADirectoryError):
        return 0
    for entry in entries:
        try:
            if entry.is_dir(follow_symlinks=False):
                total += tree_bytes(entry.path)
            else:
                total += entry.stat(follow_symlinks=False).st_size
        except FileNotFoundError:
            pass
    return total


class DiskPeak:
    """Polls the size of some directories in a thread; peak holds the largest sum seen."""

    def __init__(self, paths, every=0.25):
        self.paths, self.every, self.peak = paths, every, 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.done.is_set():
            self.peak = max(self.peak, sum(tree_bytes(p) for p in self.paths))
            self.done.wait(self.every)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.done.set()
        self.thread.join()


def load():
    return subprocess.run(['uptime'], capture_output=True, text=True).stdout.strip()


def stage_demo(root, span, binary):
    demo = os.path.join(root, 'demo')
    try:
        copy_demo(os.path.join(SOURCE, 'demo'), demo, leave_out=('video', 'screen*.tga'))
        if span:
            set_settings(binary, demo, 'span', {'demo_start': '%g' % span[0], 'demo_end': '%g' % span[1]},
                         'written by bench_capture.py: the span measured')
    except DemoError as error:
        sys.exit('bench_capture: %s' % error)
    return demo


def capture(root, demo, binary, name, switches, options):
    """One capture into root/out/NAME.mp4: its wall time and CPU time (all its processes, user and
    system) in seconds and the peak disk use beside it."""
    tmp = os.path.join(root, 'tmp')
    shutil.rmtree(tmp, ignore_errors=True)
    shutil.rmtree(os.path.join(demo, 'video'), ignore_errors=True)
    os.makedirs(tmp)
    out = os.path.join(root, 'out', name + '.mp4')
    os.makedirs(os.path.dirname(out), exist_ok=True)
    command = [CAPTURE, '--binary', binary, *options, *switches, '--out', out, demo]
    with DiskPeak([tmp, os.path.join(demo, 'video')]) as disk:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        began = time.monotonic()
        run = subprocess.run(command, env=dict(os.environ, TMPDIR=tmp), capture_output=True, text=True,
                             errors='replace')
        seconds = time.monotonic() - began
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    if run.returncode != 0:
        sys.exit('bench_capture: %s failed:\n%s%s' % (' '.join(command), run.stdout[-2000:], run.stderr[-3000:]))
    return out, seconds, cpu, disk.peak


def framemd5(video):
    """The decoded video frames' checksums, without the header."""
    out = subprocess.run(['ffmpeg', '-v', 'error', '-i', video, '-map', '0:v', '-f', 'framemd5', '-'],
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if line and not line.startswith('#')]


def main():
    parser = argparse.ArgumentParser(description='capture through the pipe against TGA files')
    parser.add_argument('--binary', default=os.path.join(SOURCE, 'build', 'orvanel'))
    parser.add_argument('--files-binary')
    parser.add_argument('--pairs', type=int, default=2)
    parser.add_argument('--span', type=float, nargs=2, metavar=('START', 'END'))
    parser.add_argument('--no-lossless', action='store_true')
    parser.add_argument('options', nargs='*', help='capture options, after --')
    args = parser.parse_args()
    binary = os.path.realpath(args.binary)
    binaries = {'pipe': binary, 'files': os.path.realpath(args.files_binary) if args.files_binary else binary}
    span = tuple(args.span) if args.span else None
    print('load before: ' + load())
    print('pipe: %s; files: %s' % (binaries['pipe'], binaries['files']))
    print('demo: %s, capture options: %s' % ('%g s to %g s' % span if span else 'whole', ' '.join(args.options) or
                                            'the defaults'))
    root = tempfile.mkdtemp(prefix='orvanel-bench-capture-')
    try:
        demo = stage_demo(root, span, binary)
        times = {'files': [], 'pipe': []}
        peaks = {'files': [], 'pipe': []}
        for pair in range(args.pairs):
            for how, switches in (('files', ['--keep-frames']), ('pipe', [])):
                _, seconds, cpu, peak = capture(root, demo, binaries[how], how, switches, args.options)
                times[how].append(seconds)
                peaks[how].append(peak)
                # CPU over wall near the core count: the pipe has no idle core to fill
                print('pair %d %-5s  %7.1f s  CPU %7.1f s (%.2f cores)  peak disk beside the video %8.1f MB' % (
                    pair + 1, how, seconds, cpu, cpu / seconds, peak / 1e6), flush=True)
        mean = {how: sum(t) / len(t) for how, t in times.items()}
        print('mean: files %.1f s, pipe %.1f s; pipe / files = %.2f (per pair: %s)' % (
            mean['files'], mean['pipe'], mean['pipe'] / mean['files'],
            ', '.join('%.2f' % (p / f) for f, p in zip(times['files'], times['pipe']))))
        print('peak disk beside the video: pipe %.1f MB, files %.1f MB' % (max(peaks['pipe']) / 1e6,
                                                                         max(peaks['files']) / 1e6))
        if not args.no_lossless:
            sums = {}
            for how, switches in (('files', ['--keep-frames']), ('pipe', [])):
                video, seconds, _, _ = capture(root, demo, binaries[how], how + '-lossless',
                                               switches + ['--lossless'], args.options)
                sums[how] = framemd5(video)
                print('lossless %-5s %7.1f s, %d frames' % (how, seconds, len(sums[how])), flush=True)
            same = sums['pipe'] == sums['files'] and len(sums['pipe']) > 0
            print('lossless: decoded frames %s' % ('equal' if same else 'DIFFER'))
        print('load after: ' + load())
        if not args.no_lossless and not same:
            sys.exit(1)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
