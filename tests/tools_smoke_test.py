#!/usr/bin/python3
"""Every tool the README names, run for real on a small demo and checked for what it made: not its
exit code alone, but the picture, table or figures it promises.

The play, capture and demo map tools, the chunked capture and the scene inspector have tests of
their own (sample_demo_test.py, demo_map_test.py, capture_chunks_test.py, unit_scene_inspector.cpp),
and so does the asset generator (unit_assets.cpp); the test runners (tools/test.sh,
tools/dev/run-tests.sh) are what runs all of these.

Run through ctest (tests/CMakeLists.txt), which sets ORVANEL_SOURCE, ORVANEL_BINARY and
ORVANEL_BENCH_DIR (the benchmark executables of the plain tree); one test per call:
tools_smoke_test.py ToolsSmoke.test_name. Needs the suite's X display in DISPLAY.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get('ORVANEL_BINARY', os.path.join(SOURCE, 'build', 'orvanel'))
BENCH_DIR = os.environ.get('ORVANEL_BENCH_DIR', os.path.join(SOURCE, 'build', 'bench'))
TOOLS = os.path.join(SOURCE, 'tools')
DEV = os.path.join(TOOLS, 'dev')
DEMO = os.path.join(SOURCE, 'demo')

LOADING = ('[loading]\nstart 1000\nend 1001\nparam 1 0.8 0.3 0.9  0.2 0.1 0.8 0.13\n'
           'param 1 1 1 0.8  0.19 0.09 0.81 0.14  0.003\nstring data/loading/background.tga\n'
           'string data/loading/overlay.tga\n')


def small_demo(directory, seconds=3, extra=''):
    """A demo of a few seconds at 160x120: the sky and a sprite circling it, with the bundled
    demo's loading pictures, font and archive."""
    os.makedirs(directory)
    shutil.copytree(os.path.join(DEMO, 'data'), os.path.join(directory, 'data'),
                    ignore=shutil.ignore_patterns('models', 'music', 'layers'))
    shutil.copy(os.path.join(DEMO, 'data.dat'), directory)
    with open(os.path.join(directory, 'demo.kvs'), 'w') as f:
        f.write('demo_name smoke\ndemo_end %g\nsound 0\ngl_width 160\ngl_height 120\ngl_panoramic 0\n' % seconds +
                LOADING +
                '[background]\nstart 0\nend %g\nstring data/images/sky.jpg\n' % seconds +
                '[image2D]\nstart 0\nend %g\nlayer 2\nblend SRC_ALPHA ONE\nstring data/textures/flare.tga\n'
                'spline data/splines/flare_orbit.spl 1\n' % seconds + extra)
    return directory


