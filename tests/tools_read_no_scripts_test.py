#!/usr/bin/python3
"""No tool outside the engine reads a demo's scripts itself: what a tool needs to know of a demo
comes from `orvanel --describe`, so that there is one reader of the script format.

Two lines of checks. The tools that take a demo run under strace on a small demo, and no process
but the engine and plain copiers (cp, tar, rsync) may open a .kvs file for reading. Then a scan of
the source of tools/ and bench/ for the usual ways a script reads scripts (picking them out of a
listing, opening one, sed or awk on one, copying a demo with python).

Run by ctest with ORVANEL_SOURCE and ORVANEL_BINARY set, under an X display; by hand from the
repository: /usr/bin/python3 tests/tools_read_no_scripts_test.py."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_demo import BINARY, SETTINGS, SOURCE, make_demo  # noqa: E402

# the processes that may open scripts: the engine, programs that copy files whole, and the checksum
# by which a capture in chunks knows its staged demo again on --resume; none of them reads lines
SCRIPT_READERS = {os.path.basename(BINARY)[:15], 'cp', 'tar', 'rsync', 'sha256sum'}

# "PID<comm> openat(DIRFD, "PATH", FLAGS...": strace -Y names each process by its command
OPEN_LINE = re.compile(r'^(\d+)<(.*?)> open(?:at)?\((?:[^,"]*, )?"((?:[^"\\]|\\.)*)"(\.\.\.)?, ([A-Z_|0-9]+)')


def script_reads(log_text):
    """(command, path) of every open of a .kvs file for reading in an strace -f -Y log."""
    reads = []
    for line in log_text.splitlines():
        found = OPEN_LINE.match(line)
        if not found:
            continue
        command, path, cut, flags = found.group(2), found.group(3), found.group(4), found.group(5).split('|')
        if cut or not path.endswith('.kvs'):
            continue
        if 'O_RDONLY' in flags or 'O_RDWR' in flags:
            reads.append((command, path))
    return reads


def traced(command, log, env, cwd=None, timeout=900):
    """Runs command under strace, following every child; the opens go to `log`."""
    return subprocess.run(['strace', '-f', '-Y', '-qq', '--seccomp-bpf', '-s', '4096', '-e', 'trace=open,openat,creat',
                           '-o', log, '--', *command], env=env, cwd=cwd, capture_output=True, text=True,
                          errors='replace', timeout=timeout)


# Ways of reading scripts, for the scan of the tools' source: (pattern, what it does).
READING_PATTERNS = [
    (re.compile(r'''\.endswith\(\s*['"][^'"]*\.kvs['"]'''), 'picks scripts out of a listing'),
    (re.compile(r'''(glob|-name|-iname)\b[^\n]*\*\.kvs'''), 'lists scripts'),
    (re.compile(r'''\bopen\([^\n]*\.kvs['"][^\n]*'''), 'opens a script'),
    (re.compile(r'''\bcopytree\('''), 'copies a demo with python, opening every script (use tools/lib/demo_copy.py)'),
    (re.compile(r'''\b(sed|awk|grep|egrep|cut|head|tail|cat|less|perl)\b[^\n]*\.kvs'''), 'reads a script in a command'),
    (re.compile(r'''(^|[^<>&0-9])<\s*["']?[^\s"'<>]*\.kvs'''), 'feeds a script to a command'),
    (re.compile(r'''\bwhile\b[^\n]*\bread\b[^\n]*\.kvs|\bdone\s*<[^\n]*\.kvs'''), 'reads a script line by line'),
]
# an open for writing makes a script, it does not read one
WRITE_MODE = re.compile(r'''open\([^\n]*,\s*['"][wax]b?\+?['"]''')


def reading_lines(text):
    """(line number, line, what it does) of every line of a script's source that reads scripts."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        code = line.strip()
        if code.startswith('#') or code.startswith('//'):
            continue
        for pattern, what in READING_PATTERNS:
            if pattern.search(code) and not (what == 'opens a script' and WRITE_MODE.search(code)):
                found.append((number, code, what))
                break
    return found


def tool_sources():
    """Every python and shell file under tools/ and bench/, and every other file there that starts
    with #!."""
    for room in ('tools', 'bench'):
        for root, dirs, files in os.walk(os.path.join(SOURCE, room)):
            dirs[:] = sorted(d for d in dirs if d != '__pycache__')
            for name in sorted(files):
                path = os.path.join(root, name)
                if name.endswith(('.py', '.sh')):
                    yield path
                elif not name.endswith(('.md', '.html', '.cpp', '.h', '.txt')):
                    with open(path, 'rb') as f:
                        if f.read(2) == b'#!':
                            yield path


