#!/usr/bin/python3
"""Every example of docs/sections.md played in the bundled demo's data, and checked for what its
entry says it draws.

Each example is played twice under the same settings and companions (a picture and a moving sprite
for the effects, a camera, lights and a model for the 3D types): without it and with it, for about
a second from inside its span, recorded at 160x120. The check of its type compares the two.

Run through ctest (tests/CMakeLists.txt), which sets ORVANEL_SOURCE, ORVANEL_BINARY and
LOADING_PROBE (the test build that shows the loading screen); one test per call:
docs_examples_test.py DocsExamples.test_name.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get('ORVANEL_BINARY', os.path.join(SOURCE, 'build', 'orvanel'))
LOADING_PROBE = os.environ.get('LOADING_PROBE', os.path.join(SOURCE, 'build', 'tests', 'loading_probe'))
DEMO = os.path.join(SOURCE, 'demo')
WIDTH, HEIGHT, FPS = 160, 120, 8


def examples():
    """type name -> the example's text, the first code block of each "### `type`" entry."""
    text = open(os.path.join(SOURCE, 'docs', 'sections.md'), encoding='utf-8').read()
    found = {}
    for entry in re.finditer(r'\n### `(\w+)`[^\n]*\n(.*?)(?=\n##)', text, re.S):
        code = re.search(r'\n```\n(.*?)\n```', entry.group(2), re.S)
        if code:
            found[entry.group(1)] = code.group(1) + '\n'
    return found


def section_span(example):
    start = float(re.search(r'^start (\S+)', example, re.M).group(1))
    end = float(re.search(r'^end (\S+)', example, re.M).group(1))
    return start, end


def section(type_name, start, end, lines):
    return '[%s]\nstart %g\nend %g\n%s' % (type_name, start, end, lines)


# Companions of an example: what it works on or needs to be seen. Each takes the example's span
# (start, end) and the part of it played (first, last).
def picture_and_sprite(start, end, first, last):
    """The sky and a sprite circling the middle once a second from the first frame played: a
    picture with a bright spot that moves."""
    return (section('background', start, end, 'layer 0\nstring data/images/sky.jpg\n') +
            section('image2D', first, end, 'layer 17\nblend SRC_ALPHA ONE\nstring data/textures/flare.tga\n'
                    'spline data/splines/flare_orbit.spl 1\n'))


def camera(spline):
    return lambda start, end, *_: section('camera', start, end, 'layer 3\nspline data/splines/%s.spl\n' % spline)


def lights(start, end, *_):
    return (section('light', start, end, 'layer 4\nparam 0\nspline data/splines/light_white.spl\n'
                    'spline data/splines/light_sweep.spl\n') +
            section('light', start, end, 'layer 4\nparam 1\nspline data/splines/light_colour.spl\n'
                    'spline data/splines/light_side.spl\n'))


def knot(start, end, *_):
    return section('objectShader', start, end, 'layer 10\nparam 0\nstring data/models/\nstring knot.3ds\n'
                   'string data/layers/knot.txt\nspline data/splines/knot_spin.spl\n')


def translucent_sky(start, end, *_):
    return section('background', start, end, 'layer 1\nblend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n'
                   'string data/images/sky.jpg\n')


def together(*parts):
    return lambda *span: ''.join(part(*span) for part in parts)


def nothing(*_):
    return ''


# --- measures of the recorded frames (arrays of height x width x 3, float) -------------------------

def lit(frame, level=24):
    return np.any(frame > level, axis=2)


def changed(a, b, level=24):
    """The share of pixels whose colour differs by more than `level` in some channel."""
    return float(np.mean(np.any(np.abs(a - b) > level, axis=2)))


def detail(frame):
    """How far each pixel stands from the mean of its 3 x 3 neighbourhood: what a blur takes away."""
    grey = frame.mean(axis=2)
    padded = np.pad(grey, 1, mode='edge')
    mean = sum(padded[1 + dy:1 + dy + grey.shape[0], 1 + dx:1 + dx + grey.shape[1]]
               for dy in (-1, 0, 1) for dx in (-1, 0, 1)) / 9.0
    return float(np.abs(grey - mean).mean())


