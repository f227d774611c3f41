#!/usr/bin/python3
"""Cuts a capture into chunks of frames and writes the plan that every chunk command reads.

Usage: tools/capture_plan.py [--slots N] DESCRIBE_JSON CHUNKS FPS WIDTH HEIGHT PLAN_FILE -- CODEC_ARGS...

DESCRIBE_JSON is `orvanel --describe` of the staged demo (its `frames`, `demo_start`, `demo_end`
and sections decide the cut). CHUNKS is the number of chunks wanted; fewer are made when the demo
has fewer frames or a section that keeps earlier pictures takes a chunk's place. The chunks hold
about the same estimated cost each (frame_costs); with --slots N the last N of them half as much,
so that the chunks the N slots take last end together. CODEC_ARGS are ffmpeg's output options for
the video, the same for every chunk.

PLAN_FILE is a JSON object that the chunk workers (tools/capture/capture_worker.py) read:
  fps, width, height    the recording's rate (text, as ffmpeg takes it) and size
  duration              the video's length in seconds (text), as a single-process capture makes it
  frames                frames the engine records; video_frames of them go into the video
  codec                 ffmpeg's video options, a list
  chunks                a list of [FIRST, LAST, ENCODE]: frames FIRST..LAST are recorded and the
                        first ENCODE of them encoded (the last chunk may record a frame past the
                        video's end, which a full recording writes too)
  costs                 each chunk's estimated cost, its warm-up included, in frames that draw
                        nothing
  order                 the chunks in the order they are handed out
Prints the number of chunks on standard output. Errors go to standard error with exit code 1.
"""
import json
import math
import os
import sys


def fail(message):
    print('capture: ' + message, file=sys.stderr)
    sys.exit(1)


def frame_at(seconds, demo_start, fps):
    """The first frame whose demo time is at or after `seconds`."""
    return max(0, math.ceil((seconds - demo_start) * fps - 1e-6))


def picture_spans(describe, fps):
    """Frame spans [first, end) of the played sections whose state lives in earlier pictures: a
    chunk that starts inside one draws every frame since its start before it writes one."""
    spans = []
    for section in describe.get('sections', []):
        if section.get('kind') != 'picture' or not section.get('played', True):
            continue
        first = frame_at(float(section['start']), float(describe['demo_start']), fps)
        end = frame_at(float(section['end']), float(describe['demo_start']), fps)
        if end > first + 1:
            spans.append((first, end))
    return spans


# What a frame costs to record and encode, relative to a frame that draws nothing: 1 for the frame
# itself, plus the weight of each section type that runs in it. Fitted by
# bench/bench_section_costs.py on the bundled demo at 960x720 and 25 fps; a type it does not use
# weighs DEFAULT_WEIGHT.
SECTION_WEIGHTS = {}
DEFAULT_WEIGHT = 0.2
# A frame drawn in a warm-up is drawn and read, not encoded: about this share of a recorded one.
WARM_UP_SHARE = 0.55


def frame_costs(describe, fps, frames):
    """The estimated cost of each frame of the video, by the sections that run in it."""
    costs = [1.0] * frames
    start = float(describe['demo_start'])
    for section in describe.get('sections', []):
        if not section.get('played', True) or section.get('type') == 'loading':
            continue
        weight = SECTION_WEIGHTS.get(section.get('type'), DEFAULT_WEIGHT)
        for f in range(frame_at(float(section['start']), start, fps), min(frame_at(float(section['end']), start, fps),
                                                                            frames)):
            costs[f] += weight
    return costs


def inside(frame, spans):
    return any(first < frame < end for first, end in spans)


def warm_up(frame, spans, costs, prefix):
    """The cost of the frames a chunk that starts at `frame` draws before it: those of every picture
    section it starts inside of, from that section's start."""
    return _warm_up_of(frame, spans, prefix)


def cut(costs, count, spans, tail=0):
    """Chunk boundaries (first frames, plus the frame count at the end), cut by cost: each chunk
    holds about the same estimated cost, its warm-up included, and the last `tail` chunks half as
    much, so that the chunks handed out last end together. A boundary that falls inside a picture
    section moves to the section's start when the chunk before keeps at least half its share, else
    to its end when the chunk then stays within twice its share; otherwise it stays, and the chunk
    after it pays for drawing the section from its start. The warm-ups add to the whole, so the
    shares are worked out again with them until they settle."""
    prefix = [0.0]
    for c in costs:
        prefix.append(prefix[-1] + c)
    count = max(1, min(count, len(costs)))
    tail = min(tail, count - 1)
    warm_ups = 0.0
    for _ in range(8):
        bounds = _cut_once(prefix, count, spans, tail, prefix[-1] + warm_ups)
        settled = sum(warm_up(b, spans, costs, prefix) for b in bounds[:-1])
        if abs(settled - warm_ups) < 1e-6:
            break
        warm_ups = settled
    return bounds


