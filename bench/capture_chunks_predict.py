#!/usr/bin/python3
"""Predicts the wall time of a capture in chunks on 1, 2, 4, 8 and 16 hosts from chunks measured on
one machine (the NNNNN.txt files that tools/capture/capture_chunk.sh writes beside its segments).

Usage: bench/capture_chunks_predict.py DESCRIBE_JSON FPS JOIN_SECONDS TIMES.txt...

DESCRIBE_JSON is `orvanel --describe` of the demo staged at the capture's rate and size. From the
measured chunks: the fixed cost of a chunk (start + load), the cost of a recorded frame (recording
plus encoding, per frame) and of a frame drawn in a warm-up (as a recorded one without encoding:
the warm-up draws the frames of a picture-keeping section since its start). For each number of
hosts, tools/capture/capture_plan.py cuts the demo into three chunks a host as the capture does, each chunk
costs fixed + warm-up + frames x per-frame, and the chunks go in order to the first free host, as
GNU parallel hands them out; the join follows.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PLAN = os.path.join(HERE, '..', 'tools', 'capture', 'capture_plan.py')


def read_times(path):
    with open(path) as f:
        return {k: float(v) if k != 'host' else v for k, v in (w.split('=') for w in f.read().split())}


def main():
    describe_path, fps, join = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    measured = [read_times(p) for p in sys.argv[4:]]
    frames_measured = sum(m['last'] - m['first'] + 1 for m in measured)
    fixed = sum(m['start'] + m['load'] for m in measured) / len(measured)
    record = sum(m['record'] for m in measured) / frames_measured
    encode = sum(m['encode'] for m in measured) / frames_measured
    with open(describe_path) as f:
        describe = json.load(f)
    spans = []
    for s in describe['sections']:
        if s['kind'] == 'picture' and s.get('played', True):
            spans.append((round((s['start'] - describe['demo_start']) * fps), round((s['end'] - describe['demo_start']) * fps)))
    print('measured %d chunks, %d frames: fixed %.1f s a chunk, %.3f s recording and %.3f s encoding a frame'
          % (len(measured), frames_measured, fixed, record, encode))
    for hosts in (1, 2, 4, 8, 16):
        with tempfile.TemporaryDirectory() as scratch:
            plan = os.path.join(scratch, 'plan.sh')
            subprocess.run(['/usr/bin/python3', PLAN, describe_path, str(3 * hosts), '%g' % fps, '1920', '1080', plan, '--'],
                           check=True, capture_output=True)
            out = subprocess.run(['bash', '-c', 'source "$1"; printf "%s\\n" "${chunks[@]}"', '_', plan],
                                 capture_output=True, text=True, check=True).stdout
        free = [0.0] * hosts
        warm_total = 0
        for line in out.splitlines():
            first, last, encoded = (int(n) for n in line.split())
            warm = max([first - a for a, b in spans if a < first < b], default=0)
            warm_total += warm
            cost = fixed + warm * record + (last - first + 1) * record + encoded * encode
            slot = free.index(min(free))
            free[slot] += cost
        print('%2d hosts: %3d chunks, %5.0f s (%4.1f min); warm-ups draw %d frames in all'
              % (hosts, 3 * hosts, max(free) + join, (max(free) + join) / 60, warm_total))


if __name__ == '__main__':
    main()