class ToolsSmoke(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='orvanel-tools-')
        self.env = dict(os.environ, SDL_AUDIODRIVER='dummy')
        self.assertTrue(self.env.get('DISPLAY'), 'needs an X display: run through tools/dev/run-tests.sh')

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_tool(self, command, timeout=600, cwd=SOURCE, env=None):
        # in a session of its own: a tool that hangs is stopped with every process it started (an
        # engine set to play until stopped would go on drawing on the suite's display)
        process = subprocess.Popen(command, cwd=cwd, env=env or self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, errors='replace', start_new_session=True)
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            try:
                stdout, stderr = process.communicate(timeout=30)
            except subprocess.TimeoutExpired:  # a process that left the session holds the pipes
                stdout, stderr = '', ''
            self.fail('%s did not end within %d s\n%s\n%s' % (command, timeout, stdout[-3000:], stderr[-3000:]))
        run = subprocess.CompletedProcess(command, process.returncode, stdout, stderr)
        self.assertEqual(run.returncode, 0, '%s\n%s\n%s' % (command, run.stdout[-3000:], run.stderr[-3000:]))
        return run

    def demo(self, name='demo', **options):
        return small_demo(os.path.join(self.scratch, name), **options)

    # --- pictures of the demo --------------------------------------------------------------------

    def test_contact_sheet(self):
        """A sheet of frames a second apart, each a picture of the demo; the frames it was made from
        are left in the demo's video/."""
        demo = self.demo(seconds=4)
        sheet = os.path.join(self.scratch, 'sheet.png')
        run = self.run_tool([os.path.join(TOOLS, 'contact-sheet.sh'), '--binary', BINARY, '--every', '1',
                             '--out', sheet, demo])
        # frames 2, 4 and 6 of 9 at 2 per second: the first second and the last frame are left out
        self.assertRegex(run.stdout, r'contact-sheet: .*sheet\.png \(\d+ bytes, 3 frames of 9\)')
        picture = np.asarray(Image.open(sheet).convert('RGB'), dtype=np.float32)
        # eight to a row at most, 160 x 120 tiles with their labels
        self.assertGreaterEqual(picture.shape[1], 3 * 160)
        self.assertGreaterEqual(picture.shape[0], 120)
        tiles = [picture[3:123, 3 + i * 166:163 + i * 166] for i in range(3)]
        for tile in tiles:
            self.assertGreater(float(tile.std()), 10, 'a tile without a picture')
        self.assertEqual(len(glob.glob(os.path.join(demo, 'video', '[0-9]*.tga'))), 9)

    def test_dialog_screenshot(self):
        shot = os.path.join(self.scratch, 'dialog.png')
        self.run_tool([os.path.join(DEV, 'dialog-screenshot.sh'), shot, BINARY], timeout=300)
        picture = np.asarray(Image.open(shot).convert('RGB'), dtype=np.float32)
        self.assertGreater(picture.shape[0], 100)
        self.assertGreater(picture.shape[1], 100)
        # a dialog: text and controls on a plain ground, not one flat colour
        self.assertGreater(len(np.unique(picture.reshape(-1, 3), axis=0)), 16)

    # --- live editing, timing and memory ---------------------------------------------------------

    def test_live_latency(self):
        run = self.run_tool(['/usr/bin/python3', os.path.join(DEV, 'live-latency.py'), '--binary', BINARY,
                             '--runs', '2'], timeout=300)
        number = r'\s+min\s+[\d.]+\s+median\s+[\d.]+\s+max\s+[\d.]+ ms\s+\(2 saves\)'
        for what in ('spline save -> first frame', 'script save -> first reloaded frame',
                     "  of which the engine's reload"):
            self.assertRegex(run.stdout, re.escape(what) + number)

    def test_sync_bench(self):
        """A stall of the engine: the report's figures, and the same figures again from the kept
        trace."""
        keep = os.path.join(self.scratch, 'traces')
        os.makedirs(keep)
        run = self.run_tool(['/usr/bin/python3', os.path.join(DEV, 'sync-bench.py'), '--binary', BINARY,
                             '--keep', keep, 'stall'], timeout=300)
        self.assertIn('stall (dummy)', run.stdout)
        self.assertRegex(run.stdout, r'\d+(\.\d+)? ms')
        traces = glob.glob(os.path.join(keep, '*.txt'))
        self.assertEqual(len(traces), 1)
        with open(traces[0]) as f:
            rows = [line.split() for line in f if line[:1].isdigit()]
        self.assertGreater(len(rows), 100)
        self.assertIn('music', {row[5] for row in rows})
        again = self.run_tool(['/usr/bin/python3', os.path.join(DEV, 'sync-bench.py'), '--report', traces[0]])
        figures = lambda text: re.findall(r'-?\d+\.\d+', text.split('\n', 1)[1] if '\n' in text else text)
        self.assertEqual(figures(again.stdout)[-3:], figures(run.stdout)[-3:])

    def test_soak(self):
        """Samples of the resident memory, and the range of each loop of a 3-second demo."""
        demo = self.demo(seconds=3)
        run = self.run_tool([os.path.join(DEV, 'soak.sh'), '0.5', '1', demo], timeout=300)
        samples = re.findall(r'^(\d+) (\d+)$', run.stdout, re.M)
        self.assertGreater(len(samples), 15)
        self.assertTrue(all(int(kb) > 1000 for _, kb in samples))
        self.assertRegex(run.stdout, r'loop 2: \d+ to \d+ kB')
        self.assertRegex(run.stdout, r'growth from loop 2 to loop \d+: highest [-+]\d+ kB, lowest [-+]\d+ kB')

    def test_bench_startup(self):
        run = self.run_tool(['/usr/bin/python3', os.path.join(SOURCE, 'bench', 'bench_startup.py'), '--runs', '2',
                             '--binary', BINARY, self.demo()], timeout=300)
        self.assertIn('start to first frame, 2 runs', run.stdout)
        for measure in ('wall', 'cpu '):
            figures = re.search(measure + r' min ([\d.]+) s, median ([\d.]+) s, max ([\d.]+) s', run.stdout)
            self.assertIsNotNone(figures, run.stdout)
            low, middle, high = (float(x) for x in figures.groups())
            self.assertTrue(0 < low <= middle <= high, run.stdout)

    def test_bench_demo_map(self):
        run = self.run_tool(['/usr/bin/python3', os.path.join(SOURCE, 'bench', 'bench_demo_map.py'), '--runs', '1',
                             '--thumbnails', '0', '--binary', BINARY, self.demo()], timeout=600)
        made = re.search(r'made in ([\d.]+) s, (\d+) bytes', run.stdout)
        self.assertIsNotNone(made, run.stdout)
        self.assertGreater(int(made.group(2)), 10000)
        self.assertRegex(run.stdout, r'map page: load event min \d+, median \d+, max \d+ ms; drawn min \d+')
        self.assertRegex(run.stdout, r'empty page: load event min \d+')

    # --- capture benchmarks ----------------------------------------------------------------------

    def test_bench_capture(self):
        run = self.run_tool(['/usr/bin/python3', os.path.join(SOURCE, 'bench', 'bench_capture.py'), '--binary',
                             BINARY, '--pairs', '1', '--span', '0', '1', '--no-lossless', '--', '--fps', '2',
                             '--size', '160x120'], timeout=900)
        for way in ('files', 'pipe '):
            self.assertRegex(run.stdout, r'pair 1 %s +[\d.]+ s  CPU +[\d.]+ s .* peak disk beside the video +[\d.]+ MB' % way)
        ratio = re.search(r'pipe / files = ([\d.]+)', run.stdout)
        self.assertIsNotNone(ratio, run.stdout)
        self.assertGreater(float(ratio.group(1)), 0)

    def test_bench_frame_ranges(self):
        """Ranges of a demo with a motion blur: a row per range and the worst case inside the blur."""
        demo = self.demo(seconds=3, extra='[efxMotionBlur]\nstart 1\nend 3\nlayer 5\n'
                                          'blend SRC_ALPHA ONE_MINUS_SRC_ALPHA\nparam 0.6 0.6\n')
        run = self.run_tool(['/usr/bin/python3', os.path.join(SOURCE, 'bench', 'bench_frame_ranges.py'),
                             '--binary', BINARY, '--fps', '4', '--size', '160x120', '--seconds', '1', demo],
                            timeout=600)
        # 13 frames at 4 per second, ranges of 4 frames
        self.assertIn('13 frames in ranges of 4', run.stdout)
        for rows in ('0-3', '4-7', '8-11', '12-12'):
            self.assertRegex(run.stdout, r'\n +%s +\d+ +[\d.]+ +\d+ +[\d.]+ +[\d.]+ +[\d.]+%%' % rows)
        # the blur's run ends with the demo: the worst range starts on its last frame but one
        worst = run.stdout.split('worst case')[1]
        self.assertRegex(worst, r'\n +11-12 +\d+ +[\d.]+ +(\d+)')
        self.assertGreaterEqual(int(re.search(r'\n +11-12 +\d+ +[\d.]+ +(\d+)', worst).group(1)), 4)

    def test_capture_rates_and_frame_count(self):
        """A rate the engine would refuse is refused by the tool, naming what it read; the log gives
        the frames the video holds, which the video has."""
        demo = self.demo(seconds=2)
        for fps in ('0', '0.5', '241', 'x'):
            run = subprocess.run([os.path.join(TOOLS, 'capture.sh'), '--binary', BINARY, '--fps', fps, demo],
                                 env=self.env, capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 1, fps)
            self.assertEqual(run.stderr, "capture: --fps must be a number from 1 to 240 (frames per second of demo "
                                         "time), not '%s'\n" % fps)
        for keep in ([], ['--keep-frames']):
            out = os.path.join(self.scratch, 'video%d.mp4' % len(keep))
            run = self.run_tool([os.path.join(TOOLS, 'capture.sh'), '--binary', BINARY, '--fps', '4', '--size',
                                 '160x120', '--out', out] + keep + [demo], timeout=600)
            # 2 s at 4 a second: 8 frames; the one recorded at demo_end itself is where the video ends
            self.assertRegex(run.stdout, r'capture: video %s \(8 frames, 2\.000000 s, ' % re.escape(out))
            frames = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-count_frames',
                                     '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', out],
                                    capture_output=True, text=True, check=True).stdout.strip()
            self.assertEqual(frames, '8')

    def test_capture_chunks_predict(self):
        """Two chunks of a demo prepared and recorded as a cluster's tasks, then the prediction from
        their times."""
        demo = self.demo(seconds=2)
        out = os.path.join(self.scratch, 'video.mp4')
        self.run_tool([os.path.join(TOOLS, 'capture.sh'), '--binary', BINARY, '--fps', '4', '--size', '160x120',
                       '--shared', '--chunks', '2', '--prepare', '--out', out, demo], timeout=600)
        parts = glob.glob(out + '.parts/orvanel-capture-*')
        self.assertEqual(len(parts), 1)
        for index in ('0', '1'):
            self.run_tool([os.path.join(TOOLS, 'capture', 'capture_chunk.sh'), parts[0], index], timeout=600)
        times = sorted(glob.glob(parts[0] + '/segments/*.txt'))
        self.assertEqual(len(times), 2)
        described = self.run_tool([BINARY, '--describe', demo])
        describe = os.path.join(self.scratch, 'describe.json')
        with open(describe, 'w') as f:
            f.write(described.stdout)
        run = self.run_tool(['/usr/bin/python3', os.path.join(SOURCE, 'bench', 'capture_chunks_predict.py'),
                             describe, '4', '8'] + times)
        # 2 seconds at 4 frames a second, both ends
        self.assertRegex(run.stdout, r'measured 2 chunks, 9 frames: a worker starts and loads in [\d.]+ s; a frame of estimated cost 1 '
                                     r'records and encodes in [\d.]+ s')
        # a row for each cluster size; 9 frames leave few chunks to share, so the hosts past the
        # first add no speed but take none away either
        for hosts in (1, 2, 4, 8, 16):
            row = re.search(r'^%2d hosts: +(\d+) chunks, .* ([\d.]+) times one host' % hosts, run.stdout, re.M)
            self.assertTrue(row, run.stdout)
            self.assertGreaterEqual(int(row.group(1)), 1)
            self.assertGreaterEqual(float(row.group(2)), 0.95)

    def test_benchmark_executables(self):
        """Each benchmark executable runs its first benchmark briefly and reports a time."""
        executables = sorted(glob.glob(os.path.join(BENCH_DIR, 'bench_*')))
        executables = [e for e in executables if os.access(e, os.X_OK) and not e.endswith('.py')]
        self.assertGreaterEqual(len(executables), 5, BENCH_DIR)
        for executable in executables:
            listed = self.run_tool([executable, '--benchmark_list_tests'], cwd=self.scratch, timeout=120)
            first = listed.stdout.split()[0]
            run = self.run_tool([executable, '--benchmark_filter=^%s$' % re.escape(first),
                                 '--benchmark_min_time=0.01'], cwd=self.scratch, timeout=600)
            self.assertIn(first.split('/')[0], run.stdout, executable)
            self.assertRegex(run.stdout, r'\d+(\.\d+)? (ns|us|ms|s)\b', executable)

    # --- the developers' checks ------------------------------------------------------------------

    def test_check_floors(self):
        """Quiet over a tree whose includes point down; names the include that points up."""
        tree = os.path.join(self.scratch, 'tree')
        os.makedirs(os.path.join(tree, 'tools', 'dev'))
        shutil.copy(os.path.join(DEV, 'check-floors.sh'), os.path.join(tree, 'tools', 'dev'))
        files = {'src/core/a.h': '', 'src/resources/b.cpp': '#include "core/a.h"\n',
                 'src/kernel/c.cpp': '#include "resources/b.h"\n#include "sections/d.h"\n'}
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), 'w') as f:
                f.write(text)
        script = os.path.join(tree, 'tools', 'dev', 'check-floors.sh')
        self.run_tool([script])
        with open(os.path.join(tree, 'src/resources/b.cpp'), 'a') as f:
            f.write('#include "scene/up.h"\n')
        run = subprocess.run([script], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, 'resources/b.cpp includes scene/up.h\n')

    def test_fuzz(self):
        """A few seconds of one target: libFuzzer's final report, and no finding."""
        run = self.run_tool([os.path.join(DEV, 'fuzz.sh'), 'spline', '3'], timeout=2400)
        report = run.stdout + run.stderr
        self.assertRegex(report, r'Done \d+ runs in \d+ second')
        self.assertEqual(os.listdir(os.path.join(SOURCE, 'build-fuzz', 'artifacts', 'spline')), [])

    def test_fuzz_coverage(self):
        """The coverage of a target's kept inputs: a table that reaches the spline reader."""
        run = self.run_tool([os.path.join(DEV, 'fuzz-coverage.sh'), 'spline'], timeout=2400)
        lines = run.stdout.splitlines()
        header = next(i for i, line in enumerate(lines) if line.startswith('Filename'))
        rows = [line.split() for line in lines[header + 2:] if line.strip()]
        # our own files only, each named from the top of the tree
        self.assertTrue(rows and all(re.match(r'src/\w+/\w+\.(cpp|h)$', row[0]) for row in rows), run.stdout)
        self.assertIn('src/resources/spline.cpp', [row[0] for row in rows], run.stdout)
        spline = next(row for row in rows if row[0] == 'src/resources/spline.cpp')
        self.assertTrue(any(re.match(r'\d+\.\d+%', field) for field in spline[1:]), spline)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
