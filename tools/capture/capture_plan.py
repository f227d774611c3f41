#!/usr/bin/python3
"""Cuts a capture into chunks of frames and writes the plan that every chunk command reads.

Usage: tools/capture/capture_plan.py [--slots N] DESCRIBE_JSON CHUNKS FPS WIDTH HEIGHT PLAN_FILE -- CODEC_ARGS...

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
    chunk that starts inside one draws every frame since its start before it writes one. The frame
    that lands on the section's end counts as inside: the recording adds its steps up in floats, so
    that frame's time may fall a hair short of the end, and the section still runs in it."""
    spans = []
    for section in describe.get('sections', []):
        if section.get('kind') != 'picture' or not section.get('played', True):
            continue
        first = frame_at(float(section['start']), float(describe['demo_start']), fps)
        end = frame_at(float(section['end']), float(describe['demo_start']), fps) + 1
        if end > first + 2:
            spans.append((first, end))
    return spans


# What a frame costs to draw, relative to the bundled demo's mean frame: FRAME_COST for the frame
# itself, plus the weight of each section type that runs in it. Fitted by
# bench/bench_section_costs.py to the bundled demo's frame times at 960x720 and 25 fps (the
# filters' passes over the whole frame weigh most); a type that demo does not use weighs
# DEFAULT_WEIGHT, the median of the others.
FRAME_COST = 0.208
SECTION_WEIGHTS = {
    'efxAccum': 1.942, 'efxBlackWhite': 0.459, 'efxBoxBlur': 1.223, 'efxColor': 0.0, 'efxDeform': 0.0,
    'efxFog': 0.069, 'efxGlow': 1.158, 'efxHighPassFilter': 0.065, 'efxMotionBlur': 0.465,
    'efxMotionBlurAccum': 0.561, 'efxRadialBlur': 0.012, 'efxRadialGlow': 0.931, 'efxRenderMesh': 0.145,
    'efxRepeat': 0.132, 'efxSwirl': 0.065, 'imageMatrix': 0.0, 'macroBox': 0.039, 'objectShader': 0.017,
    'paintex': 0.113, 'particleMatrix': 0.0, 'particleObject': 0.210, 'particleTex': 0.120, 'pathway': 0.027,
    'ray': 0.030,
    # in every frame of that demo: their cost is in FRAME_COST
    'background': 0.0, 'camera': 0.0, 'sound': 0.0,
}
DEFAULT_WEIGHT = 0.12
# A frame drawn in a warm-up is drawn, not read back nor encoded: this share of a recorded one as
# the weights above estimate it, measured at 1920x1080 and 60 fps (bench/capture_chunks_predict.py
# prints it).
WARM_UP_SHARE = 0.65


def frame_costs(describe, fps, frames):
    """The estimated cost of each frame of the video, by the sections that run in it."""
    costs = [FRAME_COST] * frames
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


