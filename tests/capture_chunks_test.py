#!/usr/bin/python3
"""Capture in chunks (tools/capture.sh --jobs / --hosts): the joined video against a single-process
capture, with one worker a slot that loads the demo once, over a real ssh login, and the faults: a
killed engine, an unreachable host, another engine build, a chunk that always fails and --resume
after it.

Run through ctest (tests/CMakeLists.txt), which sets ORVANEL_SOURCE and ORVANEL_BINARY, one test per
call: capture_chunks_test.py CaptureChunks.test_name. The bundled demo is recorded at 160x120 and
5 frames per second: 301 frames (the one at 60 s, demo_end itself, recorded and not encoded: a
300-frame video), cut into chunks of about 50, one boundary near the motion blur of 48 s to 54 s,
whose warm-up draws pictures.
"""
import base64
import glob
import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get('ORVANEL_SOURCE', os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get('ORVANEL_BINARY', os.path.join(SOURCE, 'build', 'orvanel'))
CAPTURE = os.path.join(SOURCE, 'tools', 'capture.sh')
OPTIONS = ['--fps', '5', '--size', '160x120', '--lossless']


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def decoded(video):
    """The video's frames as ffmpeg decodes them, in the stream's own pixel format, and what the
    decoder said on the way."""
    run = subprocess.run(['ffmpeg', '-v', 'error', '-i', video, '-map', '0:v', '-f', 'rawvideo', '-'],
                         capture_output=True, check=True)
    return run.stdout, run.stderr.decode(errors='replace')


def probe(video):
    out = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
                          'stream=nb_read_frames,pix_fmt,codec_name,width,height,r_frame_rate:format=duration',
                          '-of', 'default=noprint_wrappers=1', video], capture_output=True, text=True, check=True).stdout
    return dict(line.split('=', 1) for line in out.split())


