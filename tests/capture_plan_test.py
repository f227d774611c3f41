#!/usr/bin/python3
"""How tools/capture_plan.py cuts a capture into chunks, on small descriptions of demos.

Run through ctest: capture_plan_test.py CapturePlan.test_name.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLAN = os.path.join(SOURCE, 'tools', 'capture_plan.py')


def describe(frames, fps, demo_end, sections=()):
    """The part of `orvanel --describe` the planner reads."""
    return {'frames': frames, 'demo_start': 0, 'demo_end': demo_end, 'record_fps': fps,
            'sections': [{'type': t, 'kind': kind, 'start': start, 'end': end, 'played': played}
                         for t, kind, start, end, played in sections]}


class CapturePlan(unittest.TestCase):
    def plan(self, description, chunks, fps):
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, 'describe.json')
            with open(source, 'w') as f:
                json.dump(description, f)
            plan = os.path.join(scratch, 'plan.sh')
            run = subprocess.run(['/usr/bin/python3', PLAN, source, str(chunks), str(fps), '160', '120', plan, '--',
                                  '-c:v', 'libx264', '-vf', 'scale=trunc(iw/2)*2:trunc(ih/2)*2'],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(plan) as f:
                read = json.load(f)
        self.assertEqual(int(run.stdout), len(read['chunks']))
        return read['video_frames'], read['duration'], ' '.join(read['codec']), [tuple(c) for c in read['chunks']]

    def test_boundaries(self):
        """Chunks as (first, last, frames encoded). 5 fps, 60 s: 300 frames, 50 a chunk."""
        even = [(0, 49, 50), (50, 99, 50), (100, 149, 50), (150, 199, 50), (200, 249, 50), (250, 299, 50)]
        cases = [
            ('no section keeps pictures', [], even),
            ('only numbers kept: no move', [('particleObject', 'memory', 48, 54, True)], even),
            ('a motion blur from 48 s to 54 s: 250 moves to its start',
             [('efxMotionBlur', 'picture', 48, 54, True)],
             even[:4] + [(200, 239, 40), (240, 299, 60)]),
            ('nearer its end: 250 moves past it',
             [('efxMotionBlurAccum', 'picture', 45, 52, True)],
             even[:4] + [(200, 259, 60), (260, 299, 40)]),
            ('both edges a fifth too far: stays',
             [('efxMotionBlur', 'picture', 40, 58, True)], even),
            ('not played: ignored', [('efxMotionBlur', 'picture', 48, 54, False)], even),
            ('one frame long: nothing to warm up', [('efxMotionBlur', 'picture', 49.9, 50.1, True)], even),
        ]
        for name, sections, expected in cases:
            with self.subTest(name):
                video_frames, duration, _, chunks = self.plan(describe(300, 5, 60, sections), 6, 5)
                self.assertEqual((video_frames, duration), (300, '60.000000'))
                self.assertEqual(chunks, expected)

    def test_the_last_frame_at_demo_end_is_recorded_not_encoded(self):
        # 601 frames at 10 fps end on demo_end itself; a single-process video stops before that frame
        video_frames, duration, codec, chunks = self.plan(describe(601, 10, 60), 4, 10)
        self.assertEqual((video_frames, duration), (600, '60.000000'))
        self.assertEqual(chunks, [(0, 149, 150), (150, 299, 150), (300, 449, 150), (450, 600, 150)])
        self.assertEqual(codec, '-c:v libx264 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2')

    def test_a_short_demo_gets_no_more_chunks_than_frames(self):
        # 2 s at 1 fps: frames at 0, 1 and 2 s; two go into the video
        video_frames, _, _, chunks = self.plan(describe(3, 1, 2), 12, 1)
        self.assertEqual(video_frames, 2)
        self.assertEqual(chunks, [(0, 0, 1), (1, 2, 1)])

    def test_a_demo_without_frames_is_refused(self):
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, 'describe.json')
            with open(source, 'w') as f:
                json.dump(describe(None, 25, 0), f)
            run = subprocess.run(['/usr/bin/python3', PLAN, source, '4', '25', '160', '120', os.path.join(scratch, 'p'), '--'],
                                 capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn('capture: the demo records no frame', run.stderr)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
