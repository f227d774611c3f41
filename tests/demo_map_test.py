#!/usr/bin/python3
"""End-to-end checks of tools/demo-map.sh: the page it writes, opened in headless Chromium.

Run through ctest (tests/CMakeLists.txt), which sets ORVANEL_SOURCE (the repository) and
ORVANEL_BINARY (the engine built in this tree), one test per call:
demo_map_test.py DemoMap.test_name. The thumbnails are recorded by tools/capture.sh under its own
Xvfb. Positions are read back from the browser's layout (getBoundingClientRect) and compared with
the times and layers `orvanel --describe` gives.
"""
import codecs
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_support import Browser  # noqa: E402

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get('ORVANEL_BINARY', os.path.join(SOURCE, 'build', 'orvanel'))
TOOL = os.path.join(SOURCE, 'tools', 'demo-map.sh')
BUNDLED = os.path.join(SOURCE, 'demo')
THUMBNAIL_FPS = 2

SETTINGS = """demo_name Map test
demo_end 4
gl_panoramic 0
gl_width 320
gl_height 240
"""

# Two efxFader sections overlap on layer 90 (two lanes of one row), the camera and the picture
# carry splines (the picture's over 2 s of its 3), the last section lies past demo_end.
SECTIONS = """[loading]
start 1000
end 1001
param 1 0.8 0.3 0.9  0.2 0.1 0.8 0.13
param 1 1 1 0.8  0.19 0.09 0.81 0.14  0.003
string data/loading/background.tga
string data/loading/overlay.tga
[sound]
start 0.5
end 4
string data/music/beat.wav
[background]
start 0
end 4
layer 0
string data/images/sky.jpg
[camera]
start 1
end 3
layer 5
spline data/splines/camera.spl
[image2D]
start 0.5
end 3.5
layer 10
blend SRC_ALPHA ONE_MINUS_SRC_ALPHA
param 0.25
string data/images/logo.tga
spline data/splines/logo.spl 2
[efxInverse]
start 1.5
end 2
layer 50
[efxFader]
start 0
end 1
layer 90
param 0 0 0 1  0 0 0 0
[efxFader]
start 2.5
end 4
layer 90
param 0 0 0 0  0 0 0 1
[efxFader]
start 3
end 3.75
layer 90
param 1 1 1 0  1 1 1 0.5
[efxInverse]
start 10
end 11
layer 50
"""

# the music: 1 s of silence, then 2 s of a loud tone; played from 0.5 s it is loud from 1.5 to 3.5 s
MUSIC_RATE = 22050


def write_music(path):
    samples = [0] * MUSIC_RATE + [int(20000 * math.sin(2 * math.pi * 220 * i / MUSIC_RATE)) for i in range(2 * MUSIC_RATE)]
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(MUSIC_RATE)
        w.writeframes(struct.pack('<%dh' % len(samples), *samples))


def make_demo(top, bpm=True, music=True, script=SECTIONS):
    for part in ('fonts/font.tga', 'loading/background.tga', 'loading/overlay.tga', 'images/sky.jpg',
                 'images/logo.tga'):
        os.makedirs(os.path.join(top, 'data', os.path.dirname(part)), exist_ok=True)
        shutil.copy(os.path.join(BUNDLED, 'data', part), os.path.join(top, 'data', part))
    os.makedirs(os.path.join(top, 'data', 'splines'))
    with open(os.path.join(top, 'data', 'splines', 'camera.spl'), 'w') as f:
        f.write('0 0 5  0 0 0  0 0 0  60 0.1 100 0\n2 1 4  0 0 0  0 0 0  50 0.1 100 10\n0 2 3  0 0 0  0 0 0  40 0.1 100 0\n')
    with open(os.path.join(top, 'data', 'splines', 'logo.spl'), 'w') as f:
        f.write('1 1 0 0 0\n2 2 90 0.5 0\n1 1 180 0 0.5\n3 3 270 -0.5 0\n')
    if music:
        # the music lives in the archive that stands for data/, as the engine allows
        write_music(os.path.join(top, 'beat.wav'))
        with zipfile.ZipFile(os.path.join(top, 'data.dat'), 'w') as archive:
            archive.write(os.path.join(top, 'beat.wav'), 'music/beat.wav')
        os.remove(os.path.join(top, 'beat.wav'))
    with open(os.path.join(top, 'demo.kvs'), 'w') as f:
        f.write(SETTINGS + ('bpm 120\n' if bpm else '') + script)


