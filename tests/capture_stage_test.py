#!/usr/bin/python3
"""How tools/capture/capture_stage.py stages a demo for capture: the capture's settings win over the
demo's own wherever the demo sets them, the demo is left as it was, and the size, span and music
come from the engine's reading of the demo.

Run by ctest with ORVANEL_SOURCE and ORVANEL_BINARY set; by hand from the repository:
/usr/bin/python3 tests/capture_stage_test.py."""
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_demo import BINARY, SECTIONS, SETTINGS, SOURCE, make_demo  # noqa: E402

STAGE = os.path.join(SOURCE, 'tools', 'capture', 'capture_stage.py')


def tree_bytes(top):
    """Every file under top with its bytes, by relative path."""
    found = {}
    for root, _, files in os.walk(top):
        for name in files:
            path = os.path.join(root, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, top)] = f.read()
    return found


def describe(demo):
    run = subprocess.run([BINARY, '--describe', demo], capture_output=True, check=True, timeout=120)
    return json.loads(run.stdout)


class CaptureStage(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='capture-stage-test-')

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def stage(self, demo, *size, fps='5', work=None):
        work = work or os.path.join(self.scratch, 'work')
        run = subprocess.run(['/usr/bin/python3', STAGE, '--binary', BINARY, demo, work, fps, *size],
                             capture_output=True, text=True, errors='replace', timeout=300)
        values = {}
        for line in run.stdout.splitlines():
            name, _, value = line.partition('=')
            values[name] = value.strip("'")
        return run, values, work

    def test_the_capture_settings_win_wherever_the_demo_sets_them(self):
        # the demo sets every one of them, in its main script, in a script of a directory whose
        # name sorts after '~' and in a top-level script whose name does too
        demo = make_demo(os.path.join(self.scratch, 'demo'),
                         settings=SETTINGS + 'record 0\nrecord_fps 7\ngl_width 320\nloop 1\ndebug 1\nconfig_dialog 1\n')
        late = os.path.join(demo, '\u00e9tude')
        os.makedirs(late)
        with open(os.path.join(late, 'late.kvs'), 'w') as f:
            f.write('gl_height 100\ntiming 1\nfps 1\ngl_rttWidth 64\n')
        with open(os.path.join(demo, '~zz.kvs'), 'w') as f:
            f.write('bench 1\ncompress_tga 1\ngl_lowquality 1\n')
        os.makedirs(os.path.join(demo, 'video'))
        with open(os.path.join(demo, 'video', '00000000.tga'), 'wb') as f:
            f.write(b'an earlier recording')
        before = tree_bytes(demo)

        run, values, work = self.stage(demo, '160', '120')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(tree_bytes(demo), before, 'staging changed the demo')
        self.assertFalse(os.path.exists(os.path.join(work, 'video')), 'an earlier recording was copied')
        config = describe(work)['config']
        wanted = {'record': 1, 'record_fps': 5, 'compress_tga': 0, 'gl_width': 160, 'gl_height': 120,
                  'gl_fullscreen': 0, 'gl_lowquality': 0, 'gl_rttWidth': 256, 'gl_rttHeight': 128, 'debug': 0,
                  'fps': 0, 'timing': 0, 'bench': 0, 'loop': 0, 'config_dialog': 0,
                  # what the capture does not decide stays the demo's
                  'demo_name': 'Small demo', 'gl_panoramic': 0}
        self.assertEqual({name: config[name] for name in wanted}, wanted)
        self.assertEqual((values['width'], values['height']), ('160', '120'))

    def test_size_span_and_music_come_from_the_engines_reading(self):
        cases = [
            # settings, size given, (width, height), (demo_start, demo_end), music delay ms, music skip
            ('demo_end 1\ngl_panoramic 0\n', (), ('960', '720'), ('0', '1'), '250', '0'),
            ('demo_end 1\n', (), ('1280', '720'), ('0', '1'), '250', '0'),
            ('demo_start 0.5\ndemo_end 1\ngl_panoramic 0\n', ('64', '48'), ('64', '48'), ('0.5', '1'), '0', '0.25'),
        ]
        for index, (settings, size, dimensions, span, delay, skip) in enumerate(cases):
            with self.subTest(settings=settings):
                demo = make_demo(os.path.join(self.scratch, 'demo%d' % index), settings=settings)
                run, values, work = self.stage(demo, *size, work=os.path.join(self.scratch, 'work%d' % index))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual((values['width'], values['height']), dimensions)
                self.assertEqual((values['demo_start'], values['demo_end']), span)
                self.assertEqual((values['music_delay_ms'], values['music_skip']), (delay, skip))
                # the music lives in data.dat: it is taken out into the copy
                self.assertTrue(values['music'].startswith(work + os.sep), values['music'])
                with wave.open(values['music']) as w:
                    self.assertEqual(w.getnframes(), w.getframerate())

    def test_no_music_without_sound(self):
        cases = [('sound 0', SETTINGS + 'sound 0\n', SECTIONS),
                 ('no sound section', SETTINGS, SECTIONS[:SECTIONS.index('[sound]')])]
        for index, (what, settings, sections) in enumerate(cases):
            with self.subTest(what):
                demo = make_demo(os.path.join(self.scratch, 'demo%d' % index), settings=settings, sections=sections)
                run, values, _ = self.stage(demo, '64', '48', work=os.path.join(self.scratch, 'work%d' % index))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(values['music'], '')

    def test_links_that_loop_or_lead_out_of_the_demo_are_left_out(self):
        """A downloaded demo is untrusted: a link back up its tree would make the copy endless, a
        link out of it would carry the user's files into the copy (and with --hosts to other
        machines), a named pipe would hold the copy up. Each is left out with a warning; links that
        stay inside the demo are followed, as the engine follows them."""
        demo = make_demo(os.path.join(self.scratch, 'demo'))
        private = os.path.join(self.scratch, 'private')
        os.makedirs(private)
        with open(os.path.join(private, 'secret.txt'), 'w') as f:
            f.write('not for the capture\n')
        os.makedirs(os.path.join(demo, 'data', 'deep'))
        with open(os.path.join(demo, 'data', 'deep', 'kept.txt'), 'w') as f:
            f.write('inside\n')
        links = {'data/deep/up': '../..', 'loop': '.', 'mine': private, 'secret.txt': os.path.join(private, 'secret.txt'),
                 'dangling': 'nothing-here', 'again': 'data/deep', 'kept-too.txt': 'data/deep/kept.txt'}
        for name, target in links.items():
            os.symlink(target, os.path.join(demo, name))
        os.mkfifo(os.path.join(demo, 'pipe'))
        run, values, work = self.stage(demo, '64', '48')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(values['width'], '64')
        for name, why in (('data/deep/up', 'leads back to a directory copied already'),
                          ('loop', 'leads back to a directory copied already'),
                          ('again', 'leads back to a directory copied already'),
                          ('mine', 'is a link that leads out of the demo'),
                          ('secret.txt', 'is a link that leads out of the demo'),
                          ('dangling', 'is a link to nothing'),
                          ('pipe', 'is neither a file nor a directory')):
            self.assertRegex(run.stderr, "capture: warning: '%s' %s( \\(a link loop\\?\\))?: left out" % (re.escape(name), why))
        copied = tree_bytes(work)
        self.assertNotIn(b'not for the capture\n', copied.values())
        self.assertEqual(copied['data/deep/kept.txt'], b'inside\n')
        self.assertEqual(copied['kept-too.txt'], b'inside\n')
        self.assertFalse(os.path.lexists(os.path.join(work, 'pipe')))
        self.assertEqual([p for p in copied if os.path.islink(os.path.join(work, p))], [])

    def test_refusals(self):
        cases = [
            # what, settings, the expected text on standard error
            ('no end', 'demo_end 0\n', 'the demo has no end'),
            ('a script the engine refuses', 'demo_end 1\nno_such_variable 3\n', 'Error: '),
        ]
        for index, (what, settings, text) in enumerate(cases):
            with self.subTest(what):
                demo = make_demo(os.path.join(self.scratch, 'demo%d' % index), settings=settings)
                run, values, _ = self.stage(demo, '64', '48', work=os.path.join(self.scratch, 'work%d' % index))
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(text, run.stderr)
                self.assertEqual(values.get('width'), None, 'assignments printed for a refused demo')
        with self.subTest('the engine error names the script and line'):
            self.assertIn("Unknown variable 'no_such_variable' (file './demo.kvs', line 2)", run.stderr)


if __name__ == '__main__':
    unittest.main()
