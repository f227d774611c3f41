#!/usr/bin/python3
"""Predicts the wall time of a capture in chunks on 1, 2, 4, 8 and 16 hosts from chunks measured on
one machine by one worker (the NNNNN.txt files that tools/capture/capture_worker.py writes beside
its segments).

Usage: bench/capture_chunks_predict.py DESCRIBE_JSON FPS JOIN_SECONDS TIMES.txt...

DESCRIBE_JSON is `orvanel --describe` of the demo staged at the capture's rate and size. From the
measured chunks:
  - a worker's fixed cost: start + load of its first chunk (once a worker, not once a chunk);
  - the cost of a frame recorded and encoded: the plan's estimated cost of each frame
    (tools/capture/capture_plan.py's frame_costs) times one factor, fitted to the chunks' record + encode
    seconds by least squares, so that the costly stretches of the demo weigh as measured;
  - the cost of a frame drawn in a warm-up, as a share of a recorded one there: from the chunks that
    started inside a motion blur (warm-up seconds over the frames drawn).
For each number of hosts (one slot each), tools/capture/capture_plan.py cuts the demo as the capture does
(four chunks a host, the last of each host's share half as large) and the chunks are handed out
as tools/capture/capture_farm.py does: to the first worker that is free, the first chunk of the
plan's order that its engine has not passed, a worker drawing the frames of a motion blur it starts
inside of from where it stands or from the blur's start; the join follows.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, '..', 'tools', 'capture')
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, TOOLS)
import capture_plan  # noqa: E402


def read_times(path):
    with open(path) as f:
        return {k: float(v) if k != 'host' else v for k, v in (w.split('=') for w in f.read().split())}


def plan(describe_path, hosts, fps):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, 'plan.json')
        subprocess.run(['/usr/bin/python3', os.path.join(TOOLS, 'capture_plan.py'), '--slots', str(hosts),
                        describe_path, str(4 * hosts), '%g' % fps, '1920', '1080', out, '--'],
                       check=True, capture_output=True)
        with open(out) as f:
            return json.load(f)


def simulate(chunks, order, hosts, costs, spans, fixed, factor, warm_share):
    """Wall seconds of the chunks handed out to `hosts` workers, and the frames drawn in warm-ups."""
    prefix = [0.0]
    for c in costs:
        prefix.append(prefix[-1] + c * factor)
    free = [fixed] * hosts          # when each worker is next free
    position = [0] * hosts          # the frame its engine stands at
    pending = list(order)
    drawn = 0
    while pending:
        w = min(range(hosts), key=lambda i: free[i])
        usable = [i for i in pending if chunks[i][0] >= position[w]]
        if not usable:
            # only chunks it has passed are left: a new engine from the demo's start
            free[w] += fixed
            position[w] = 0
            continue
        index = usable[0]
        pending.remove(index)
        first, last, encode = chunks[index]
        starts = [a for a, b in spans if a < first < b]
        warm_from = max(min(starts), position[w]) if starts else first
        warm = (prefix[first] - prefix[warm_from]) * warm_share
        drawn += first - warm_from
        end = min(first + encode, len(costs))
        free[w] += warm + prefix[end] - prefix[first]
        position[w] = first + encode
    return max(free), drawn


def main():
    describe_path, fps, join = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    measured = [read_times(p) for p in sys.argv[4:]]
    with open(describe_path, 'rb') as f:
        describe = json.loads(f.read().decode('utf-8', 'surrogateescape'))
    frames = describe['frames']
    spans = capture_plan.picture_spans(describe, fps)
    video_frames = min(frames, round((describe['demo_end'] - describe['demo_start']) * fps))
    costs = capture_plan.frame_costs(describe, fps, video_frames)
    firsts = [m for m in measured if m['load'] > 0]
    fixed = sum(m['start'] + m['load'] for m in firsts) / len(firsts)
    # least squares: record + encode = factor x estimated cost of the chunk's frames
    estimates = [sum(costs[int(m['first']):int(m['last']) + 1]) for m in measured]
    seconds = [m['record'] + m['encode'] for m in measured]
    factor = sum(e * s for e, s in zip(estimates, seconds)) / sum(e * e for e in estimates)
    warm_share, warm_frames = [], 0
    for m in measured:
        starts = [a for a, b in spans if a < m['first'] < b]
        if starts and m['warmup'] > 5:
            first = int(m['first'])
            drawn_from = max(min(starts), previous_end(measured, m))
            per_frame = m['warmup'] / (first - drawn_from)
            warm_share.append(per_frame / (factor * sum(costs[drawn_from:first]) / (first - drawn_from)))
            warm_frames += first - drawn_from
    warm = sum(warm_share) / len(warm_share) if warm_share else capture_plan.WARM_UP_SHARE
    fitted = [factor * e for e in estimates]
    error = sum(abs(f - s) for f, s in zip(fitted, seconds)) / sum(seconds)
    print('measured %d chunks, %d frames: a worker starts and loads in %.1f s; a frame of estimated cost 1 '
          'records and encodes in %.3f s (the chunks fitted within %.0f %% of their seconds); a frame drawn in a '
          'warm-up costs %.2f of a recorded one (%d frames)'
          % (len(measured), sum(m['last'] - m['first'] + 1 for m in measured), fixed, factor, error * 100, warm,
             warm_frames))
    one = None
    for hosts in (1, 2, 4, 8, 16):
        p = plan(describe_path, hosts, fps)
        wall, drawn = simulate(p['chunks'], p['order'], hosts, costs, spans, fixed, factor, warm)
        wall += join
        one = one or wall
        print('%2d hosts: %3d chunks, %6.0f s (%5.1f min), %5.2f times one host (%.2f N); warm-ups draw %d frames'
              % (hosts, len(p['chunks']), wall, wall / 60, one / wall, one / wall / hosts, drawn))


def previous_end(measured, chunk):
    """Where the engine stood before a measured chunk: after the measured chunk before it."""
    before = [m for m in measured if m['last'] < chunk['first']]
    return int(max(m['last'] for m in before)) + 1 if before else 0


if __name__ == '__main__':
    main()