def describe(demo):
    run = subprocess.run([BINARY, '--describe', demo], capture_output=True, check=True, timeout=60)
    return json.loads(run.stdout)


def make_map(demo, out, *extra):
    return subprocess.run([TOOL, '--binary', BINARY, '--out', out] + list(extra) + [demo],
                          capture_output=True, text=True, errors='replace', timeout=600)


# Read back from the page: where the ruler puts each whole second, every row and every bar.
LAYOUT = """(() => {
  const box = e => { const r = e.getBoundingClientRect(); return {left: r.left, right: r.right, top: r.top, bottom: r.bottom}; };
  const ticks = [...document.querySelectorAll('#ruler .tick.sec')].map(t => ({t: +t.dataset.t, x: t.getBoundingClientRect().left}));
  const rows = [...document.querySelectorAll('.row')].map(r => ({layer: +r.dataset.layer, box: box(r.querySelector('.lane'))}));
  const bars = [...document.querySelectorAll('.bar')].map(b => ({index: +b.dataset.index, cls: b.className, box: box(b)}));
  const beats = [...document.querySelectorAll('#ruler .tick.beat')].map(t => ({n: +t.dataset.beat, x: t.getBoundingClientRect().left}));
  return {ticks, rows, bars, beats};
})()"""


def engine_text(data):
    """`data` as the engine reads script text: UTF-8 sequences where they are whole, any other byte
    alone as Windows-1252 (Latin-1 where that code page leaves a byte undefined)."""
    def one_byte(error):
        byte = error.object[error.start:error.start + 1]
        try:
            return byte.decode('cp1252'), error.start + 1
        except UnicodeDecodeError:
            return byte.decode('latin-1'), error.start + 1
    codecs.register_error('engine-text', one_byte)
    return data.decode('utf-8', 'engine-text')


