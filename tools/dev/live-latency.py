#!/usr/bin/python3
"""Measures live editing: how long from saving a file to the first frame that shows it.

Usage: tools/dev/live-latency.py [--binary FILE] [--runs N] [--demo DIR]

Small demo (made here, 96 x 96, recording so that every frame lands on disk as it is drawn):
- spline: rewrites the spline that places a picture (left / right in turn) and times the save to
  the first recorded frame whose picture stands at the new place (that frame file's mtime);
- script: rewrites the script so that the picture changes (white / red in turn) and times the save
  to the first frame of the reloaded demo. The engine's own "live: demo loaded again in N ms" trace
  (debug 1) gives the loading part.
With --demo DIR (the bundled demo/ for instance), also: a copy of DIR plays with --live and debug
on; a comment line is added to a script N times, and the time from each save to the trace of the
finished reload is set beside the demo's own loading time at start-up. Runs under DISPLAY (a
private Xvfb when there is none), without sound. Prints min, median and max in milliseconds.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "lib"))
from demo_copy import copy_demo, last_script_name  # noqa: E402
from tga import write_tga  # noqa: E402

SIZE = 96
# demo_end 0: the demo plays until it is stopped (times go up to 10000 seconds)
VARIABLES = ("demo_name LiveLatency\nsound 0\nrecord 1\nrecord_fps 25\ncompress_tga 1\ndemo_end 0\n"
             "debug 1\ngl_width %d\ngl_height %d\ngl_panoramic 0\n" % (SIZE, SIZE))
LOADING = ("[loading]\nstart 9999\nend 10000\nparam 1 1 1 1  0.2 0.1 0.8 0.15\n"
           "param 1 1 1 1  0.19 0.09 0.81 0.16  0.002\nstring loading/back.tga\nstring loading/front.tga\n")


def script(picture):
    return VARIABLES + ("[image2D]\nstart 0\nend 9999\nlayer 1\nstring %s\nspline data/move.spl\n" % picture) + LOADING


def read_rle_pixel(path, x, y):
    """(r, g, b) of column x, row y (row 0 at the top) of a run-length TGA of 24 bits, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 18 or data[2] != 10:
        return None
    width, height = data[12] | data[13] << 8, data[14] | data[15] << 8
    want = (height - 1 - y) * width + x  # stored bottom row first
    at, index = 18, 0
    while at < len(data) and index <= want:
        packet = data[at]
        n = (packet & 0x7F) + 1
        at += 1
        if packet & 0x80:
            if index + n > want:
                b, g, r = data[at:at + 3]
                return r, g, b
            at += 3
        else:
            if index + n > want:
                b, g, r = data[at + (want - index) * 3:at + (want - index) * 3 + 3]
                return r, g, b
            at += 3 * n
        index += n
    return None