class SshHost:
    """An sshd of the test's own on 127.0.0.1, reached as the host 'farhost' through a private
    ssh_config, with its own host key and user key. Every login runs in a home of its own, so files
    reach it only by transfer; every command it runs is logged."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, 'remote-home')
        self.log = os.path.join(root, 'commands.log')
        os.makedirs(self.home)
        for key in ('host_key', 'user_key'):
            subprocess.run(['ssh-keygen', '-q', '-t', 'ed25519', '-N', '', '-f', os.path.join(root, key)], check=True)
        shutil.copy(os.path.join(root, 'user_key.pub'), os.path.join(root, 'authorized_keys'))
        self.port = free_port()
        login = os.path.join(root, 'login.sh')
        with open(login, 'w') as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$SSH_ORIGINAL_COMMAND" >> %s\ncd %s && HOME=%s exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"\n'
                    % (self.log, self.home, self.home))
        os.chmod(login, 0o755)
        config = os.path.join(root, 'sshd_config')
        with open(config, 'w') as f:
            f.write('ListenAddress 127.0.0.1\nPort %d\nHostKey %s\nPidFile none\nUsePAM no\nStrictModes no\n'
                    'PasswordAuthentication no\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n'
                    'AuthorizedKeysFile %s\nPermitRootLogin prohibit-password\nForceCommand %s\n'
                    % (self.port, os.path.join(root, 'host_key'), os.path.join(root, 'authorized_keys'), login))
        self.ssh_config = os.path.join(root, 'ssh_config')
        with open(self.ssh_config, 'w') as f:
            common = ('  HostName 127.0.0.1\n  User %s\n  IdentityFile %s\n  IdentitiesOnly yes\n'
                      '  UserKnownHostsFile %s\n  StrictHostKeyChecking no\n  BatchMode yes\n  LogLevel ERROR\n'
                      '  ConnectTimeout 10\n' % (os.environ.get('USER', 'root'), os.path.join(root, 'user_key'),
                                                os.path.join(root, 'known_hosts')))
            f.write('Host farhost\n  Port %d\n%s' % (self.port, common))
            # nothing listens there
            f.write('Host deadhost\n  Port %d\n%s' % (free_port(), common))
        os.makedirs('/run/sshd', exist_ok=True)  # sshd's privilege separation directory
        self.sshd_log = os.path.join(root, 'sshd.log')
        with open(self.sshd_log, 'w') as log:
            self.sshd = subprocess.Popen(['/usr/sbin/sshd', '-D', '-e', '-f', config], stderr=log)
        for _ in range(100):
            if subprocess.run(['ssh', '-F', self.ssh_config, 'farhost', 'true'], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            self.close()
            with open(self.sshd_log) as log:
                raise RuntimeError('the test sshd does not answer: ' + log.read())
        open(self.log, 'w').close()

    def environment(self, env):
        env = dict(env)
        env['PARALLEL_SSH'] = 'ssh -F ' + self.ssh_config
        return env

    def commands(self):
        with open(self.log) as f:
            return f.read()

    def close(self):
        self.sshd.terminate()
        self.sshd.wait(timeout=30)


class CaptureChunks(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='orvanel-chunks-')
        self.demo = os.path.join(self.scratch, 'demo')
        shutil.copytree(os.path.join(SOURCE, 'demo'), self.demo, ignore=shutil.ignore_patterns('video', 'screen*.tga'))
        self.env = dict(os.environ, SDL_AUDIODRIVER='dummy')

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def capture(self, name, *switches, binary=BINARY, env=None, expect=0):
        out = os.path.join(self.scratch, name + '.mp4')
        run = subprocess.run([CAPTURE, '--binary', binary, *OPTIONS, *switches, '--out', out, self.demo],
                             env=env or self.env, capture_output=True, text=True, errors='replace', timeout=1200)
        self.assertEqual(run.returncode, expect, run.stdout[-3000:] + run.stderr[-3000:])
        return out, run

    def reference(self):
        """A single-process capture with the same options, and its frames."""
        out, _ = self.capture('single', '--keep-frames')
        frames = {name: read_bytes(os.path.join(self.demo, 'video', name))
                  for name in os.listdir(os.path.join(self.demo, 'video')) if re.fullmatch(r'\d{8}\.tga', name)}
        shutil.rmtree(os.path.join(self.demo, 'video'))
        return out, frames

    def assertSameVideo(self, video, reference):
        pictures, errors = decoded(video)
        expected, _ = decoded(reference)
        self.assertEqual(errors, '', 'the decoder reported errors')
        self.assertEqual(len(pictures), len(expected))
        self.assertTrue(pictures == expected, 'decoded frames differ from the single-process capture')
        got, want = probe(video), probe(reference)
        self.assertEqual(got, want)
        self.assertEqual(int(got['nb_read_frames']), 300)
        self.assertAlmostEqual(float(got['duration']), 60.0, places=2)
        self.assertFalse(os.path.exists(video + '.parts'), 'the chunks were not cleaned up')

    def engine_wrapper(self, hook='', version=''):
        """An engine binary that runs the real one: it logs each start of a recording (to
        starts.log) and each range handed to it on standard input (to ranges.log), and runs `hook`
        (shell lines; $range is the range, $engine the real engine's pid) before passing each range
        on. `version` runs first on any call."""
        path = os.path.join(self.scratch, 'orvanel-wrapper')
        self.ranges_log = os.path.join(self.scratch, 'ranges.log')
        self.starts_log = os.path.join(self.scratch, 'starts.log')
        with open(path, 'w') as f:
            f.write('#!/bin/bash\nreal=%(real)s\n%(version)s\n'
                    'case " $* " in *" --frames - "*) ;; *) exec "$real" "$@" ;; esac\n'
                    'echo start >> %(starts)s\n'
                    'pipe=$(mktemp -d)\nmkfifo "$pipe/ranges"\n'
                    '"$real" "$@" <"$pipe/ranges" &\nengine=$!\nexec 3>"$pipe/ranges"\nrm -r "$pipe"\n'
                    # as long as the engine runs: one that ended must not be waited for
                    'while kill -0 $engine 2>/dev/null; do\n'
                    '  IFS= read -r -t 1 range; status=$?\n'
                    '  [ $status -gt 128 ] && continue\n'
                    '  [ $status -eq 0 ] || break\n'
                    '  echo "$range" >> %(ranges)s\n'
                    '%(hook)s\n'
                    '  printf "%%s\\n" "$range" >&3 || break\n'
                    'done\n'
                    'exec 3>&-\nwait $engine\n'
                    % {'real': shlex.quote(BINARY), 'version': version, 'starts': shlex.quote(self.starts_log),
                       'ranges': shlex.quote(self.ranges_log), 'hook': hook})
        os.chmod(path, 0o755)
        return path

    def ranges(self):
        with open(self.ranges_log) as f:
            return f.read().split()

    def starts(self):
        with open(self.starts_log) as f:
            return len(f.read().split())

    def test_jobs_on_this_machine_give_the_single_process_video(self):
        reference, frames = self.reference()
        wrapper = self.engine_wrapper()
        video, run = self.capture('chunked', '--jobs', '2', '--chunks', '6', '--keep-frames', binary=wrapper)
        self.assertSameVideo(video, reference)
        # --keep-frames brings every frame back, byte for byte the single process's
        kept = sorted(os.listdir(os.path.join(self.demo, 'video')))
        self.assertEqual(kept, sorted(frames))
        differing = [n for n in kept if read_bytes(os.path.join(self.demo, 'video', n)) != frames[n]]
        self.assertEqual(differing, [])
        said = re.search(r'capture: (\d+) chunks, 301 frames, 2 loads of the demo', run.stdout)
        self.assertTrue(said, run.stdout)
        chunks = int(said.group(1))
        self.assertGreater(chunks, 2)
        self.assertRegex(run.stdout, r'capture: host :: %d chunks' % chunks)
        # one engine a slot, each taking chunk after chunk: the demo was loaded twice, not once a chunk
        self.assertEqual(self.starts(), 2)
        ranges = sorted((tuple(int(n) for n in r.split('-')) for r in self.ranges()))
        self.assertEqual(len(ranges), chunks)
        self.assertEqual([r[0] for r in ranges], [0] + [r[1] + 1 for r in ranges[:-1]], 'the ranges do not tile')
        # kept frames: the last range runs to the frame at demo_end, which the video leaves out
        self.assertEqual(ranges[-1][1], 300)

    def test_hosts_over_ssh_transfer_the_demo_and_leave_out_an_unreachable_host(self):
        reference, _ = self.reference()
        host = SshHost(os.path.join(self.scratch, 'ssh'))
        try:
            hosts = os.path.join(self.scratch, 'hosts')
            with open(hosts, 'w') as f:
                f.write('# the test sshd, a host that is down, and this machine\n1/farhost\n1/deadhost\n1/:\n')
            video, run = self.capture('remote', '--hosts', hosts, env=host.environment(self.env))
            commands = host.commands()
            left = [os.path.relpath(os.path.join(d, n), host.home) for d, _, names in os.walk(host.home) for n in names]
        finally:
            host.close()
        self.assertSameVideo(video, reference)
        self.assertRegex(run.stderr, r'warning: host deadhost cannot be reached')
        self.assertNotIn('deadhost', run.stdout)
        ran = re.search(r'capture: host farhost: (\d+) chunks', run.stdout)
        self.assertTrue(ran, run.stdout)
        self.assertGreater(int(ran.group(1)), 0)
        self.assertRegex(run.stdout, r'capture: host :: \d+ chunks')
        # the engine and the demo went there by rsync (the chunks recorded there found them); one
        # worker ran there, started with its command inside one base64 word, and sent its segments
        # back over its connection
        self.assertRegex(commands, r'rsync --server [^\n]*\n')
        words = re.findall(r"^exec /usr/bin/python3 -c '[^']*' ([A-Za-z0-9+/=]+)$", commands, re.M)
        self.assertEqual(len(words), 1, commands)
        boot = base64.b64decode(words[0]).decode()
        self.assertIn('capture_worker.py', boot)
        self.assertIn("'--serve'", boot)
        self.assertIn("'--send'", boot)
        self.assertEqual(left, [], 'files left in the remote home')

    def test_another_engine_build_on_a_host_is_refused_by_name(self):
        host = SshHost(os.path.join(self.scratch, 'ssh'))
        try:
            wrapper = self.engine_wrapper(version='[ "$1" = --version ] && [ "$HOME" = %s ] && { echo "orvanel 0.0.9"; exit 0; }'
                                          % host.home)
            hosts = os.path.join(self.scratch, 'hosts')
            with open(hosts, 'w') as f:
                f.write(':\nfarhost\n')
            video, run = self.capture('refused', '--hosts', hosts, binary=wrapper, env=host.environment(self.env),
                                      expect=1)
        finally:
            host.close()
        self.assertIn("capture: host farhost runs 'orvanel 0.0.9', this machine 'orvanel", run.stderr)
        self.assertFalse(os.path.exists(self.starts_log), 'chunks were recorded')
        self.assertFalse(os.path.exists(video))

    def test_a_killed_engine_is_retried(self):
        reference, _ = self.reference()
        # the engine that is handed frame 120 is killed a moment later, on the first try only: ffmpeg
        # then sees a stream that ends early, and the worker and its engine are gone
        killed = os.path.join(self.scratch, 'killed')
        wrapper = self.engine_wrapper(
            '  if [ ${range%%-*} -le 120 ] && [ ${range#*-} -ge 120 ] && mkdir %(k)s 2>/dev/null; then\n'
            '    printf "%%s\\n" "$range" >&3; sleep 1; kill -9 $engine && touch %(k)s/done; wait $engine; exit 137\n'
            '  fi' % {'k': shlex.quote(killed)})
        video, run = self.capture('retried', '--jobs', '2', '--chunks', '6', binary=wrapper)
        self.assertTrue(os.path.exists(os.path.join(self.scratch, 'killed', 'done')), 'the engine was not killed')
        holding = [r for r in self.ranges() if int(r.split('-')[0]) <= 120 <= int(r.split('-')[1])]
        self.assertEqual(len(holding), 2, self.ranges())
        self.assertEqual(len(set(holding)), 1)
        # the two workers, and one more for the slot whose worker went
        self.assertEqual(self.starts(), 3)
        self.assertSameVideo(video, reference)

    def test_a_chunk_that_always_fails_ends_the_capture_and_resume_records_only_what_is_missing(self):
        reference, _ = self.reference()
        # one engine for both runs: a resumed capture refuses another engine build
        broken = os.path.join(self.scratch, 'broken')
        open(broken, 'w').close()
        wrapper = self.engine_wrapper('  [ -e %s ] && [ ${range%%-*} -le 150 ] && [ ${range#*-} -ge 150 ] && '
                                      '{ echo "Error: the test breaks frames $range" >&2; kill $engine; exit 1; }'
                                      % shlex.quote(broken))
        video, run = self.capture('resumed', '--jobs', '2', '--chunks', '6', binary=wrapper, expect=1)
        plan = glob.glob(video + '.parts/orvanel-capture-*/plan.json')
        self.assertEqual(len(plan), 1)
        with open(plan[0]) as f:
            chunks = json.load(f)['chunks']
        index = [i for i, (first, last, _) in enumerate(chunks) if first <= 150 <= last][0]
        first, last, encode = chunks[index]
        failing = '%d-%d' % (first, first + encode - 1)
        self.assertIn('capture: chunk %d (frames %d-%d) on ' % (index, first, last), run.stderr)
        self.assertIn('Error: the test breaks frames ' + failing, run.stderr)
        self.assertIn('--resume', run.stderr)
        self.assertFalse(os.path.exists(video), 'a video was left at the output path')
        first_run = self.ranges()
        self.assertEqual(first_run.count(failing), 3, 'the failing chunk was not tried three times')
        recorded = set(first_run) - {failing}
        os.remove(self.ranges_log)
        # the ranges the engine is handed: the frames encoded
        planned = ['%d-%d' % (first, first + encode - 1) for first, _, encode in chunks]
        # the same command again with --resume, the fault mended
        os.remove(broken)
        video, run = self.capture('resumed', '--jobs', '2', '--chunks', '6', '--resume', binary=wrapper)
        self.assertEqual(sorted(self.ranges()), sorted(set(planned) - recorded))
        self.assertIn(failing, self.ranges())
        self.assertSameVideo(video, reference)

    def fake_ffmpeg(self):
        """An environment whose ffmpeg, when it reads raw frames from a pipe, takes a few of them,
        leaves a partial video and dies with an error; any other ffmpeg run is the real one."""
        bin_dir = os.path.join(self.scratch, 'fake-bin')
        os.makedirs(bin_dir)
        path = os.path.join(bin_dir, 'ffmpeg')
        with open(path, 'w') as f:
            f.write('#!/bin/bash\nprev=\nfor a; do [ "$a" = rawvideo ] && raw=1; [ "$prev" = -i ] && input=$a; prev=$a; done\n'
                    'if [ -n "$raw" ]; then\n'
                    '  head -c 200000 "$input" >/dev/null\n'
                    '  echo partial > "${@: -1}"\n'
                    '  echo "fake encoder: No space left on device" >&2\n'
                    '  exit 1\n'
                    'fi\n'
                    'exec %s "$@"\n' % shutil.which('ffmpeg'))
        os.chmod(path, 0o755)
        return dict(self.env, PATH=bin_dir + os.pathsep + self.env['PATH'])

    def test_an_encoder_that_dies_ends_the_capture_with_its_error(self):
        env = self.fake_ffmpeg()
        for name, switches, expected in (
                ('single', [], [r'fake encoder: No space left on device\ncapture: ffmpeg failed']),
                # every try of every chunk fails alike; the engine's own error names the pipe
                ('chunked', ['--jobs', '2', '--chunks', '6'],
                 [r'capture: chunk \d+ \(frames \d+-\d+\) on \S+: ffmpeg failed: fake encoder: No space left on '
                  r'device; the engine stopped: Error: Cannot write frame \d+ to \'[^\']*\': the reader has '
                  r'closed it', r'chunks were not recorded'])):
            with self.subTest(capture=name):
                video, run = self.capture(name, *switches, env=env, expect=1)
                for pattern in expected:
                    self.assertRegex(run.stderr, pattern)
                self.assertFalse(os.path.exists(video), 'a video was left at the output path')
                self.assertEqual(glob.glob(video + '.parts/*/segments/*'), [], 'a segment was left')

    def test_a_chunk_whose_encoder_fails_leaves_no_segment(self):
        """The chunk command as a cluster task runs it, with ffmpeg refusing the video options once it
        has the first frame (x264 opens then), with a range the engine refuses and with one it cuts
        short at the demo's end."""
        video, _ = self.capture('broken', '--shared', '--chunks', '3', '--prepare')
        parts = glob.glob(video + '.parts/orvanel-capture-*')[0]
        plan = os.path.join(parts, 'plan.json')
        with open(plan) as f:
            good = json.load(f)
        first, last, encode = good['chunks'][1]
        self.assertIn('medium', good['codec'])

        def preset(p):
            p['codec'][p['codec'].index('medium')] = 'nosuchpreset'

        def chunk(first, last, encode):
            return lambda p: p['chunks'].__setitem__(1, [first, last, encode])

        scratch = os.path.join(self.scratch, 'tmp')
        os.makedirs(scratch)
        for name, change, expected in (
                ('unknown preset', preset,
                 r'capture: chunk 1 \(frames %d-%d\) on \S+: ffmpeg failed: .*nosuchpreset.*; the engine stopped: ' % (first, last) +
                 r'Error: Cannot write frame \d+ to \'[^\']*\': the reader has closed it'),
                # the engine fails first: its error, not what ffmpeg made of the empty stream
                ('engine error', chunk(100099, 100099, 1),
                 r'capture: chunk 1 \(frames 100099-100099\) on \S+: Error: --frames 100099-100099: the first '
                 r'frame is past the recording\'s last frame, 300\n'),
                # the engine stops at the demo's last frame (300, at demo_end), short of the frames planned, and says nothing
                ('short stream', chunk(first, last, 1000),
                 r'capture: chunk 1 \(frames %d-%d\) on \S+: the engine handed ffmpeg %d frames, not 1000\n'
                 % (first, last, 301 - first))):
            with self.subTest(case=name):
                changed = json.loads(json.dumps(good))
                change(changed)
                with open(plan, 'w') as f:
                    json.dump(changed, f)
                task = subprocess.run([os.path.join(SOURCE, 'tools', 'capture', 'capture_chunk.sh'), parts, '1'],
                                      env=dict(self.env, TMPDIR=scratch), capture_output=True, text=True,
                                      timeout=600)
                self.assertEqual(task.returncode, 1, task.stderr)
                self.assertRegex(task.stderr, expected)
                self.assertEqual(os.listdir(os.path.join(parts, 'segments')), [], 'a segment was left')
                self.assertEqual(os.listdir(scratch), [], 'the chunk left its scratch')

    def test_prepared_chunks_run_by_index_as_a_cluster_does_then_join(self):
        reference, _ = self.reference()
        video, run = self.capture('cluster', '--shared', '--chunks', '3', '--prepare')
        self.assertFalse(os.path.exists(video))
        parts = glob.glob(video + '.parts/orvanel-capture-*')
        self.assertEqual(len(parts), 1)
        self.assertIn('capture: 3 chunks prepared in %s' % parts[0], run.stdout)
        # the tasks of an array job, in any order, each in a shell of its own
        for index in (2, 0, 1):
            task = subprocess.run([os.path.join(SOURCE, 'tools', 'capture', 'capture_chunk.sh'), parts[0], str(index)],
                                  env=self.env, capture_output=True, text=True, timeout=600)
            self.assertEqual(task.returncode, 0, task.stderr)
        self.assertEqual(len(glob.glob(parts[0] + '/segments/*.mp4')), 3)
        video, run = self.capture('cluster', '--shared', '--chunks', '3', '--resume', '--jobs', '1')
        self.assertSameVideo(video, reference)

    def short_demo(self, name, extra=b''):
        """The bundled demo cut to its first four seconds (20 frames at 5 fps), in a directory of
        that name: `extra` (script bytes) goes first into its settings, or last when it starts with
        a section."""
        demo = os.path.join(self.scratch, name)
        shutil.copytree(self.demo, demo)
        with open(os.path.join(demo, 'demo.kvs'), 'rb') as f:
            settings = f.read()
        with open(os.path.join(demo, 'demo.kvs'), 'wb') as f:
            settings = re.sub(rb'(?m)^demo_end .*$', b'demo_end 4', settings)
            f.write(settings + extra if extra.startswith(b'[') else extra + settings)
        return demo

    def test_no_path_or_value_runs_as_a_command(self):
        """A demo directory and an output whose names hold what shells, ffmpeg's patterns and its
        concat lists read (; $() backquotes quotes ' % spaces a newline, a leading -, bytes that are
        no UTF-8) and a Latin-1 demo_name: locally, in chunks, over ssh and with --shared, each
        capture gives the plain-named capture's frames, and the marker no shell may make never
        appears."""
        marker = os.path.join(self.scratch, 'marker')
        touch = 'touch ' + marker
        nasty = os.fsdecode(b"-d ;%s; $(%s) `%s` \"q\" it's 100%%d\n\xe9" % ((touch.encode(),) * 3))
        extra = b'demo_name Orvanel \xe9t\xe9\n'
        plain = self.short_demo('plain', extra)
        demo = self.short_demo(nasty, extra)
        out_dir = os.path.join(self.scratch, nasty + ' out')
        os.makedirs(out_dir)
        reference = os.path.join(self.scratch, 'reference.mp4')
        run = subprocess.run([CAPTURE, '--binary', BINARY, *OPTIONS, '--out', reference, plain], env=self.env,
                             capture_output=True, text=True, errors='replace', timeout=600)
        self.assertEqual(run.returncode, 0, run.stderr)
        expected, _ = decoded(reference)
        host = SshHost(os.path.join(self.scratch, 'ssh'))
        try:
            hosts = os.path.join(self.scratch, 'hosts')
            with open(hosts, 'w') as f:
                f.write('farhost\n')
            for name, switches in (('single, frames kept', ['--keep-frames']),
                                   ('chunks, frames kept', ['--jobs', '2', '--chunks', '4', '--keep-frames']),
                                   ('chunks, shared', ['--jobs', '2', '--chunks', '4', '--shared']),
                                   ('over ssh', ['--hosts', hosts]),
                                   ('over ssh, shared', ['--hosts', hosts, '--shared'])):
                with self.subTest(capture=name):
                    out = os.path.join(out_dir, name + '.mp4')
                    run = subprocess.run([CAPTURE, '--binary', BINARY, *OPTIONS, *switches, '--out', out, '--', demo],
                                         env=host.environment(self.env), capture_output=True, timeout=900)
                    self.assertEqual(run.returncode, 0, run.stderr.decode(errors='replace')[-3000:])
                    pictures, errors = decoded(out)
                    self.assertEqual(errors, '')
                    self.assertTrue(pictures == expected, 'decoded frames differ from the plain-named capture')
                    self.assertFalse(os.path.exists(out + '.parts'))
                    if '--keep-frames' in switches:
                        frames = sorted(os.listdir(os.path.join(demo, 'video')))
                        # the frames of the video and the one at demo_end, which it leaves out
                        self.assertEqual(len(frames), 21, frames)
                        shutil.rmtree(os.path.join(demo, 'video'))
                    self.assertFalse(os.path.exists(marker), 'a path was run as a command')
        finally:
            host.close()

    def test_jobs_on_this_machine_run_one_process_where_chunks_cannot_be_faster(self):
        """More workers than cores are cut to the cores; a capture too small for a second load of
        the demo and the join to pay runs as one process, and says so."""
        wrapper = self.engine_wrapper()
        cores = len(os.sched_getaffinity(0))
        video, run = self.capture('small', '--jobs', '%d' % (cores + 3), binary=wrapper)
        self.assertIn('capture: this machine has %d cores: %d workers at most, not %d' % (cores, cores, cores + 3),
                      run.stderr)
        self.assertIn('capture: a capture this small (5 million pixels to draw) is done before a second load', run.stderr)
        self.assertFalse(os.path.exists(self.starts_log), 'a worker was started')
        self.assertFalse(os.path.exists(video + '.parts'))
        self.assertEqual(int(probe(video)['nb_read_frames']), 300)

    def test_the_options_are_checked_before_anything_runs(self):
        # the demo's directories named as a user in their parent directory would
        self.short_demo('plain')
        self.short_demo('-dashed')
        for switches, message in (
                (['--preset', 'nosuch', 'plain'], "capture: --preset must be one of x264's presets: ultrafast"),
                (['-dashed'], "capture: unknown option '-dashed' (a directory that begins with - goes after --)"),
                (['plain', '-dashed'], "capture: unknown option '-dashed'"),
                (['--', 'plain', 'plain'], "capture: only the demo's directory may follow --"),
                (['plain', 'plain'], "capture: two directories given: 'plain' and 'plain'")):
            with self.subTest(switches=switches):
                run = subprocess.run([CAPTURE, '--binary', BINARY, *switches], env=self.env, cwd=self.scratch,
                                     capture_output=True, text=True, errors='replace', timeout=60)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(message, run.stderr)
        # a directory that begins with - after --, and another preset: a video of the demo's frames
        out = os.path.join(self.scratch, 'fast.mp4')
        run = subprocess.run([CAPTURE, '--binary', BINARY, *OPTIONS, '--preset', 'ultrafast', '--out', out, '--',
                              '-dashed'], env=self.env, cwd=self.scratch, capture_output=True, text=True,
                             errors='replace', timeout=600)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(int(probe(out)['nb_read_frames']), 20)

    def test_a_capture_that_fails_before_its_chunks_leaves_no_parts(self):
        demo = self.short_demo('broken', b'[image]\nstart 0\nend 1\nlayer 1\nparam nonsense\n')
        out = os.path.join(self.scratch, 'broken.mp4')
        run = subprocess.run([CAPTURE, '--binary', BINARY, *OPTIONS, '--jobs', '2', '--chunks', '4', '--out', out, demo], env=self.env,
                             capture_output=True, text=True, errors='replace', timeout=600)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertRegex(run.stderr, r'capture: .*Invalid number')
        self.assertFalse(os.path.exists(out + '.parts'), 'the failed capture left its parts')
        self.assertFalse(os.path.exists(out))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
