#!/usr/bin/python3
"""Times the demo map of a demo: making the page, and opening it in headless Chromium.

Usage: bench/bench_demo_map.py [--runs N] [--thumbnails FPS] [--binary FILE] [DIR]

Makes the map of DIR (the bundled demo/ by default) with tools/demo-map.sh at FPS thumbnails (its
default when not given) into a scratch file, and prints the time that took and the page's size.
Then opens the page N times (5 by default) in one headless Chromium, each time in a fresh
navigation, and prints min, median and max of the time from the navigation's start to the load
event and to the page's script having drawn everything (the thumbnails decoded too); beside them
the same browser's time for an empty page, the bare cost of a navigation.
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
sys.path.insert(0, os.path.join(TOP, 'tests'))
from browser_support import Browser  # noqa: E402


def figures(values):
    return 'min %.0f, median %.0f, max %.0f ms' % (min(values), statistics.median(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--thumbnails')
    parser.add_argument('--binary', default=os.path.join(TOP, 'build', 'orvanel'))
    parser.add_argument('dir', nargs='?', default=os.path.join(TOP, 'demo'))
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix='bench-demo-map-')
    try:
        page = os.path.join(scratch, 'map.html')
        command = [os.path.join(TOP, 'tools', 'demo-map.sh'), '--binary', args.binary, '--out', page]
        if args.thumbnails is not None:
            command += ['--thumbnails', args.thumbnails]
        began = time.monotonic()
        subprocess.run(command + [args.dir], check=True, stdout=subprocess.DEVNULL)
        made = time.monotonic() - began
        print('made in %.1f s, %d bytes (%.2f MB)' % (made, os.path.getsize(page), os.path.getsize(page) / 1048576))
        empty = os.path.join(scratch, 'empty.html')
        with open(empty, 'w') as f:
            f.write('<!DOCTYPE html><title>empty</title>')
        loads, ready, bare = [], [], []
        with Browser() as browser:
            for _ in range(args.runs):
                browser.open(page)
                browser.wait_for('document.body.dataset.ready')
                loads.append(browser.evaluate("performance.getEntriesByType('navigation')[0].loadEventEnd"))
                ready.append(float(browser.evaluate('document.body.dataset.readyMs')))
                browser.open(empty)
                bare.append(browser.evaluate("performance.getEntriesByType('navigation')[0].loadEventEnd"))
        print('map page: load event %s; drawn %s' % (figures(loads), figures(ready)))
        print('empty page: load event %s; map drawn / empty loaded (medians): %.1f'
              % (figures(bare), statistics.median(ready) / max(statistics.median(bare), 0.1)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
