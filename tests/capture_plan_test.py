#!/usr/bin/python3
"""How tools/capture/capture_plan.py cuts a capture into chunks, on small descriptions of demos.

Run through ctest: capture_plan_test.py CapturePlan.test_name.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLAN = os.path.join(SOURCE, 'tools', 'capture', 'capture_plan.py')
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(PLAN))
import capture_plan  # noqa: E402  the weights the plan is made with


def weight(section_type):
    return capture_plan.SECTION_WEIGHTS.get(section_type, capture_plan.DEFAULT_WEIGHT)


def describe(frames, fps, demo_end, sections=()):
    """The part of `orvanel --describe` the planner reads."""
    return {'frames': frames, 'demo_start': 0, 'demo_end': demo_end, 'record_fps': fps,
            'sections': [{'type': t, 'kind': kind, 'start': start, 'end': end, 'played': played}
                         for t, kind, start, end, played in sections]}


class CapturePlan(unittest.TestCase):
    def plan(self, description, chunks, fps, slots=0, raw=None):
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, 'describe.json')
            with open(source, 'wb') as f:
                f.write(raw if raw is not None else json.dumps(description).encode())
            plan = os.path.join(scratch, 'plan.json')
            run = subprocess.run(['/usr/bin/python3', PLAN, '--slots', str(slots), source, str(chunks), str(fps), '160',
                                  '120', plan, '--', '-c:v', 'libx264', '-vf', 'scale=trunc(iw/2)*2:trunc(ih/2)*2'],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(plan) as f:
                read = json.load(f)
        self.assertEqual(int(run.stdout), len(read['chunks']))
        self.read = read
        return read['video_frames'], read['duration'], ' '.join(read['codec']), [tuple(c) for c in read['chunks']]

    def test_an_even_demo_is_cut_evenly_and_the_last_chunks_smaller(self):
        """Chunks as (first, last, frames encoded). 5 fps, 60 s: 300 frames."""
        for slots, expected in (
                (0, [(0, 49, 50), (50, 99, 50), (100, 149, 50), (150, 199, 50), (200, 249, 50), (250, 299, 50)]),
                # the two chunks the two slots take last hold half as much
                (2, [(0, 59, 60), (60, 119, 60), (120, 179, 60), (180, 239, 60), (240, 269, 30), (270, 299, 30)])):
            with self.subTest(slots=slots):
                video_frames, duration, _, chunks = self.plan(describe(300, 5, 60), 6, 5, slots)
                self.assertEqual((video_frames, duration), (300, '60.000000'))
                self.assertEqual(chunks, expected)
                self.assertEqual(self.read['order'], list(range(6)))

    def test_chunks_hold_about_the_same_cost(self):
        # twenty sections from 20 s to 30 s (frames 100 to 149) make those frames costlier
        sections = [('image', 'none', 20, 30, True)] * 20
        _, _, _, chunks = self.plan(describe(300, 5, 60, sections), 6, 5)
        costs = [capture_plan.FRAME_COST + (20 * weight('image') if 100 <= f < 150 else 0.0) for f in range(300)]
        share = sum(costs) / 6
        self.assertEqual(len(chunks), 6)
        for (first, last, _), planned in zip(chunks, self.read['costs']):
            cost = sum(costs[first:last + 1])
            self.assertAlmostEqual(planned, cost, places=0)
            # each ends on the frame that reaches its share: at most one frame over it
            self.assertLess(abs(cost - share), max(costs) + 1e-6, chunks)
        # the costly stretch is cut shorter
        during = [c for c in chunks if c[0] <= 120 <= c[1]][0]
        self.assertLess(during[1] - during[0] + 1, 300 / 6)

    def test_picture_sections_keep_their_chunks_whole_where_they_can(self):
        """A boundary inside a section that keeps earlier pictures moves to its edge, unless the
        section is more than a slot records in the whole capture: then the chunks inside pay for
        drawing it from its start, and the plan counts that in their cost."""
        blur = weight('efxMotionBlur')
        cases = [
            ('a motion blur of 6 s (frames 240 to 269)', [('efxMotionBlur', 'picture', 48, 54, True)], (240, 270)),
            ('nearer its end', [('efxMotionBlurAccum', 'picture', 45, 52, True)], (225, 260)),
            ('one frame long: nothing to warm up', [('efxMotionBlur', 'picture', 49.9, 50.1, True)], None),
            ('not played: ignored', [('efxMotionBlur', 'picture', 48, 54, False)], None),
        ]
        for name, sections, span in cases:
            with self.subTest(name):
                _, _, _, chunks = self.plan(describe(300, 5, 60, sections), 6, 5)
                self.assertEqual(chunks[-1][1], 299)
                if span:
                    inside = [c for c in chunks if span[0] < c[0] < span[1]]
                    self.assertEqual(inside, [], 'a chunk starts inside the section')
        # frames 50 to 249, on three slots: more than a slot records in the whole capture, so it is cut
        _, _, _, chunks = self.plan(describe(300, 5, 60, [('efxMotionBlur', 'picture', 10, 50, True)]), 6, 5, 3)
        inside = [c for c in chunks if 50 < c[0] < 250]
        self.assertTrue(inside, chunks)
        for (first, last, _), planned in zip(chunks, self.read['costs']):
            frames = sum(capture_plan.FRAME_COST + (blur if 50 <= f < 250 else 0.0) for f in range(first, last + 1))
            warm = sum(capture_plan.FRAME_COST + blur for f in range(50, first)) * capture_plan.WARM_UP_SHARE if 50 < first < 250 else 0.0
            self.assertAlmostEqual(planned, frames + warm, places=0)
        # no chunk holds the section whole, nor what the others left
        share = sum(self.read['costs']) / len(chunks)
        self.assertLess(max(self.read['costs']), 2.5 * share, chunks)
        self.assertLess(chunks[-1][1] - chunks[-1][0] + 1, 150, 'the last chunk took what the others left')

    def test_a_chunk_far_above_the_others_is_handed_out_first(self):
        # a motion blur of 12 s that stays whole is well above the usual chunk
        _, _, _, chunks = self.plan(describe(300, 5, 60, [('efxMotionBlur', 'picture', 20, 32, True)]), 8, 5)
        # the frame on its end counts in: the recording's float steps may leave it inside
        whole = [i for i, c in enumerate(chunks) if c[0] == 100 and c[1] == 160]
        self.assertEqual(len(whole), 1, chunks)
        self.assertEqual(self.read['order'][0], whole[0])
        self.assertEqual(sorted(self.read['order']), list(range(len(chunks))))

    def test_a_description_with_texts_in_any_encoding_is_read(self):
        # a Latin-1 demo_name reaches the description as it is, no UTF-8
        raw = json.dumps(describe(300, 5, 60)).encode()[:-1] + b', "config": {"demo_name": "Orvanel \xe9t\xe9"}}'
        _, _, _, chunks = self.plan(None, 6, 5, raw=raw)
        self.assertEqual(len(chunks), 6)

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
            with open(source, 'w') as f:
                f.write('{"frames": ')
            run = subprocess.run(['/usr/bin/python3', PLAN, source, '4', '25', '160', '120', os.path.join(scratch, 'p'), '--'],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertRegex(run.stderr, r"^capture: the engine's description of the demo does not read: ")
            self.assertNotIn('Traceback', run.stderr)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
