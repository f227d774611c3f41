#!/usr/bin/python3
"""End-to-end checks of the bundled demo and of the play and capture tools a new user runs.

Run through ctest (tests/CMakeLists.txt), which sets:
  ORVANEL_SOURCE     the repository
  ORVANEL_BINARY     the engine built in this tree
  ORVANEL_ARTIFACTS  where sampled frames are left as PNG files for people to look at
and runs one test per call: sample_demo_test.py SampleDemo.test_name. The engine runs on the X
display in DISPLAY (the suite's Xvfb) unless a test says otherwise.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np
from PIL import Image

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get('ORVANEL_BINARY', os.path.join(SOURCE, 'build', 'orvanel'))
ARTIFACTS = os.environ.get('ORVANEL_ARTIFACTS', os.path.join(SOURCE, 'build', 'sample-demo'))
DEMO = os.path.join(SOURCE, 'demo')
DEMO_LENGTH = 60.0


def demo_setting(name):
    """A setting of the bundled demo as the engine reads it (`--describe`)."""
    global DEMO_CONFIG
    if DEMO_CONFIG is None:
        run = subprocess.run([BINARY, '--describe', DEMO], capture_output=True, check=True, timeout=300)
        DEMO_CONFIG = json.loads(run.stdout)['config']
    return DEMO_CONFIG[name]


DEMO_CONFIG = None


def warnings_in(text):
    return [line for line in text.splitlines() if line.startswith('Warning:')]


def luminance(picture):
    rgb = np.asarray(picture.convert('RGB'), dtype=np.float32)
    return rgb @ np.array([0.299, 0.587, 0.114], dtype=np.float32)


# --- reading the engine font's glyphs back from a screenshot -----------------------------------

# The characters of the font's first six rows of cells, in cell order (the engine's character set);
# the second '-' and the second space are never drawn, so they are left out here.
FONT_CELLS = (' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^'
              '\0`abcdefghijklmnopqrstuvwxyz{|}~')


def glyph_masks():
    """Cell character -> boolean 16 x 16 mask of the texels the glyph covers fully."""
    font = np.asarray(Image.open(os.path.join(DEMO, 'data', 'fonts', 'font.tga')).convert('RGBA'))
    cell = font.shape[1] // 16
    masks = {}
    for index, character in enumerate(FONT_CELLS):
        if character == '\0':
            continue
        row, column = divmod(index, 16)
        alpha = font[row * cell:(row + 1) * cell, column * cell:(column + 1) * cell, 3]
        masks[character] = alpha >= 250
    return masks, cell


def read_text_line(shot, line, masks, cell, length):
    """The text drawn on one line of the overlay: the font is drawn added to the picture, so where a
    glyph covers a texel fully the pixel is white. Each position takes the glyph with the most such
    texels among those whose texels are all white there (a space when none is)."""
    white = np.all(shot >= 245, axis=2)
    text = ''
    for k in range(length):
        patch = white[line * cell:(line + 1) * cell, k * cell:(k + 1) * cell]
        best, best_count = ' ', 0
        for character, mask in masks.items():
            count = int(mask.sum())
            if count > best_count and np.all(patch[mask]):
                best, best_count = character, count
        text += best
    return text.rstrip()


class SampleDemo(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='orvanel-sample-')

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def copy_demo(self):
        copy = os.path.join(self.scratch, 'demo')
        shutil.copytree(DEMO, copy, ignore=shutil.ignore_patterns('video', 'screen*.tga'))
        return copy

    def engine_environment(self):
        env = dict(os.environ)
        env['SDL_AUDIODRIVER'] = 'dummy'
        self.assertTrue(env.get('DISPLAY'), 'needs an X display: run through tools/dev/run-tests.sh')
        return env

    def test_plays_to_its_end_without_warning(self):
        self.assertEqual(float(demo_setting('demo_end')), DEMO_LENGTH)
        began = time.monotonic()
        run = subprocess.run([BINARY, '--batch', DEMO], env=self.engine_environment(),
                             capture_output=True, text=True, errors='replace', timeout=600)
        took = time.monotonic() - began
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertEqual(warnings_in(run.stderr), [])
        # the clock is real time: a demo that ended early did not play
        self.assertGreaterEqual(took, DEMO_LENGTH)

    def test_screenshot_shows_the_timing_panel(self):
        copy = self.copy_demo()
        # debug, timing and demo_start are not set by the demo, so a second script may set them;
        # from 33 s on the top left of the picture is a dark star field for a while, where the
        # added white text stands out (over the bright logo of the intro it would not)
        with open(os.path.join(copy, 'look.kvs'), 'w') as f:
            f.write('debug 1\ntiming 1\ndemo_start 33\n')
        shot_path = os.path.join(copy, 'screen00.tga')
        logs = os.path.join(self.scratch, 'out')
        with open(logs, 'w') as out:
            engine = subprocess.Popen([BINARY, '--batch', copy], env=self.engine_environment(),
                                      stdout=out, stderr=subprocess.DEVNULL)
            try:
                self.drive_screenshot(engine, logs, shot_path)
            finally:
                if engine.poll() is None:
                    subprocess.run(['xdotool', 'search', '--name', '^%s$' % re.escape(demo_setting('demo_name')),
                                    'key', 'Escape'], capture_output=True)
                try:
                    code = engine.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    engine.kill()
                    code = engine.wait()
        self.assertEqual(code, 0)
        shot = Image.open(shot_path)
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot.save(os.path.join(ARTIFACTS, 'screenshot-timing-panel.png'))
        pixels = np.asarray(shot.convert('RGB'))
        self.assertEqual(pixels.shape, (480, 640, 3))
        masks, cell = glyph_masks()
        self.assertEqual(cell, 16)
        lines = [read_text_line(pixels, line, masks, cell, 30) for line in range(5)]
        patterns = [r'fps \d+', r'\d+ - 3\d\.\d/60\.0', r'sound \d+\.\d% chan \d+', r'texmem \d+\.\d\dM', r'play']
        for text, pattern in zip(lines, patterns):
            self.assertRegex(text, '^' + pattern + '$', 'panel read as %r' % lines)
        # the panel is over the demo's picture, not over a black window
        self.assertGreater(float(np.percentile(luminance(shot), 99)), 30)

    def drive_screenshot(self, engine, logs, shot_path):
        """Waits for the main loop and a moment of the demo, then presses S until the screenshot
        is written: a key sent in the first moments of a window may be lost."""
        deadline = time.monotonic() + 180
        while True:
            with open(logs, errors='replace') as f:
                if 'main demo loop!' in f.read():
                    break
            self.assertIsNone(engine.poll(), 'the engine stopped before its main loop')
            self.assertLess(time.monotonic(), deadline, 'no main loop')
            time.sleep(0.1)
        time.sleep(0.5)
        name = '^%s$' % re.escape(demo_setting('demo_name'))
        while not os.path.exists(shot_path):
            self.assertLess(time.monotonic(), deadline, 'no screenshot')
            subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', name, 'key', 's'],
                           capture_output=True)
            time.sleep(0.5)
        time.sleep(0.5)  # the file is complete once the next frame is drawn

    def test_capture_makes_a_video_with_the_music(self):
        copy = self.copy_demo()
        scripts_before = self.scripts(copy)
        video = os.path.join(self.scratch, 'capture.mp4')
        # the default size for a 4:3 demo: larger than the demo's own 640 x 480 and higher than the
        # default render targets, which the filter effects copy the window into
        fps, width, height = 2, 960, 720
        run = subprocess.run([os.path.join(SOURCE, 'tools', 'capture.sh'), '--binary', BINARY, '--fps', str(fps),
                              '--keep-frames', '--out', video, copy],
                             capture_output=True, text=True, errors='replace', timeout=1200)
        self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-3000:])
        self.assertEqual(warnings_in(run.stderr), [])
        self.assertEqual(self.scripts(copy), scripts_before, 'capture changed the demo')

        frames = sorted(os.listdir(os.path.join(copy, 'video')))
        frames = [f for f in frames if re.fullmatch(r'\d{8}\.tga', f)]
        self.assertEqual(frames[0], '00000000.tga')
        self.assertEqual(len(frames), int(DEMO_LENGTH * fps) + 1)  # 0 s to 60 s, both ends drawn
        self.check_sampled_frames(os.path.join(copy, 'video'), fps, width, height)

        probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_format', '-of', 'json',
                                           video], capture_output=True, text=True, check=True).stdout)
        streams = {s['codec_type']: s for s in probe['streams']}
        self.assertEqual(set(streams), {'video', 'audio'})
        self.assertEqual((streams['video']['width'], streams['video']['height']), (width, height))
        self.assertEqual(streams['video']['r_frame_rate'], '%d/1' % fps)
        self.assertAlmostEqual(float(probe['format']['duration']), DEMO_LENGTH, delta=0.05)
        self.assertAlmostEqual(float(streams['video']['duration']), DEMO_LENGTH, delta=0.05)
        self.assertAlmostEqual(float(streams['audio']['duration']), DEMO_LENGTH, delta=0.05)
        self.check_sound_track(video, os.path.join(DEMO, 'data', 'music', 'tune.ogg'))
        self.check_video_pictures(video, os.path.join(copy, 'video'), fps, width, height)

    def test_frames_identical_through_both_render_paths(self):
        """Off screen (a framebuffer object, drawn in the window's row order) and on the window, the
        demo records the very same frames, byte for byte: at two sizes, one of them letterboxed, so
        that the mirrored viewports, the copies for the effects, the move to the window for the
        accumulation buffer and the read for the recording all meet rows that are not the whole
        window."""
        for fps, width, height, panoramic in ((5, 160, 120, 0), (2, 320, 240, 1)):
            frames = {}
            for path, setting, report in (
                    ('offscreen', 'gl_fbo 1', 'render targets: a framebuffer object, copied for the effects'),
                    ('window', 'gl_fbo 0', 'render targets: the window, copied for the effects (gl_fbo 0)')):
                work = os.path.join(self.scratch, '%s-%d' % (path, width))
                subprocess.run(['/usr/bin/python3', os.path.join(SOURCE, 'tools', 'capture', 'capture_stage.py'),
                                '--binary', BINARY, DEMO, work,
                                str(fps), str(width), str(height)], capture_output=True, check=True)
                # read after every script of the demo, which sets neither
                with open(os.path.join(work, 'zz-path.kvs'), 'w') as f:
                    f.write('%s\ngl_info 1\ngl_panoramic %d\n' % (setting, panoramic))
                run = subprocess.run([BINARY, '--batch', work], env=self.engine_environment(),
                                     capture_output=True, text=True, errors='replace', timeout=1200)
                self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                self.assertEqual(warnings_in(run.stderr), [])
                self.assertIn(report + '\n', run.stdout)
                video = os.path.join(work, 'video')
                names = sorted(f for f in os.listdir(video) if re.fullmatch(r'\d{8}\.tga', f))
                self.assertGreaterEqual(len(names), int(DEMO_LENGTH * fps))
                frames[path] = {name: open(os.path.join(video, name), 'rb').read() for name in names}
            self.assertEqual(sorted(frames['offscreen']), sorted(frames['window']))
            different = [name for name in frames['window'] if frames['offscreen'][name] != frames['window'][name]]
            self.assertEqual(different, [], 'frames at %dx%d differ between the paths' % (width, height))

    def test_capture_through_a_pipe_makes_the_same_video(self):
        """Without --keep-frames the engine hands its frames to ffmpeg through a pipe: no frame file is
        left anywhere, and the video shows the pictures of the one made from TGA files."""
        copy = self.copy_demo()
        fps = 1
        videos = {}
        for how, extra in (('pipe', []), ('files', ['--keep-frames'])):
            videos[how] = os.path.join(self.scratch, how + '.mp4')
            run = subprocess.run([os.path.join(SOURCE, 'tools', 'capture.sh'), '--binary', BINARY, '--fps', str(fps),
                                  '--size', '320x240', '--out', videos[how]] + extra + [copy],
                                 capture_output=True, text=True, errors='replace', timeout=1200)
            self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-3000:])
            self.assertEqual(warnings_in(run.stderr), [])
            if how == 'pipe':
                self.assertFalse(os.path.exists(os.path.join(copy, 'video')), 'frames written beside the video')
        decoded = {how: np.frombuffer(subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-f', 'rawvideo',
                                                      '-pix_fmt', 'rgb24', '-'], capture_output=True,
                                                     check=True).stdout, dtype=np.uint8).reshape(-1, 240, 320, 3)
                   for how, path in videos.items()}
        # the video ends at demo_end: the frame drawn there is not shown
        self.assertEqual(decoded['pipe'].shape[0], int(DEMO_LENGTH * fps))
        self.assertEqual(decoded['pipe'].shape, decoded['files'].shape)
        # x264 at its lossy setting does not make the same bytes of red, green, blue input as of
        # blue, green, red (seen: 1.5 to 2.4 apart on average): the pictures agree to within its
        # rounding, upright and in order
        for i, (piped, filed) in enumerate(zip(decoded['pipe'], decoded['files'])):
            with self.subTest(frame=i):
                self.assertLess(float(np.abs(piped.astype(np.int16) - filed).mean()), 6)

    def test_capture_reports_a_failing_encoder(self):
        """ffmpeg that stops (here: at an output format it does not know) ends the capture with its
        error and exit 1, and leaves no video behind."""
        copy = self.copy_demo()
        out = os.path.join(self.scratch, 'out', 'capture.unknownformat')
        run = subprocess.run([os.path.join(SOURCE, 'tools', 'capture.sh'), '--binary', BINARY, '--fps', '25',
                              '--size', '160x120', '--out', out, copy],
                             capture_output=True, text=True, errors='replace', timeout=600)
        self.assertEqual(run.returncode, 1, run.stdout[-2000:] + run.stderr[-3000:])
        self.assertIn('capture: ffmpeg failed', run.stderr)
        self.assertRegex(run.stderr, r'(?i)unable to choose an output format|invalid argument|error')
        self.assertFalse(os.path.exists(out))

    @staticmethod
    def scripts(top):
        found = {}
        for root, _, files in os.walk(top):
            for name in files:
                if name.endswith('.kvs'):
                    with open(os.path.join(root, name), 'rb') as f:
                        found[os.path.relpath(os.path.join(root, name), top)] = f.read()
        return found

    def check_sampled_frames(self, frames, fps, width, height):
        """Frames every two seconds show a picture over the whole window, not a black or flat one:
        some light, contrast and colours overall (the thresholds pass the dim first second of the
        fade-in), and some light in each of 4 x 4 cells, so that an effect that copies only part of
        the window shows. They are left as PNG files, with a contact sheet, for people to look at."""
        out = os.path.join(ARTIFACTS, 'frames')
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        samples = []
        for second in range(1, int(DEMO_LENGTH), 2):
            picture = Image.open(os.path.join(frames, '%08d.tga' % (second * fps))).convert('RGB')
            picture.save(os.path.join(out, 'second-%02d.png' % second))
            samples.append(picture)
            light = luminance(picture)
            colours = len(np.unique(np.asarray(picture).reshape(-1, 3) // 16, axis=0))
            with self.subTest(second=second):
                self.assertEqual(light.shape, (height, width))
                self.assertGreater(float(np.percentile(light, 99)), 30, 'black')
                self.assertGreater(float(light.std()), 5, 'no contrast')
                self.assertGreater(colours, 8, 'hardly any colour')
                # from 8 to 12 s a strip opens from the middle of a black window (efxViewport)
                if not 8 <= second <= 12:
                    for i in range(4):
                        for j in range(4):
                            cell = light[i * height // 4:(i + 1) * height // 4, j * width // 4:(j + 1) * width // 4]
                            self.assertGreater(float(np.percentile(cell, 99)), 4, 'black cell %d, %d' % (i, j))
        thumb = (160, 160 * height // width)
        sheet = Image.new('RGB', (thumb[0] * 6, thumb[1] * 5))
        for i, picture in enumerate(samples):
            sheet.paste(picture.resize(thumb), (thumb[0] * (i % 6), thumb[1] * (i // 6)))
        sheet.save(os.path.join(out, 'contact-sheet.png'))

    def check_video_pictures(self, video, frames, fps, width, height):
        """The video shows the recorded frames, upright: TGA rows are stored bottom first, and a
        reader that ignores that turns the picture upside down."""
        for second in (5, 27, 45):
            # a seek gives the first frame at or after the time: aim a little before the frame
            raw = subprocess.run(['ffmpeg', '-v', 'error', '-ss', '%g' % (second - 0.25 / fps), '-i', video,
                                  '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                                 capture_output=True, check=True).stdout
            shown = np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 3).astype(np.float32)
            recorded = np.asarray(Image.open(os.path.join(frames, '%08d.tga' % (second * fps))).convert('RGB'),
                                  dtype=np.float32)
            upright = float(np.abs(shown - recorded).mean())
            flipped = float(np.abs(shown - recorded[::-1]).mean())
            with self.subTest(second=second):
                self.assertLess(upright, 6, 'video frame differs from the recording')
                self.assertLess(upright, flipped / 2, 'video frame upside down')

    def check_sound_track(self, video, music):
        """The sound track is the music, in time: their loudness curves (50 ms steps) match."""
        def envelope(path):
            raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a', '-ac', '1', '-ar', '8000',
                                  '-f', 'f32le', '-'], capture_output=True, check=True).stdout
            samples = np.frombuffer(raw, dtype=np.float32)
            steps = len(samples) // 400
            return np.sqrt((samples[:steps * 400].reshape(steps, 400) ** 2).mean(axis=1))
        track, tune = envelope(video), envelope(music)
        self.assertAlmostEqual(len(track) / 20, DEMO_LENGTH, delta=0.1)
        n = min(len(track), len(tune))
        lags = {lag: np.corrcoef(track[max(lag, 0):n + min(lag, 0)], tune[max(-lag, 0):n - max(lag, 0)])[0, 1]
                for lag in range(-4, 5)}
        best = max(lags, key=lags.get)
        self.assertEqual(best, 0, 'sound track shifted by %d steps of 50 ms' % best)
        self.assertGreater(lags[0], 0.95)

    def stage_recording(self, name, fps, width, height):
        """A copy of the bundled demo set to record, as tools/capture.sh stages it."""
        work = os.path.join(self.scratch, name)
        subprocess.run(['/usr/bin/python3', os.path.join(SOURCE, 'tools', 'capture', 'capture_stage.py'),
                        '--binary', BINARY, DEMO, work, str(fps),
                        str(width), str(height)], check=True, capture_output=True, timeout=120)
        return work

    def record(self, work, *switches):
        run = subprocess.run([BINARY, '--batch', *switches, work], env=self.engine_environment(),
                             capture_output=True, text=True, errors='replace', timeout=1200)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertEqual(warnings_in(run.stderr), [])

    @staticmethod
    def frame_files(work):
        video = os.path.join(work, 'video')
        return sorted(name for name in os.listdir(video) if re.fullmatch(r'\d{8}\.tga', name))

    def test_frame_ranges_match_the_full_recording(self):
        """The bundled demo at 160x120 and 10 fps, recorded whole and in ranges into one folder:
        every frame is the full recording's, byte for byte. The boundaries fall inside the
        pathway (12 s, with the morph and the repeated rings), particleObject (28 s), efxMotionBlur
        (36 s), the ray under fog and efxColor (46 s) and efxMotionBlurAccum (51 s)."""
        fps = 10
        full = self.stage_recording('full', fps, 160, 120)
        self.record(full)
        expected = self.frame_files(full)
        self.assertEqual(len(expected), 601)  # 0 to 60 s: the float sum of 600 steps is not past 60
        # --describe counts the frames the recording wrote, and shows where the boundaries fall
        described = subprocess.run([BINARY, '--describe', full], capture_output=True, text=True, timeout=120)
        self.assertEqual(described.returncode, 0, described.stderr[-2000:])
        demo = json.loads(described.stdout)
        self.assertEqual(demo['frames'], len(expected))
        bounds = [0, 120, 280, 360, 460, 510]
        inside = {'pathway': 120, 'particleObject': 280, 'efxMotionBlur': 360, 'ray': 460, 'efxMotionBlurAccum': 510}
        for kind, frame in inside.items():
            time = frame / fps
            self.assertTrue(any(s['type'] == kind and s['played'] and s['start'] < time < s['end']
                                for s in demo['sections']), 'no %s runs across frame %d' % (kind, frame))
        parts = self.stage_recording('parts', fps, 160, 120)
        ranges = ['%d-%d' % (a, b - 1) for a, b in zip(bounds, bounds[1:])] + ['510-9999']
        written = 0
        for frames in ranges:
            self.record(parts, '--frames', frames)
            first, last = (int(n) for n in frames.split('-'))
            written += min(last, len(expected) - 1) - first + 1
            self.assertEqual(len(self.frame_files(parts)), written, frames)
        self.assertEqual(self.frame_files(parts), expected)
        differing = []
        for name in expected:
            with open(os.path.join(full, 'video', name), 'rb') as a, open(os.path.join(parts, 'video', name), 'rb') as b:
                if a.read() != b.read():
                    differing.append(name)
        self.assertEqual(differing, [], 'frames that differ from the full recording')

    def test_play_command_on_a_clean_clone(self):
        """What a new user does first, on a machine with neither display nor sound device."""
        clone = os.path.join(self.scratch, 'clone')
        subprocess.run(['git', 'clone', '--quiet', SOURCE, clone], check=True, timeout=300)
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'SDL_AUDIODRIVER')}
        run = subprocess.run([os.path.join(clone, 'tools', 'play.sh')], cwd=clone, env=env,
                             capture_output=True, text=True, errors='replace', timeout=2400)
        self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr[-3000:])
        self.assertIn('play: no X display found, playing in a virtual one', run.stdout)
        self.assertEqual(warnings_in(run.stderr), [])
        self.assertIn('Scripts Loaded.', run.stderr)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