def sky(scale=1.0):
    """The sky picture as the view shows it, times `scale`."""
    picture = Image.open(os.path.join(DEMO, 'data', 'images', 'sky.jpg')).convert('RGB').resize((WIDTH, HEIGHT))
    return np.asarray(picture, dtype=np.float32) * scale


def saturation(frame):
    return float((frame.max(axis=2) - frame.min(axis=2)).mean())


class DocsExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.examples = examples()

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='orvanel-docs-')
        self.env = dict(os.environ, SDL_AUDIODRIVER='dummy')
        self.assertTrue(self.env.get('DISPLAY'), 'needs an X display: run through tools/dev/run-tests.sh')

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def stage(self, name, script):
        """A demo directory that sees the bundled demo's data and archive, with `script` as its only script."""
        directory = os.path.join(self.scratch, name)
        os.makedirs(directory)
        os.symlink(os.path.join(DEMO, 'data'), os.path.join(directory, 'data'))
        os.symlink(os.path.join(DEMO, 'data.dat'), os.path.join(directory, 'data.dat'))
        with open(os.path.join(directory, 'demo.kvs'), 'w') as f:
            f.write(script)
        return directory

    def play(self, type_name, companions=nothing, offset=0.5, length=1.0, extra='', with_example=True,
             example=None, label=None):
        """The frames of the example's span from `offset` seconds in, `length` seconds long, with the
        example (or `example` in its place) or without it; the example's own variable lines are set
        either way."""
        example = example or self.examples[type_name]
        variables, _, body = example.partition('[')
        start, end = section_span(example)
        first = start + offset
        last = min(first + length, end)
        script = ('sound 0\nrecord 1\nrecord_fps %d\ngl_width %d\ngl_height %d\ngl_panoramic 0\n'
                  'demo_start %g\ndemo_end %g\n' % (FPS, WIDTH, HEIGHT, first, last)) + extra + variables
        script += self.examples['loading'] if type_name != 'loading' else example
        script += companions(start, end, first, last)
        if with_example and type_name != 'loading':
            script += '[' + body
        label = label or ('with' if with_example else 'without')
        directory = self.stage('%s-%s' % (type_name, label), script)
        run = subprocess.run([BINARY, '--batch', directory], env=self.env, capture_output=True, text=True,
                             errors='replace', timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        warnings = [line for line in run.stderr.splitlines() if line.startswith('Warning:')]
        self.assertEqual(warnings, [], type_name)
        video = os.path.join(directory, 'video')
        names = sorted(n for n in os.listdir(video) if n.endswith('.tga'))
        self.assertGreaterEqual(len(names), 4, type_name)
        frames = [Image.open(os.path.join(video, n)).convert('RGB') for n in names]
        keep = os.environ.get('DOCS_EXAMPLES_KEEP')
        if keep:
            # the frames as PNG files, for a person to look at
            os.makedirs(keep, exist_ok=True)
            for i, frame in enumerate(frames):
                frame.save(os.path.join(keep, '%s-%s-%02d.png' % (type_name, label, i)))
        return [np.asarray(frame, dtype=np.float32) for frame in frames]

    def pair(self, type_name, companions=nothing, **options):
        without = self.play(type_name, companions, with_example=False, **options)
        with_it = self.play(type_name, companions, **options)
        self.assertEqual(len(without), len(with_it))
        return without, with_it

    def assertDraws(self, type_name, companions=nothing, share=0.005, **options):
        """The example changes a visible part of the picture in most frames and in the last (a
        turning picture may stand edge-on in one)."""
        without, with_it = self.pair(type_name, companions, **options)
        shares = [changed(a, b) for a, b in zip(with_it, without)]
        self.assertGreaterEqual(sum(x > share for x in shares), len(shares) / 2, (type_name, shares))
        self.assertGreater(shares[-1], share, (type_name, shares))
        return without, with_it

    # --- loading screen and music ------------------------------------------------------------------

    def test_loading(self):
        """The last loading screen shows the bar, full, in its colour, over the background."""
        directory = self.stage('loading', 'sound 0\ndemo_end 1\ngl_width %d\ngl_height %d\n' % (WIDTH, HEIGHT) +
                               self.examples['loading'])
        shot = os.path.join(self.scratch, 'loading.tga')
        run = subprocess.run([LOADING_PROBE, directory, shot], env=self.env, capture_output=True, text=True,
                             timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        screen = np.asarray(Image.open(shot).convert('RGB'), dtype=np.float32)
        # the bar: x 0.2 to 0.8, y 0.1 to 0.13 from the bottom, colour (1, 0.8, 0.3) at alpha 0.9
        row = HEIGHT - 1 - int(0.115 * HEIGHT)
        bar = screen[row, int(0.25 * WIDTH):int(0.75 * WIDTH)]
        self.assertTrue(np.all(bar[:, 0] > 200) and np.all(bar[:, 0] > bar[:, 2] + 80), bar[::10])
        above = screen[HEIGHT // 2]
        self.assertGreater(changed(bar[None], above[int(0.25 * WIDTH):int(0.75 * WIDTH)][None]), 0.9)

    def test_sound(self):
        """The music plays: the demo's clock follows it."""
        example = self.examples['sound']
        script = ('sound 1\ndemo_end 1.5\ngl_width 64\ngl_height 48\nsync_trace -\n' + self.examples['loading'] +
                  example)
        directory = self.stage('sound', script)
        run = subprocess.run([BINARY, '--batch', directory], env=self.env, capture_output=True, text=True,
                             timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        sources = [line.split()[5] for line in run.stderr.splitlines() if re.match(r'^\d+ [\d.]+ ', line)]
        self.assertIn('music', sources, run.stderr[-2000:])

    # --- pictures ----------------------------------------------------------------------------------

    def test_background(self):
        """The picture fills the whole view, whatever its aspect."""
        frames = self.play('background')
        for frame in frames:
            self.assertTrue(np.all(lit(frame, 0)), 'a black pixel left')
            self.assertLess(float(np.abs(frame - sky()).mean()), 12)

    def test_image(self):
        self.assertDraws('image')

    def test_image2D(self):
        self.assertDraws('image2D')

    def test_imageMatrix(self):
        self.assertDraws('imageMatrix')

    def test_imagePart(self):
        """More of the picture is revealed as the section goes on: more detail across its width."""
        frames = self.play('imagePart', length=2.0)
        self.assertGreater(detail(frames[-1]), detail(frames[0]) * 1.2)

    def test_text(self):
        """The lines in their colour, centred near the bottom of the view, and nothing else."""
        without, with_it = self.pair('text', picture_and_sprite, offset=1.0)
        for before, after in zip(without, with_it):
            rows = np.nonzero(np.any(np.abs(after - before) > 24, axis=(1, 2)))[0]
            self.assertGreater(len(rows), 0)
            # glyphs of 0.052 of the view high with their top at 0.13 from the bottom
            self.assertGreaterEqual(rows.min(), int(HEIGHT * (1 - 0.13)) - 2)
            self.assertLessEqual(rows.max(), int(HEIGHT * (1 - 0.13 + 0.052)) + 2)
            columns = np.nonzero(np.any(np.abs(after - before) > 24, axis=(0, 2)))[0]
            self.assertLess(abs((columns.min() + columns.max()) / 2 - WIDTH / 2), 4)
            # a warm white laid over the picture
            brighter = after - before
            self.assertGreater(float(brighter[..., 0].max()), 60)

    # --- colour and state effects ------------------------------------------------------------------

    def test_efxAccum(self):
        without, with_it = self.pair('efxAccum', picture_and_sprite)
        self.assertGreater(float(with_it[1].mean()), float(without[1].mean()) + 5)

    def test_efxBlackWhite(self):
        without, with_it = self.pair('efxBlackWhite', picture_and_sprite, offset=2.5)
        self.assertLess(saturation(with_it[-1]), saturation(without[-1]) * 0.6)

    def test_efxColor(self):
        """A background drawn after it with the alpha blend shows at the colour's alpha. (Without
        it, the colour is what the frames before left: the loading screen's, alpha 0.9.)"""
        frames = self.play('efxColor', translucent_sky)
        for frame in frames:
            self.assertLess(float(np.abs(frame - sky(0.6)).mean()), 6)

    def test_efxFader(self):
        without, with_it = self.pair('efxFader', picture_and_sprite, offset=2.5)
        # black at alpha 0.625 to 0.875 over the second recorded
        ratio = float(with_it[-1].mean()) / float(without[-1].mean())
        self.assertLess(ratio, 0.4)
        self.assertGreater(ratio, 0.05)

    def test_efxInverse(self):
        without, with_it = self.pair('efxInverse', picture_and_sprite, offset=0.1, length=0.38)
        for before, after in zip(without, with_it):
            self.assertLess(float(np.abs(after - (255 - before)).mean()), 6)

    def test_efxFog(self):
        """The model drawn while it is on takes on the fog's colour."""
        companions = together(camera('camera_orbit'), lights, knot)
        without, with_it = self.pair('efxFog', companions)
        fog = np.array([0.2, 0.2, 0.3]) * 255
        model = lit(without[-1])
        self.assertGreater(changed(with_it[-1], without[-1]), 0.01)
        self.assertLess(float(np.abs(with_it[-1][model] - fog).mean()), float(np.abs(without[-1][model] - fog).mean()))

    def test_efxViewport(self):
        """The layers after it are drawn into a strip: the rows above and below it stay black."""
        without, with_it = self.pair('efxViewport', picture_and_sprite, offset=0.3)
        self.assertTrue(np.all(lit(without[-1], 0)))
        self.assertFalse(np.any(lit(with_it[-1][:1], 0)), 'the top row is drawn')
        self.assertFalse(np.any(lit(with_it[-1][-1:], 0)), 'the bottom row is drawn')
        self.assertGreater(float(lit(with_it[-1][HEIGHT // 2:HEIGHT // 2 + 1], 8).mean()), 0.5)

    def test_efxMotionBlurAccum(self):
        self.assertTrails('efxMotionBlurAccum')

    def test_efxRepeat(self):
        """Inverted for a quarter of every second, then not."""
        without, with_it = self.pair('efxRepeat', picture_and_sprite, offset=0.0, length=0.9)
        inverted = [float(np.abs(a - (255 - b)).mean()) < 8 for a, b in zip(with_it, without)]
        plain = [float(np.abs(a - b).mean()) < 2 for a, b in zip(with_it, without)]
        self.assertTrue(inverted[0] and not inverted[-1], inverted)
        self.assertTrue(all(i != p for i, p in zip(inverted, plain)), (inverted, plain))

    # --- filter effects ----------------------------------------------------------------------------

    def assertTrails(self, type_name):
        """The moving sprite leaves a trail: where it was a frame before, the picture with the effect
        is brighter than without; and the picture still moves from frame to frame."""
        without, with_it = self.pair(type_name, picture_and_sprite, offset=0.5, length=1.0)
        trails = 0
        for i in range(2, len(with_it)):
            # the sprite's last place, where it does not stand before something as bright (the moon)
            left = without[i - 1].sum(axis=2) > without[i].sum(axis=2) + 150
            if left.sum() > 5:
                gain = float((with_it[i][left] - without[i][left]).mean())
                self.assertGreater(gain, 8, 'no trail in frame %d' % i)
                trails += 1
            self.assertGreater(changed(with_it[i], with_it[i - 1], 8), 0.002, 'frame %d stands still' % i)
        self.assertGreaterEqual(trails, 3)

    def test_efxMotionBlur(self):
        self.assertTrails('efxMotionBlur')

    def test_efxBoxBlur(self):
        without, with_it = self.pair('efxBoxBlur', picture_and_sprite)
        self.assertLess(detail(with_it[-1]), detail(without[-1]) * 0.6)
        self.assertLess(abs(float(with_it[-1].mean() - without[-1].mean())), 8)

    def test_efxGlow(self):
        without, with_it = self.pair('efxGlow', picture_and_sprite)
        self.assertGreater(float(with_it[-1].mean()), float(without[-1].mean()) + 3)
        self.assertTrue(np.all(with_it[-1] >= without[-1] - 12))

    def test_efxHighPassFilter(self):
        without, with_it = self.pair('efxHighPassFilter', picture_and_sprite)
        dark = lambda frame: float(np.mean(np.all(frame < 16, axis=2)))
        self.assertGreater(dark(with_it[-1]), dark(without[-1]) + 0.2)

    def test_efxRadialBlur(self):
        """A blur over the picture, not an opaque zoom: the picture stays in place under its streaks,
        where the same section without its `blend` line shows a zoomed copy alone."""
        without, with_it = self.pair('efxRadialBlur', picture_and_sprite)
        opaque_example = self.examples['efxRadialBlur'].replace('blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\n', '')
        self.assertNotEqual(opaque_example, self.examples['efxRadialBlur'])
        opaque = self.play('efxRadialBlur', picture_and_sprite, example=opaque_example, label='opaque')
        for before, after, zoomed in zip(without, with_it, opaque):
            self.assertGreater(changed(after, before), 0.02, 'no streaks')
            self.assertLess(float(np.abs(after - before).mean()), 0.7 * float(np.abs(zoomed - before).mean()))
            self.assertLess(detail(after), detail(zoomed))

    def test_efxRadialGlow(self):
        without, with_it = self.pair('efxRadialGlow', picture_and_sprite)
        self.assertGreater(float(with_it[-1].mean()), float(without[-1].mean()) + 2)
        self.assertTrue(np.all(with_it[-1] >= without[-1] - 12))

    # --- mesh warps --------------------------------------------------------------------------------

    def test_efxDeform(self):
        without, with_it = self.pair('efxDeform', picture_and_sprite, offset=1.0)
        self.assertGreater(changed(with_it[-1], without[-1]), 0.02)
        self.assertLess(float(np.abs(with_it[-1] - without[-1]).mean()), 40)

    def test_efxRenderMesh(self):
        without, with_it = self.pair('efxRenderMesh', picture_and_sprite)
        self.assertGreater(changed(with_it[-1], without[-1]), 0.02)

    def test_efxSwirl(self):
        """The middle is twisted, the frame's corners stay."""
        without, with_it = self.pair('efxSwirl', picture_and_sprite, offset=1.0)
        self.assertGreater(changed(with_it[-1], without[-1]), 0.02)
        for y, x in ((1, 1), (1, WIDTH - 2), (HEIGHT - 2, 1), (HEIGHT - 2, WIDTH - 2)):
            self.assertLess(float(np.abs(with_it[-1][y, x] - without[-1][y, x]).max()), 16)

    # --- camera, light and 3D objects --------------------------------------------------------------

    def test_camera(self):
        """The model is drawn in the camera's view, not in the identity view."""
        self.assertDraws('camera', together(lights, knot), share=0.02)

    def test_light(self):
        """The lit model is brighter where the light falls."""
        without, with_it = self.pair('light', together(camera('camera_orbit'), knot))
        self.assertGreater(float(with_it[-1].mean()), float(without[-1].mean()) + 1)

    def test_macroBox(self):
        without, with_it = self.assertDraws('macroBox', camera('camera_pullout'), share=0.1, offset=6.0)
        self.assertGreater(float(with_it[-1].mean()), float(without[-1].mean()) + 10)

    def test_objectShader(self):
        self.assertDraws('objectShader', together(camera('camera_orbit'), lights), share=0.02)

    def test_objectMorph(self):
        self.assertDraws('objectMorph', together(camera('camera_blob'), lights), share=0.02, offset=9.0)

    def test_objectMatrix(self):
        self.assertDraws('objectMatrix', together(camera('camera_tunnel'), lights), share=0.05)

    # --- particles and paths -----------------------------------------------------------------------

    def test_particleMatrix(self):
        self.assertDraws('particleMatrix', camera('camera_pullout'), offset=2.0)

    def test_particleObject(self):
        self.assertDraws('particleObject', camera('camera_orbit'), offset=4.0)

    def test_particleTex(self):
        self.assertDraws('particleTex', camera('particles_view'), offset=0.2)

    def test_pathway(self):
        self.assertDraws('pathway', camera('camera_tunnel'), offset=2.0)

    def test_ray(self):
        self.assertDraws('ray', camera('camera_drift'), share=0.002)

    def test_paintex(self):
        self.assertDraws('paintex', offset=3.0)


class EveryExampleIsPlayed(unittest.TestCase):
    def test_every_entry_has_its_test(self):
        """An entry added to the reference gets a check here."""
        missing = [name for name in examples() if not hasattr(DocsExamples, 'test_' + name)]
        self.assertEqual(missing, [])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
