#!/usr/bin/python3
"""Cuts a capture into chunks of frames and writes the plan that every chunk command reads.

Usage: tools/capture_plan.py DESCRIBE_JSON CHUNKS FPS WIDTH HEIGHT PLAN_FILE -- CODEC_ARGS...

DESCRIBE_JSON is `orvanel --describe` of the staged demo (its `frames`, `demo_start`, `demo_end`
and sections decide the cut). CHUNKS is the number of chunks wanted; fewer are made when the demo
has fewer frames. CODEC_ARGS are ffmpeg's output options for the video, the same for every chunk.

PLAN_FILE is a JSON object that the chunk workers (tools/capture/capture_worker.py) read:
  fps, width, height    the recording's rate (text, as ffmpeg takes it) and size
  duration              the video's length in seconds (text), as a single-process capture makes it
  frames                frames the engine records; video_frames of them go into the video
  codec                 ffmpeg's video options, a list
  chunks                a list of [FIRST, LAST, ENCODE]: frames FIRST..LAST are recorded and the
                        first ENCODE of them encoded (the last chunk may record a frame past the
                        video's end, which a full recording writes too)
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


def inside(frame, spans):
    return any(first < frame < end for first, end in spans)


def cut(frames, count, spans):
    """Chunk boundaries (first frames, plus `frames` at the end). A boundary inside a picture
    section moves to that section's start or end where both neighbouring chunks stay within a
    fifth of the planned length; otherwise it stays and that chunk pays for a longer warm-up."""
    planned = frames / count
    bounds = [round(i * planned) for i in range(count + 1)]
    slack = planned / 5
    for i in range(1, count):
        b = bounds[i]
        if not inside(b, spans):
            continue
        candidates = sorted({edge for first, end in spans if first < b < end for edge in (first, end)},
                            key=lambda edge: abs(edge - b))
        for edge in candidates:
            fits = (abs(edge - bounds[i - 1] - planned) <= slack and abs(bounds[i + 1] - edge - planned) <= slack
                    and bounds[i - 1] < edge < bounds[i + 1])
            if fits and not inside(edge, spans):
                bounds[i] = edge
                break
    return bounds


def main():
    if len(sys.argv) < 8 or sys.argv[7] != '--':
        fail('usage: capture_plan.py DESCRIBE_JSON CHUNKS FPS WIDTH HEIGHT PLAN_FILE -- CODEC_ARGS...')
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
    count = max(1, min(wanted, video_frames))
    bounds = cut(video_frames, count, picture_spans(describe, fps))
    # frames past the video's end are recorded with the last chunk, as a full recording writes them
    bounds[-1] = frames
    chunks = [[first, end - 1, min(end, video_frames) - first] for first, end in zip(bounds, bounds[1:])]
    plan = {'fps': '%g' % fps, 'width': width, 'height': height, 'duration': '%.6f' % duration, 'frames': frames,
            'video_frames': video_frames, 'codec': codec, 'chunks': chunks}
    # whole or not at all: a resumed capture takes a plan that is there for a complete one
    partial = plan_file + '.part'
    with open(partial, 'w') as f:
        json.dump(plan, f, indent=1)
        f.write('\n')
    os.replace(partial, plan_file)
    print(len(chunks))


if __name__ == '__main__':
    main()