def cut(costs, count, spans, tail=0, slots=0):
    """Chunk boundaries (first frames, plus the frame count at the end), cut by estimated cost.

    A chunk that starts inside a section that keeps earlier pictures draws the section from its
    start, so no boundary falls inside one that fits into a chunk: such a boundary moves to its
    nearer edge. A longer one is cut into pieces, each holding, with its warm-up, no more than a
    bound, so the pieces shrink as their warm-ups grow: the bound with which the capture would end
    soonest, the larger of the slots' share of all the work (warm-ups included) and the costliest
    piece.
    Between those, the frames are cut into chunks of about the same cost, `count` chunks in all,
    the last `tail` of them half as large, so that the chunks handed out last end together.
    `slots` (`tail`, else a quarter of `count`) is how many record at once."""
    prefix = [0.0]
    for c in costs:
        prefix.append(prefix[-1] + c)
    frames = len(costs)
    count = max(1, min(count, frames))
    tail = min(tail, count - 1)
    slots = slots or tail or max(1, count // 4)
    share = prefix[-1] / (count - tail / 2.0)
    long_spans = [(a, b) for a, b in _merged(spans) if prefix[b] - prefix[a] > share]
    # the bound on a piece that makes the capture end soonest: the slots' share of all the work,
    # warm-ups included, or the costliest piece, whichever is larger
    best = None
    bound = max(share, prefix[-1] / slots)
    while True:
        pieces = [_split_span(prefix, spans, a, b, bound) for a, b in long_spans]
        costs_of = [_warm_up_of(p[i], spans, prefix) + prefix[p[i + 1]] - prefix[p[i]]
                    for p in pieces for i in range(len(p) - 1)]
        extra = sum(_warm_up_of(first, spans, prefix) for p in pieces for first in p[:-1])
        ends = max([(prefix[-1] + extra) / slots] + costs_of)
        if best is None or ends < best[0]:
            best = (ends, pieces)
        if not long_spans or all(len(p) == 2 for p in pieces):
            break
        bound *= 1.1
    pieces = best[1]
    bounds = [0]
    region = 0
    for (a, b), span_bounds in zip(long_spans, pieces):
        bounds += _split_region(prefix, spans, region, a, share, 0)[1:]
        bounds += span_bounds[1:]
        region = b
    bounds += _split_region(prefix, spans, region, frames, share, tail)[1:]
    return bounds


def _merged(spans):
    merged = []
    for a, b in sorted(spans):
        if merged and a < merged[-1][1]:
            merged[-1] = (merged[-1][0], max(b, merged[-1][1]))
        else:
            merged.append((a, b))
    return merged


def _split_span(prefix, spans, first, end, bound):
    """Pieces of a long picture section [first, end): each as far as the bound allows, its warm-up
    counted, at least a fifth of the bound's worth of frames."""
    bounds = [first]
    while bounds[-1] < end:
        start = bounds[-1]
        warm = _warm_up_of(start, spans, prefix)
        stop = start + 1
        while stop < end and warm + prefix[stop + 1] - prefix[start] <= max(bound, warm + bound / 5):
            stop += 1
        bounds.append(stop)
    return bounds


def _split_region(prefix, spans, first, end, share, tail):
    """[first, end) in chunks of about `share` each, the last `tail` of half that; a boundary inside
    a picture section moves to its nearer edge."""
    if end <= first:
        return [first]
    cost = prefix[end] - prefix[first]
    tail = min(tail, max(0, round(cost / share * 2) - 1))
    head = max(0, round(cost / share - tail / 2))
    if head + tail == 0:
        head = 1
    unit = cost / (head + tail / 2)
    targets, goal = [], prefix[first]
    for size in [unit] * head + [unit / 2] * tail:
        goal += size
        targets.append(goal)
    targets.pop()  # the last chunk ends at `end`
    bounds = [first]
    for target in targets:
        frame = _frame_near(prefix, target, bounds[-1] + 1, end - 1)
        holding = [(a, b) for a, b in spans if a < frame < b]
        if holding:
            a, b = min(h[0] for h in holding), max(h[1] for h in holding)
            frame = a if (frame - a <= b - frame and a > bounds[-1]) or b >= end else b
        if bounds[-1] < frame < end:
            bounds.append(frame)
    bounds.append(end)
    return bounds


def _frame_near(prefix, target, low, high):
    """The frame in [low, high] whose cost so far is nearest `target`."""
    lo, hi = low, high
    while lo < hi:
        mid = (lo + hi) // 2
        if prefix[mid] < target:
            lo = mid + 1
        else:
            hi = mid
    if lo > low and target - prefix[lo - 1] < prefix[lo] - target:
        lo -= 1
    return max(low, min(lo, high))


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
    bounds = cut(costs, wanted, spans, slots, slots)
    # frames past the video's end are recorded with the last chunk, as a full recording writes them
    bounds[-1] = frames
    chunks = [[first, end - 1, min(end, video_frames) - first] for first, end in zip(bounds, bounds[1:])]
    prefix = [0.0]
    for c in costs:
        prefix.append(prefix[-1] + c)
    chunk_costs = [round(prefix[min(end, video_frames)] - prefix[first] + warm_up(first, spans, costs, prefix), 2)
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