class ToolsReadNoScripts(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='tools-read-no-scripts-')
        # two seconds: the contact sheet starts at the first second and leaves out the last frame
        self.demo = make_demo(os.path.join(self.scratch, 'demo'), settings=SETTINGS.replace('demo_end 1', 'demo_end 2'))
        self.env = dict(os.environ, SDL_AUDIODRIVER='dummy')

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_the_tracer_sees_a_reader(self):
        """The check itself: a python process that reads a script, and one that copies a demo with
        shutil, are caught; the engine's and cp's reads are not."""
        for name, command, caught in (
                ('python reads a script', ['/usr/bin/python3', '-c', 'open("demo/demo.kvs").read()'], True),
                ('python copies the demo', ['/usr/bin/python3', '-c',
                                            'import shutil; shutil.copytree("demo", "copy-python")'], True),
                ('awk reads a setting', ['awk', '$1 == "demo_end"', 'demo/demo.kvs'], True),
                ('cp copies the demo', ['cp', '-R', 'demo', 'copy-cp'], False),
                ('the engine describes the demo', [BINARY, '--describe', 'demo'], False)):
            with self.subTest(name):
                log = os.path.join(self.scratch, 'control.log')
                run = traced(command, log, self.env, cwd=self.scratch)
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                with open(log, errors='replace') as f:
                    reads = script_reads(f.read())
                readers = {command for command, _ in reads}
                if caught:
                    self.assertTrue(readers - SCRIPT_READERS, reads)
                else:
                    self.assertTrue(reads, 'the tracer saw no read at all')
                    self.assertEqual(readers - SCRIPT_READERS, set(), reads)

    def test_tools_that_take_a_demo_leave_the_scripts_to_the_engine(self):
        self.assertTrue(self.env.get('DISPLAY'), 'needs an X display: run through tools/dev/run-tests.sh')
        out = os.path.join(self.scratch, 'out')
        os.makedirs(out)
        tools = os.path.join(SOURCE, 'tools')
        runs = [
            ('capture', [os.path.join(tools, 'capture.sh'), '--binary', BINARY, '--fps', '2', '--size', '64x48',
                         '--out', os.path.join(out, 'one.mp4'), self.demo]),
            ('capture in chunks', [os.path.join(tools, 'capture.sh'), '--binary', BINARY, '--fps', '2',
                                   '--size', '64x48', '--jobs', '2', '--chunks', '2',
                                   '--out', os.path.join(out, 'chunks.mp4'), self.demo]),
            ('demo map', [os.path.join(tools, 'demo-map.sh'), '--binary', BINARY, '--thumbnails', '2',
                          '--out', os.path.join(out, 'map.html'), self.demo]),
            ('contact sheet', [os.path.join(tools, 'contact-sheet.sh'), '--binary', BINARY, '--every', '1',
                               '--out', os.path.join(out, 'sheet.png'), self.demo]),
            ('start-up benchmark', ['/usr/bin/python3', os.path.join(SOURCE, 'bench', 'bench_startup.py'),
                                    '--runs', '1', '--binary', BINARY, self.demo]),
            ('frame range benchmark', ['/usr/bin/python3', os.path.join(SOURCE, 'bench', 'bench_frame_ranges.py'),
                                       '--binary', BINARY, '--fps', '2', '--size', '64x48', '--seconds', '1',
                                       self.demo]),
        ]
        for name, command in runs:
            with self.subTest(name):
                log = os.path.join(self.scratch, 'trace.log')
                run = traced(command, log, self.env)
                self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-3000:])
                with open(log, errors='replace') as f:
                    reads = script_reads(f.read())
                readers = {command for command, _ in reads}
                # the engine's own reading shows that the trace followed the tool's children
                self.assertIn(os.path.basename(BINARY)[:15], readers, 'the engine was not seen reading the scripts')
                self.assertEqual(sorted(set(r for r in reads if r[0] not in SCRIPT_READERS)), [],
                                 'read scripts itself')

    def test_the_scan_tells_reading_from_writing(self):
        """The source scan on lines that read scripts and lines that only make or name them."""
        cases = [
            ("if name.endswith('.kvs'):", True),
            ("for path in glob.glob(os.path.join(top, '*.kvs')):", True),
            ("with open(os.path.join(demo, 'demo.kvs')) as f:", True),
            ("text = open('x/demo.kvs', encoding='latin-1').read()", True),
            ("shutil.copytree(demo, work)", True),
            ("""demo_end=$(awk '$1 == "demo_end" { print $2 }' "$work/demo/demo.kvs")""", True),
            ("""sed -i '1i loop 1' "$work/demo/demo.kvs\"""", True),
            ("""while read -r line; do echo "$line"; done < "$dir/demo.kvs\"""", True),
            ("""find "$dir" -name '*.kvs' -print""", True),
            ("with open(os.path.join(directory, 'demo.kvs'), 'w') as f:", False),
            ("""} >"$work/demo.kvs\"""", False),
            ("name = os.fsencode('~%s.kvs' % base)", False),
            ("# sed -i on demo.kvs would read it", False),
            ("run = subprocess.run([binary, '--describe', demo])", False),
        ]
        for line, reads in cases:
            with self.subTest(line):
                self.assertEqual(bool(reading_lines(line)), reads)

    def test_no_tool_source_reads_scripts(self):
        sources = list(tool_sources())
        self.assertIn(os.path.join(SOURCE, 'tools', 'capture', 'capture_stage.py'), sources)
        self.assertIn(os.path.join(SOURCE, 'tools', 'map', 'demo_map.py'), sources)
        found = []
        for path in sources:
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line, what in reading_lines(f.read()):
                    found.append('%s:%d: %s: %s' % (os.path.relpath(path, SOURCE), number, what, line))
        self.assertEqual(found, [], '\n'.join(found))


if __name__ == '__main__':
    unittest.main()