def _cut_once(prefix, count, spans, tail, total):
    frames = len(prefix) - 1
    share = total / (count - tail / 2.0)
    shares = [share] * (count - tail) + [share / 2] * tail
    bounds = [0]
    goal = 0.0    # the cost all chunks so far should add up to
    spent = 0.0   # what they do add up to
    for k in range(count - 1):
        first = bounds[-1]
        goal += shares[k]
        warm = _warm_up_of(first, spans, prefix)
        need = goal - spent - warm
        end = first + 1
        while end < frames and prefix[end] - prefix[first] < need:
            end += 1
        # the frame nearer the goal, the one past it or the one before
        if end - 1 > first and need - (prefix[end - 1] - prefix[first]) < prefix[end] - prefix[first] - need:
            end -= 1
        holding = [(a, b) for a, b in spans if a < end < b]
        if holding:
            a = min(h[0] for h in holding)
            b = max(h[1] for h in holding)
            if a > first and warm + prefix[a] - prefix[first] >= shares[k] / 2:
                end = a
            elif warm + prefix[b] - prefix[first] <= 2 * shares[k]:
                end = b
        if end >= frames:
            break
        spent += warm + prefix[end] - prefix[first]
        bounds.append(end)
    bounds.append(frames)
    return bounds


def _warm_up_of(frame, spans, prefix):
    starts = [first for first, end in spans if first < frame < end]
    return (prefix[frame] - prefix[min(starts)]) * WARM_UP_SHARE if starts else 0.0


def hand_out_order(chunk_costs):
    """The order chunks are handed out in: those well above the usual cost first, the costliest
    first, so that none of them is left for the end; then the others from the demo's start."""
    usual = sorted(chunk_costs)[len(chunk_costs) // 2]
    heavy = [i for i, c in enumerate(chunk_costs) if c > 1.5 * usual]
    heavy.sort(key=lambda i: -chunk_costs[i])
    return heavy + [i for i in range(len(chunk_costs)) if i not in heavy]


def main():
    args = sys.argv[1:]
    slots = 0
    if args[:1] == ['--slots'] and len(args) > 1 and args[1].isdigit():
        slots = int(args[1])
        args = args[2:]
    if len(args) < 7 or args[6] != '--':
        fail('usage: capture_plan.py [--slots N] DESCRIBE_JSON CHUNKS FPS WIDTH HEIGHT PLAN_FILE -- CODEC_ARGS...')
    sys.argv[1:] = args
    # the demo's texts may be in any encoding (a Latin-1 demo_name): only numbers are read here
    try:
        with open(sys.argv[1], 'rb') as f:
            describe = json.loads(f.read().decode('utf-8', errors='surrogateescape'))
        if not isinstance(describe, dict):
            raise ValueError('not an object')
    except (OSError, ValueError) as error:
        fail("the engine's description of the demo does not read: %s" % error)
    wanted, fps = int(sys.argv[2]), float(sys.argv[3])
    width, height, plan_file, codec = int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[8:]
    frames = describe.get('frames')
    if not isinstance(frames, int) or frames < 1:
        fail('the demo records no frame at %g frames per second' % fps)
    # as a single-process capture: the video ends at demo_end, or at the last frame if that is earlier
    span = float(describe['demo_end']) - float(describe['demo_start'])
    duration = float('%.6f' % min(frames / fps, span))
    video_frames = min(frames, math.ceil(duration * fps - 1e-9))
    costs = frame_costs(describe, fps, video_frames)
    spans = picture_spans(describe, fps)
    bounds = cut(costs, wanted, spans, slots)
    # frames past the video's end are recorded with the last chunk, as a full recording writes them
    bounds[-1] = frames
    chunks = [[first, end - 1, min(end, video_frames) - first] for first, end in zip(bounds, bounds[1:])]
    prefix = [0.0]
    for c in costs:
        prefix.append(prefix[-1] + c)
    chunk_costs = [round(prefix[min(end, video_frames)] - prefix[first] + warm_up(first, spans, costs, prefix), 1)
                   for first, end in zip(bounds, bounds[1:])]
    plan = {'fps': '%g' % fps, 'width': width, 'height': height, 'duration': '%.6f' % duration, 'frames': frames,
            'video_frames': video_frames, 'codec': codec, 'chunks': chunks, 'costs': chunk_costs,
            'order': hand_out_order(chunk_costs)}
    # whole or not at all: a resumed capture takes a plan that is there for a complete one
    partial = plan_file + '.part'
    with open(partial, 'w') as f:
        json.dump(plan, f, indent=1)
        f.write('\n')
    os.replace(partial, plan_file)
    print(len(chunks))


if __name__ == '__main__':
    main()