class Engine:
    """The engine with --live in `directory`; its standard output lines kept with their arrival time."""

    def __init__(self, binary, directory, env):
        self.lines = []
        self.process = subprocess.Popen([binary, "--batch", "--live", "."], cwd=directory, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append((time.monotonic(), line))

    def wait_line(self, text, after=0.0, timeout=60.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for stamp, line in list(self.lines):
                if stamp >= after and text in line:
                    return stamp, line
            time.sleep(0.001)
        raise SystemExit("no '%s' from the engine" % text)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def save(path, text, by_rename):
    """Writes the file as an editor does; returns the wall time (ns) when the save was complete."""
    if by_rename:
        temporary = path + ".tmp~"
        with open(temporary, "w") as f:
            f.write(text)
        os.rename(temporary, path)
    else:
        with open(path, "w") as f:
            f.write(text)
    return time.time_ns()


def first_frame_showing(video, seen, test, timeout=30.0):
    """mtime (ns) of the first frame not in `seen` for which test(path) holds; frames are deleted
    once read, so that a long run does not fill the disk."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        # the engine makes the directory with its first recorded frame, after "main demo loop!"
        if not os.path.isdir(video):
            time.sleep(0.01)
            continue
        names = sorted(n for n in os.listdir(video) if n.endswith(".tga") and n not in seen)
        for name in names[:-1]:  # the newest may still be being written
            path = os.path.join(video, name)
            stamp = os.stat(path).st_mtime_ns
            hit = test(path)
            seen.add(name)
            os.unlink(path)
            if hit:
                return stamp
        time.sleep(0.001)
    raise SystemExit("no frame showed the change")


def summary(name, values):
    print("%-34s min %7.1f  median %7.1f  max %7.1f ms  (%d saves)" % (
        name, min(values), statistics.median(values), max(values), len(values)))


def small_demo(binary, runs, env):
    work = tempfile.mkdtemp(prefix="live-latency-")
    try:
        for sub in ("loading", "data/fonts"):
            os.makedirs(os.path.join(work, sub))
        write_tga(os.path.join(work, "loading/back.tga"), 4, 4, lambda x, y: (0, 0, 64))
        write_tga(os.path.join(work, "loading/front.tga"), 4, 4, lambda x, y: (64, 0, 0))
        shutil.copy(os.path.join(ROOT, "demo/data/fonts/font.tga"), os.path.join(work, "data/fonts/font.tga"))
        write_tga(os.path.join(work, "data/white.tga"), 8, 8, lambda x, y: (255, 255, 255))
        write_tga(os.path.join(work, "data/red.tga"), 8, 8, lambda x, y: (255, 0, 0))
        spline = os.path.join(work, "data/move.spl")
        with open(spline, "w") as f:
            f.write("0.25 0.25 0 -0.5 0\n")
        kvs = os.path.join(work, "demo.kvs")
        with open(kvs, "w") as f:
            f.write(script("data/white.tga"))
        engine = Engine(binary, work, env)
        video = os.path.join(work, "video")
        seen = set()
        try:
            engine.wait_line("main demo loop!")
            left, right = int((-0.5 * 0.75 + 1) * SIZE / 2), int((0.5 * 0.75 + 1) * SIZE / 2)
            spline_ms = []
            column = left
            for i in range(runs):
                x, column = (0.5, right) if i % 2 == 0 else (-0.5, left)
                time.sleep(0.2)
                saved = save(spline, "0.25 0.25 0 %g 0\n" % x, by_rename=i % 4 >= 2)
                shown = first_frame_showing(video, seen, lambda p: (read_rle_pixel(p, column, SIZE // 2) or (0,))[0] > 160)
                spline_ms.append((shown - saved) / 1e6)
                if os.environ.get("LIVE_LATENCY_VERBOSE"):
                    print("spline", i, spline_ms[-1])
            summary("spline save -> first frame", spline_ms)
            # the script test keeps the picture where the last spline put it: its colour tells the
            # versions apart
            script_ms, loading_ms = [], []
            for i in range(runs):
                picture, red = ("data/red.tga", True) if i % 2 == 0 else ("data/white.tga", False)
                time.sleep(0.2)
                before = time.monotonic()
                saved = save(kvs, script(picture), by_rename=i % 4 >= 2)

                def shows(path):
                    pixel = read_rle_pixel(path, column, SIZE // 2) or (0, 0, 0)
                    return pixel[0] > 160 and ((pixel[1] < 80) == red)

                shown = first_frame_showing(video, seen, shows)
                script_ms.append((shown - saved) / 1e6)
                _, line = engine.wait_line("live: demo loaded again", after=before)
                loading_ms.append(float(line.split(" in ")[1].split()[0]))
            summary("script save -> first reloaded frame", script_ms)
            summary("  of which the engine's reload", loading_ms)
        finally:
            engine.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def large_demo(binary, directory, runs, env):
    work = tempfile.mkdtemp(prefix="live-latency-demo-")
    try:
        copy = os.path.join(work, "demo")
        copy_demo(directory, copy)
        # read after every script of the demo, so that its settings win
        touched = os.path.join(copy, last_script_name(copy, "live-latency"))
        with open(touched, "w") as f:
            f.write("debug 1\nsound 0\ndemo_end 0\n")
        engine = Engine(binary, copy, env)
        try:
            _, line = engine.wait_line("loading: sections loaded", timeout=300)
            startup = float(line.split(",")[1].split()[0]) * 1000.0
            engine.wait_line("main demo loop!", timeout=300)
            reload_ms, engine_ms = [], []
            for i in range(runs):
                time.sleep(1.0)
                before = time.monotonic()
                with open(touched, "a") as f:
                    f.write("; touched %d\n" % i)
                stamp, line = engine.wait_line("live: demo loaded again", after=before, timeout=300)
                reload_ms.append((stamp - before) * 1000.0)
                engine_ms.append(float(line.split(" in ")[1].split()[0]))
            print("%-34s %7.1f ms" % ("demo loading at start-up", startup))
            summary("script save -> reload done", reload_ms)
            summary("  of which the engine's reload", engine_ms)
        finally:
            engine.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/orvanel"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--demo", help="also time reloads of this demo directory")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        # a private display for the whole measurement
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset -nolisten tcp",
                               sys.executable] + sys.argv)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    small_demo(os.path.abspath(args.binary), args.runs, env)
    if args.demo:
        large_demo(os.path.abspath(args.binary), os.path.abspath(args.demo), args.runs, env)


if __name__ == "__main__":
    main()