class DemoMap(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='demo-map-test-')

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def assertBarsOnTheirRows(self, layout, sections, span):
        """Each section inside the span has one bar, on its layer's row, from its start to its end on
        the ruler's scale; the rows come in draw order."""
        ticks = layout['ticks']
        self.assertGreaterEqual(len(ticks), 2, 'the ruler has no seconds')
        first, last = ticks[0], ticks[-1]
        pixels_per_second = (last['x'] - first['x']) / (last['t'] - first['t'])

        def x_of(t):
            return first['x'] + (t - first['t']) * pixels_per_second

        rows = {r['layer']: r['box'] for r in layout['rows']}
        self.assertEqual([r['layer'] for r in layout['rows']], sorted(rows))
        bars = {}
        for b in layout['bars']:
            self.assertNotIn(b['index'], bars, 'two bars for one section')
            bars[b['index']] = b
        inside = [i for i, s in enumerate(sections) if s['end'] > span[0] and s['start'] < span[1]]
        self.assertEqual(sorted(bars), inside)
        self.assertEqual(set(rows), {sections[i]['layer'] for i in inside})
        for i in inside:
            s, box = sections[i], bars[i]['box']
            row = rows[s['layer']]
            where = '%s at %s-%s on layer %d' % (s['type'], s['start'], s['end'], s['layer'])
            self.assertGreaterEqual(box['top'], row['top'] - 0.5, where)
            self.assertLessEqual(box['bottom'], row['bottom'] + 0.5, where)
            self.assertAlmostEqual(box['left'], x_of(s['start']), delta=1.0, msg=where)
            self.assertAlmostEqual(box['right'], x_of(s['end']), delta=1.0, msg=where)
        return x_of

    def test_small_demo_map_in_the_browser(self):
        demo = os.path.join(self.scratch, 'demo')
        make_demo(demo)
        # a capture the user keeps: the thumbnails' recording must not replace it
        os.makedirs(os.path.join(demo, 'video'))
        kept = os.path.join(demo, 'video', '00000000.tga')
        with open(kept, 'wb') as f:
            f.write(b'a capture of mine')
        sections = describe(demo)['sections']
        out = os.path.join(self.scratch, 'map.html')
        run = make_map(demo, out, '--thumbnails', str(THUMBNAIL_FPS))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn('warning', run.stderr)
        with open(kept, 'rb') as f:
            self.assertEqual(f.read(), b'a capture of mine')
        with open(out, encoding='utf-8') as f:
            page = f.read()
        # self-contained: nothing named that a browser would fetch
        for reference in ('src="http', "src='http", 'href="http', '@import', 'url(http'):
            self.assertNotIn(reference, page)

        with Browser() as browser:
            browser.open(out)
            browser.wait_for('document.body.dataset.ready')
            layout = browser.evaluate(LAYOUT)
            x_of = self.assertBarsOnTheirRows(layout, sections, (0.0, 4.0))
            # the overlapping faders share layer 90's row on separate lanes
            faders = [b['box'] for b in layout['bars'] if sections[b['index']]['type'] == 'efxFader']
            self.assertEqual(len({round(f['top']) for f in faders}), 2)

            # beats every half second from the music's start at 0.5 s
            self.assertEqual([b['n'] for b in layout['beats']], list(range(-1, 8)))
            for b in layout['beats']:
                self.assertAlmostEqual(b['x'], x_of(0.5 + 0.5 * b['n']), delta=1.0)

            # the waveform is silent before 1.5 s and loud from there to 3.5 s
            column = """((t) => { const c = document.getElementById('wave'), g = c.getContext('2d');
              const r = c.getBoundingClientRect(), x = Math.round((%s - r.left) * c.width / r.width);
              const d = g.getImageData(x, 0, 1, c.height).data; let n = 0;
              for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++; return n; })()"""
            for t, loud in ((0.25, False), (1.0, False), (2.0, True), (3.0, True), (3.8, False)):
                painted = browser.evaluate(column % x_of(t))
                self.assertEqual(painted > 10, loud, 'waveform at %g s: %d pixels' % (t, painted))

            # a thumbnail per frame of the recording, at its time, as a picture held in the page
            thumbs = browser.evaluate("""[...document.querySelectorAll('.thumb')].map(i => ({t: +i.dataset.t,
              w: i.naturalWidth, h: i.naturalHeight, src: i.src.slice(0, 23), shown: i.style.display !== 'none',
              left: i.getBoundingClientRect().left}))""")
            self.assertEqual([f['t'] for f in thumbs], [i / THUMBNAIL_FPS for i in range(9)])
            for f in thumbs:
                self.assertEqual((f['w'], f['h'], f['src']), (120, 90, 'data:image/jpeg;base64,'))
                if f['shown']:
                    self.assertAlmostEqual(f['left'], x_of(f['t']), delta=1.0)
            self.assertTrue(thumbs[0]['shown'])

            # the section past demo_end is listed, not drawn
            outside = browser.evaluate("[...document.querySelectorAll('#outside li')].map(l => +l.dataset.index)")
            self.assertEqual(outside, [i for i, s in enumerate(sections) if s['start'] >= 4.0])

            # a click on the picture's bar shows its details
            picture = next(i for i, s in enumerate(sections) if s['type'] == 'image2D')
            self.assertTrue(browser.evaluate("document.getElementById('details').hidden"))
            bar = next(b['box'] for b in layout['bars'] if b['index'] == picture)
            browser.click((bar['left'] + bar['right']) / 2, (bar['top'] + bar['bottom']) / 2)
            details = browser.evaluate("""(() => { const d = document.getElementById('details');
              const fields = {}; d.querySelectorAll('tr').forEach(r => fields[r.dataset.field] = r.querySelector('td').innerText);
              return {hidden: d.hidden, visible: d.getBoundingClientRect().width > 0, title: d.querySelector('h2').innerText,
                      fields, selected: [...document.querySelectorAll('.bar.selected')].map(b => +b.dataset.index)}; })()""")
            self.assertFalse(details['hidden'])
            self.assertTrue(details['visible'])
            self.assertEqual(details['selected'], [picture])
            s = sections[picture]
            self.assertTrue(details['title'].startswith('image2D'))
            fields = details['fields']
            self.assertEqual(fields['layer'], '10')
            self.assertEqual((fields['start'], fields['end']), ('0.5 s', '3.5 s'))
            self.assertEqual(fields['script'], '%s:%d' % (s['file'], s['line']))
            self.assertEqual(fields['params'], '0.25')
            self.assertEqual(fields['strings'], 'data/images/logo.tga')
            self.assertEqual(fields['splines'], 'data/splines/logo.spl (2 s, 5 channels, 4 keys)')
            self.assertEqual(fields['blend'], 'SRC_ALPHA ONE_MINUS_SRC_ALPHA')

            # the spline's channels as curves over the 2 s of its keys, held to the bar's end
            curves = browser.evaluate("""[...document.querySelector('.bar[data-index="%d"] svg').querySelectorAll('polyline')]
              .map(p => p.getAttribute('points'))""" % picture)
            self.assertEqual(len(curves), 5)
            xs = [[float(point.split(',')[0]) for point in c.split()] for c in curves]
            for x in xs:
                self.assertEqual(x, [0, 2 / 3, 4 / 3, 2, 3])

            # zoom in about 2 s with the wheel: the view narrows and every bar still sits on the ruler
            ruler = browser.evaluate("(() => { const r = document.getElementById('ruler').getBoundingClientRect(); return [r.left, r.top]; })()")
            browser.wheel(x_of(2.0), ruler[1] + 10, -400)
            zoomed = browser.evaluate(LAYOUT)
            x_zoomed = self.assertBarsOnTheirRows(zoomed, sections, (0.0, 4.0))
            scale_before = x_of(1) - x_of(0)
            self.assertGreater(x_zoomed(1) - x_zoomed(0), 1.5 * scale_before)
            self.assertAlmostEqual(x_zoomed(2.0), x_of(2.0), delta=2.0)

    def test_page_without_music_or_tempo(self):
        """A missing music file gives a warning and a page without the waveform; without bpm among
        the scripts' settings the ruler has no beats (bpm still has its default)."""
        demo = os.path.join(self.scratch, 'demo')
        make_demo(demo, bpm=False, music=False)
        self.assertNotIn('bpm', describe(demo)['config_set'])
        out = os.path.join(self.scratch, 'map.html')
        run = make_map(demo, out, '--thumbnails', '0')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("demo-map: warning: music file 'data/music/beat.wav' not found", run.stderr)
        with Browser() as browser:
            browser.open(out)
            browser.wait_for('document.body.dataset.ready')
            layout = browser.evaluate(LAYOUT)
            self.assertBarsOnTheirRows(layout, describe(demo)['sections'], (0.0, 4.0))
            self.assertEqual(layout['beats'], [])
            self.assertEqual(browser.evaluate("getComputedStyle(document.getElementById('wave')).display"), 'none')
            self.assertIn('beat.wav', browser.evaluate("document.getElementById('notes').innerText"))
            self.assertEqual(browser.evaluate("document.querySelectorAll('.thumb').length"), 0)

    def test_demo_that_does_not_read(self):
        """The engine's own error, exit code 1, and no page."""
        demo = os.path.join(self.scratch, 'demo')
        make_demo(demo, script=SECTIONS.replace('layer 50\n', 'layer fifty\n', 1))
        out = os.path.join(self.scratch, 'map.html')
        run = make_map(demo, out, '--thumbnails', '0')
        self.assertEqual(run.returncode, 1)
        engine = subprocess.run([BINARY, '--describe', demo], capture_output=True, text=True)
        error = re.findall(r'Error: .*', engine.stderr)
        self.assertEqual(len(error), 1, engine.stderr[-2000:])
        self.assertIn("demo.kvs", error[0])
        self.assertIn(error[0], run.stderr)
        self.assertFalse(os.path.exists(out))

    def test_any_demo_text_draws_the_page(self):
        """A demo's own text never ends the page's script early nor leaves it: a demo_name that
        opens a comment and a script, a directory and strings with end tags, quotes, backslashes
        and bytes that are no UTF-8 all come out as text, and the page draws."""
        demo = os.path.join(self.scratch, os.fsdecode(b'd\xff <!--<script> "q" \'s\''))
        make_demo(demo, music=False)
        name = b'<!--<script>\xe9\xff "q" \'s\' </script>\\'
        strings = [b'</script><!--<script>x', b'caf\xe9 \xe2\x80\xa8 "x" \\ &amp; <b>']
        with open(os.path.join(demo, 'demo.kvs'), 'rb') as f:
            script = f.read().replace(b'demo_name Map test', b'demo_name ' + name)
        script += b'[efxInverse]\nstart 20\nend 21\nlayer 7\n' + b''.join(b'string ' + t + b'\n' for t in strings)
        with open(os.path.join(demo, 'demo.kvs'), 'wb') as f:
            f.write(script)
        out = os.path.join(self.scratch, 'map.html')
        run = make_map(demo, out, '--thumbnails', '0')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # as the engine reads script text: UTF-8 where the bytes are, else each byte as Windows-1252
        shown = [engine_text(t) for t in strings]
        with Browser() as browser:
            browser.open(out)
            browser.wait_for('document.body.dataset.ready')
            self.assertEqual(browser.evaluate("document.getElementById('title').textContent"),
                             engine_text(name))
            self.assertEqual(browser.evaluate('document.title'), engine_text(name) + ' - demo map')
            self.assertEqual(browser.evaluate("document.scripts.length"), 2)
            self.assertEqual(browser.evaluate("document.querySelectorAll('b, #title *').length"), 0)
            self.assertGreater(browser.evaluate("document.querySelectorAll('.bar').length"), 5)
            index = browser.evaluate("DATA.sections.findIndex(s => s.layer === 7)")
            browser.evaluate("document.querySelector('#outside li[data-index=\"%d\"]').click()" % index)
            self.assertEqual(browser.evaluate(
                "[...document.querySelectorAll('#details tr[data-field=strings] td > div > div')].map(d => d.textContent)"), shown)

    def test_thumbnail_copy_follows_no_link(self):
        """The copy the thumbnails are recorded from follows no link: links to other places in the
        demo are made again there, links out of it, to nowhere and up into their own directories
        (loops) are left out, and so are FIFOs; a demo holding all of them still gets its map."""
        sys.path.insert(0, os.path.join(SOURCE, 'tools', 'lib'))
        from demo_copy import copy_demo_inside
        elsewhere = os.path.join(self.scratch, 'home')
        os.makedirs(elsewhere)
        with open(os.path.join(elsewhere, 'big.bin'), 'wb') as f:
            f.write(b'the user\'s file')
        demo = os.path.join(self.scratch, 'demo')
        make_demo(demo)
        links = {'data/loop': '..', 'data/self': '.', 'data/images/up': '../../data', 'data/out': elsewhere,
                 'data/outfile': os.path.join(elsewhere, 'big.bin'), 'data/nowhere': 'missing',
                 'data/ring1': 'ring2', 'data/ring2': 'ring1', 'data/alias': 'images',
                 'data/logo.tga': 'images/logo.tga', 'data/far': os.path.join(demo, 'data', 'splines')}
        for link, target in links.items():
            os.symlink(target, os.path.join(demo, link))
        os.mkfifo(os.path.join(demo, 'data', 'pipe'))
        os.makedirs(os.path.join(demo, 'video'))
        with open(os.path.join(demo, 'video', '00000000.tga'), 'wb') as f:
            f.write(b'a capture of mine')

        copy = os.path.join(self.scratch, 'copy')
        left_out = copy_demo_inside(demo, copy)
        self.assertEqual(sorted(left_out), sorted(['data/loop', 'data/self', 'data/images/up', 'data/out',
                                                   'data/outfile', 'data/nowhere', 'data/ring1', 'data/ring2',
                                                   'data/pipe']))
        self.assertFalse(os.path.exists(os.path.join(copy, 'video')))
        for link, real in (('data/alias', 'data/images'), ('data/logo.tga', 'data/images/logo.tga'),
                           ('data/far', 'data/splines')):
            self.assertTrue(os.path.islink(os.path.join(copy, link)), link)
            self.assertEqual(os.path.realpath(os.path.join(copy, link)), os.path.join(os.path.realpath(copy), real))
        copied = []
        for top, directories, files in os.walk(copy):
            copied += [os.path.relpath(os.path.join(top, f), copy) for f in files + directories]
        self.assertEqual(sorted(c for c in copied if not os.path.islink(os.path.join(copy, c))),
                         sorted(['demo.kvs', 'data.dat', 'data', 'data/fonts', 'data/fonts/font.tga', 'data/loading',
                                 'data/loading/background.tga', 'data/loading/overlay.tga', 'data/images',
                                 'data/images/sky.jpg', 'data/images/logo.tga', 'data/splines',
                                 'data/splines/camera.spl', 'data/splines/logo.spl']))

        out = os.path.join(self.scratch, 'map.html')
        run = make_map(demo, out, '--thumbnails', str(THUMBNAIL_FPS))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn('demo-map: warning: 9 links left out of the copy', run.stderr)
        with open(out, encoding='utf-8') as f:
            page = f.read()
        data = json.loads(re.search(r'<script id="map-data" type="application/json">(.*?)</script>', page, re.S).group(1))
        self.assertEqual(len(data['thumbs']), 9, run.stderr[-3000:])
        with open(os.path.join(elsewhere, 'big.bin'), 'rb') as f:
            self.assertEqual(f.read(), b'the user\'s file')
        with open(os.path.join(demo, 'video', '00000000.tga'), 'rb') as f:
            self.assertEqual(f.read(), b'a capture of mine')

    def test_latin1_script_maps_and_plans(self):
        """A script saved in Latin-1: the engine's document is UTF-8, so the map is made and shows
        the texts as written, and a capture in chunks plans on the same document."""
        demo = os.path.join(self.scratch, 'demo')
        text_section = ('[text]\nstart 0.5\nend 3\nlayer 60\nparam 1\nstring data/fonts/font.tga\n'
                        'string Caf\xe9 \xff\nspline data/splines/place.spl\nspline data/splines/colour.spl\n')
        make_demo(demo, script=SECTIONS + text_section)
        with open(os.path.join(demo, 'data', 'splines', 'place.spl'), 'w') as f:
            f.write('0.5 0.5 0.1\n')
        with open(os.path.join(demo, 'data', 'splines', 'colour.spl'), 'w') as f:
            f.write('1 1 1 1\n')
        # the script's bytes in Latin-1, the name of the demo among them
        with open(os.path.join(demo, 'demo.kvs'), encoding='utf-8') as f:
            script = f.read().replace('demo_name Map test', 'demo_name Caf\xe9 \xff')
        with open(os.path.join(demo, 'demo.kvs'), 'wb') as f:
            f.write(script.encode('latin-1'))
        out = os.path.join(self.scratch, 'map.html')
        run = make_map(demo, out, '--thumbnails', '0')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        document = describe(demo)
        self.assertEqual(document['config']['demo_name'], 'Caf\xe9 \xff')
        text = next(i for i, s in enumerate(document['sections']) if s['type'] == 'text')
        self.assertEqual(document['sections'][text]['strings'], ['data/fonts/font.tga', 'Caf\xe9 \xff'])
        with Browser() as browser:
            browser.open(out)
            browser.wait_for('document.body.dataset.ready')
            self.assertEqual(browser.evaluate('document.title'), 'Caf\xe9 \xff - demo map')
            self.assertEqual(browser.evaluate('DATA.sections[%d].family' % text), 'pictures')
            self.assertEqual(browser.evaluate('DATA.sections[%d].strings[1]' % text), 'Caf\xe9 \xff')
        # a capture in chunks plans on the same document
        plan = subprocess.run([os.path.join(SOURCE, 'tools', 'capture.sh'), '--binary', BINARY, '--fps', '2',
                               '--size', '160x120', '--shared', '--chunks', '2', '--prepare', '--out',
                               os.path.join(self.scratch, 'video.mp4'), demo],
                              capture_output=True, text=True, errors='replace', timeout=600)
        self.assertEqual(plan.returncode, 0, plan.stdout + plan.stderr)
        self.assertIn('capture: 2 chunks prepared in', plan.stdout)

    def test_bundled_demo_every_type_in_a_family(self):
        """The bundled demo uses every section type: each is drawn in a family's colour."""
        sections = describe(BUNDLED)['sections']
        out = os.path.join(self.scratch, 'map.html')
        run = make_map(BUNDLED, out, '--thumbnails', '0')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn('warning', run.stderr)
        with Browser() as browser:
            browser.open(out)
            browser.wait_for('document.body.dataset.ready')
            layout = browser.evaluate(LAYOUT)
            self.assertBarsOnTheirRows(layout, sections, (0.0, 60.0))
            families = {}
            for b in layout['bars']:
                family = [c for c in b['cls'].split() if c.startswith('fam-')]
                families.setdefault(sections[b['index']]['type'], set()).update(family)
            loading = next(i for i, s in enumerate(sections) if s['type'] == 'loading')
            browser.evaluate("document.querySelector('#outside li[data-index=\"%d\"]').click()" % loading)
            families['loading'] = {'fam-' + browser.evaluate("DATA.sections[%d].family" % loading)}
        self.assertEqual(len(families), 38)
        for name, family in families.items():
            self.assertEqual(len(family), 1, name)
            self.assertNotIn('fam-other', family, name)
        self.assertEqual(families['sound'], {'fam-sound'})
        self.assertEqual(families['camera'], families['light'])
        self.assertEqual(families['particleTex'], families['pathway'])
        self.assertEqual(families['text'], families['image'])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
