#!/usr/bin/python3
"""Records chunks of a capture planned by tools/capture.sh, with one engine that loads the demo once
and records the chunks' frame ranges in turn, each into a video-only segment of its own.

Usage: capture_worker.py [--keep-frames] [--send] PARTS INDEX...
       capture_worker.py [--keep-frames] [--send] --serve PARTS

PARTS is the directory the capture prepares: orvanel (the engine), demo.tar (the staged demo) and
plan.json (tools/capture/capture_plan.py). With INDEX... the worker records those chunks (in the order
given; an engine goes forward only, so a chunk before the one recorded last starts a new engine)
and exits; a chunk whose segment is there already is skipped. With --serve it takes the chunks as
they are handed out, over its standard input and output (the capture's hand-out,
tools/capture/capture_farm.py):

    worker: ready FRAME          its engine is free; FRAME is the frame it stands at
    farm:   chunk INDEX          record it (or: stop, or the end of the input)
    worker: file NAME SIZE       (with --send) SIZE bytes of NAME follow
    worker: done INDEX SECONDS   the chunk's files are written
    worker: failed INDEX         the chunk failed, the reason on standard error; when its engine
                                 failed, the worker ends

The engine is free for the next chunk once a chunk's frames are drawn: that chunk's encoding and
the delivery of its files go on meanwhile, as in a single-process capture the encoder works
beside the engine, so a worker may have two chunks out.

Each chunk writes PARTS/segments/NNNNN.mp4 (the segment, on a key frame) and NNNNN.txt (where it
ran and how long each step took); with --keep-frames also NNNNN.frames.tar, its TGA frames. With
--send the files go to standard output instead (the capture's host is another machine). A segment
appears only whole. Errors go to standard error as "capture: chunk N (frames A-B) on HOST: ...",
with the engine's or ffmpeg's own error, and exit code 1.

The engine hands its frames to ffmpeg through a named pipe that it opens anew for each range
(orvanel --frames - --record-raw PIPE), so a chunk is encoded while it is drawn and no frame is
written to disk; only the frames that go into the video are recorded. With --keep-frames the
engine writes TGA files and ffmpeg encodes them after the range. In NNNNN.txt, start is the setup
(the demo unpacked, Xvfb) and load the engine's start-up and loading, both only for a worker's
first chunk; record is the engine's time for the range and encode what ffmpeg took after it.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

REPORT = re.compile(r'^Frames (\d+) to (\d+): warm-up ([0-9.]+) s stepping \d+ frames, ([0-9.]+) s drawing \d+ frames; '
                    r'the range ([0-9.]+) s$')
PIPE_CLOSED = re.compile(r'Error: Cannot write frame .* the reader has closed it')


class ChunkFailed(Exception):
    """A chunk did not make its segment; the text says why."""


def ffmpeg_pattern(directory):
    """An image sequence's name for ffmpeg, which reads % in it as a pattern."""
    return directory.replace('%', '%%') + '/%08d.tga'


class Engine:
    """The engine on the unpacked demo under a private Xvfb, taking ranges on its standard input.
    Its standard error is read as it comes: each range ends with its report line."""

    def __init__(self, parts, scratch, plan, keep_frames):
        self.began = time.monotonic()
        self.scratch = scratch
        self.demo = os.path.join(scratch, 'demo')
        self.pipe = os.path.join(scratch, 'frames.rgb')
        self.keep_frames = keep_frames
        self.xvfb = None
        self.process = None
        os.mkdir(self.demo)
        subprocess.run(['tar', '-xf', os.path.join(parts, 'demo.tar'), '-C', self.demo], check=True,
                       stdin=subprocess.DEVNULL)
        self.display = self.start_xvfb(plan)
        self.ready = time.monotonic()
        command = [os.path.join(parts, 'orvanel'), '--batch', '--frames', '-']
        if not keep_frames:
            os.mkfifo(self.pipe)
            command += ['--record-raw', self.pipe]
        env = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER='dummy')
        self.log = open(os.path.join(scratch, 'engine.err'), 'w', errors='replace')
        self.process = subprocess.Popen(command + [self.demo], stdin=subprocess.PIPE, stdout=self.log,
                                        stderr=subprocess.PIPE, env=env)
        self.started = time.monotonic()
        self.lines = []
        self.reports = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read_errors, daemon=True)
        self.reader.start()
        self.position = 0
        self.first_range = True

    def start_xvfb(self, plan):
        width, height = max(plan['width'], 1280), max(plan['height'], 1024)
        read, write = os.pipe()
        with open(os.path.join(self.scratch, 'xvfb.err'), 'w') as errors:
            # the server picks a free display itself and names it on the descriptor
            self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '%dx%dx24' % (width, height),
                                          '-noreset', '-nolisten', 'tcp'], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                         stderr=errors, stdin=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            number = answer.readline().strip()
        if not number.isdigit():
            with open(os.path.join(self.scratch, 'xvfb.err'), errors='replace') as f:
                last = (f.read().strip().splitlines() or ['no message'])[-1]
            raise ChunkFailed('Xvfb did not start: ' + last)
        return ':' + number

    def read_errors(self):
        for raw in self.process.stderr:
            line = raw.decode(errors='replace').rstrip('\n')
            self.log.write(line + '\n')
            self.log.flush()
            with self.changed:
                self.lines.append(line)
                if REPORT.match(line):
                    self.reports.append(line)
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def error(self):
        """The engine's first error line, or how it ended."""
        with self.changed:
            errors = [line[line.index('Error: '):] for line in self.lines if 'Error: ' in line]
            last = self.lines[-1] if self.lines else 'no message'
        if errors:
            return errors[0]
        return 'the engine ended with status %s: %s' % (self.process.poll(), last)

    def warnings(self):
        with self.changed:
            return [line for line in self.lines if line.startswith('Warning:')]

    def send(self, first, last):
        """Hands the engine a range; False when it is gone."""
        try:
            self.process.stdin.write(b'%d-%d\n' % (first, last))
            self.process.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def wait_report(self, count, timeout=None):
        """The engine's count-th range report, waiting for it at most `timeout` seconds (None: until
        the engine ends); None when it has not come."""
        deadline = None if timeout is None else time.monotonic() + timeout
        with self.changed:
            while len(self.reports) < count and not self.finished():
                left = 1.0 if deadline is None else min(1.0, deadline - time.monotonic())
                if left <= 0:
                    break
                self.changed.wait(left)
            return self.reports[count - 1] if len(self.reports) >= count else None

    def finished(self):
        return self.process.poll() is not None and not self.reader.is_alive()

    def stop(self):
        if self.process and self.process.poll() is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        if self.process:
            self.reader.join(timeout=10)
        if hasattr(self, 'log'):
            self.log.close()


class Worker:
    def __init__(self, parts, keep_frames, send):
        self.parts = parts
        self.keep_frames = keep_frames
        self.send_files = send
        with open(os.path.join(parts, 'plan.json'), 'rb') as f:
            self.plan = json.loads(f.read().decode('utf-8'))
        self.host = socket.gethostname()
        self.scratch = None
        self.engine = None
        self.ranges_sent = 0
        self.warnings_shown = 0
        self.answers = threading.Lock()  # one line or file at a time on standard output

    def describe(self, index):
        first, last, _ = self.plan['chunks'][index]
        return 'capture: chunk %d (frames %d-%d) on %s' % (index, first, last, self.host)

    def segment_path(self, index, suffix):
        return os.path.join(self.parts, 'segments', '%05d%s' % (index, suffix))

    def start(self):
        self.scratch = tempfile.mkdtemp(prefix='orvanel-worker-')
        self.start_engine()

    def start_engine(self):
        self.ranges_sent = 0
        self.warnings_shown = 0
        self.engine = Engine(self.parts, tempfile.mkdtemp(prefix='engine-', dir=self.scratch), self.plan,
                             self.keep_frames)

    def stop_engine(self):
        if self.engine:
            self.engine.stop()
            self.engine = None

    def stop(self):
        self.stop_engine()
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)
            self.scratch = None

    def position(self):
        return self.engine.position if self.engine else 0

    def ffmpeg_error(self, path, status):
        with open(path, errors='replace') as f:
            lines = [line.strip() for line in f if line.strip()][:5]
        return '; '.join(lines) or 'ffmpeg ended with status %d' % status

    def draw(self, index):
        """Records one chunk's frames with the engine: through the pipe into an ffmpeg of its own,
        or as TGA files put aside for encoding. Returns what finish() needs, once the engine is free
        for the next chunk: the encoding goes on meanwhile."""
        first, last, encode = self.plan['chunks'][index]
        if first < self.engine.position:
            # an engine only goes forward: a chunk before it needs the demo from its start
            self.stop_engine()
            self.start_engine()
        engine = self.engine
        chunk = {'index': index, 'began': time.monotonic(), 'first_range': engine.first_range,
                 'setup': engine.ready - engine.began if engine.first_range else 0.0, 'started': engine.started,
                 'out': os.path.join(self.scratch, '%05d.mp4' % index),
                 'errors': os.path.join(self.scratch, '%05d.ffmpeg.err' % index)}
        if self.keep_frames:
            video = os.path.join(engine.demo, 'video')
            if not engine.send(first, last):
                raise ChunkFailed(engine.error())
            self.ranges_sent += 1
            chunk['report'] = engine.wait_report(self.ranges_sent)
            chunk['engine_done'] = time.monotonic()
            if chunk['report'] is None:
                raise ChunkFailed(engine.error())
            names = sorted(n for n in os.listdir(video) if re.fullmatch(r'\d{8}\.tga', n)) if os.path.isdir(video) else []
            if len(names) != last - first + 1:
                raise ChunkFailed('the engine wrote %d frames, not %d' % (len(names), last - first + 1))
            # the frames move aside, the directory stays: the engine made it once and writes the
            # next range there
            frames = os.path.join(self.scratch, '%05d.frames' % index)
            os.mkdir(frames)
            for name in names:
                os.rename(os.path.join(video, name), os.path.join(frames, name))
            chunk['frames'] = frames
            engine.position = last + 1
        else:
            # A frame past the video's end (the last chunk's) would reach an ffmpeg that has
            # already stopped reading, so the engine records just the frames that are encoded.
            upto = first + encode - 1
            # a new pipe for each range: the reader of the one before may still hold the old one
            if os.path.lexists(engine.pipe):
                os.unlink(engine.pipe)
            os.mkfifo(engine.pipe)
            with open(chunk['errors'], 'w') as errors:
                encoder = subprocess.Popen(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'rawvideo',
                                            '-pix_fmt', 'rgb24', '-s', '%dx%d' % (self.plan['width'], self.plan['height']),
                                            '-framerate', self.plan['fps'], '-i', engine.pipe, '-frames:v', str(encode)] +
                                           self.plan['codec'] + ['-an', chunk['out']], stdin=subprocess.DEVNULL,
                                           stderr=errors)
            if not engine.send(first, upto):
                encoder.kill()
                encoder.wait()
                raise ChunkFailed(engine.error())
            self.ranges_sent += 1
            report = self.wait_for_range(encoder)
            chunk['engine_done'] = time.monotonic()
            if report is None:
                self.explain_failure(report, self.wait_encoder(encoder, False), chunk['errors'])
            # a reader of a pipe cannot tell a short recording from a whole one: the report says
            # which frames the engine wrote
            written = int(REPORT.match(report).group(2)) - first + 1
            if written != encode:
                encoder.wait()
                raise ChunkFailed('the engine handed ffmpeg %d frames, not %d' % (written, encode))
            chunk['report'] = report
            chunk['encoder'] = encoder
            engine.position = upto + 1
        for warning in engine.warnings()[self.warnings_shown:]:
            print(warning, file=sys.stderr)
        self.warnings_shown = len(engine.warnings())
        engine.first_range = False
        return chunk

    def finish(self, chunk):
        """Encodes or waits for the encoding of a drawn chunk, and delivers its files."""
        index = chunk['index']
        first, last, encode = self.plan['chunks'][index]
        if self.keep_frames:
            with open(chunk['errors'], 'w') as errors:
                status = subprocess.run(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-y', '-framerate',
                                         self.plan['fps'], '-start_number', str(first), '-i',
                                         ffmpeg_pattern(chunk['frames']), '-frames:v', str(encode)] +
                                        self.plan['codec'] + ['-an', chunk['out']], stdin=subprocess.DEVNULL,
                                        stderr=errors).returncode
            if status != 0:
                raise ChunkFailed('ffmpeg failed: ' + self.ffmpeg_error(chunk['errors'], status))
            frames_tar = os.path.join(self.scratch, '%05d.frames.tar' % index)
            names = sorted(os.listdir(chunk['frames']))
            subprocess.run(['tar', '-cf', frames_tar, '-C', chunk['frames']] + names, check=True,
                           stdin=subprocess.DEVNULL)
            shutil.rmtree(chunk['frames'])
            made = [('.frames.tar', frames_tar)]
        else:
            status = chunk['encoder'].wait()
            if status != 0:
                raise ChunkFailed('ffmpeg failed: ' + self.ffmpeg_error(chunk['errors'], status))
            made = []
        encoded = time.monotonic()
        times_path = os.path.join(self.scratch, '%05d.txt' % index)
        with open(times_path, 'w') as f:
            f.write(self.times(chunk, encoded))
        # the segment last, so that a segment present means a finished chunk
        made += [('.txt', times_path), ('.mp4', chunk['out'])]
        self.deliver(index, made)
        for _, path in made:
            os.remove(path)

    def wait_for_range(self, encoder):
        """The engine's report of the range just sent, or None when the engine ended without it."""
        engine = self.engine
        unblocked_at = None
        while True:
            report = engine.wait_report(self.ranges_sent, 0.5)
            if report is not None or engine.finished():
                return report
            if encoder.poll() is None:
                continue
            if unblocked_at is None:
                # ffmpeg has ended before the range: an engine still waiting to open the pipe for its
                # reader gets one that goes at once, so that its next write fails and it stops
                try:
                    os.close(os.open(engine.pipe, os.O_RDONLY | os.O_NONBLOCK))
                except OSError:
                    pass
                unblocked_at = time.monotonic()
            elif time.monotonic() - unblocked_at > 60:
                engine.process.kill()
                engine.process.wait()

    def wait_encoder(self, encoder, range_done):
        """ffmpeg's status once it has read the range. When the engine ended without writing to the
        pipe, ffmpeg still waits to open it: a writer that goes at once ends its input."""
        if not range_done and encoder.poll() is None:
            try:
                os.close(os.open(self.engine.pipe, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        try:
            return encoder.wait(timeout=None if range_done else 60)
        except subprocess.TimeoutExpired:
            encoder.kill()
            return encoder.wait()

    def explain_failure(self, report, status, ffmpeg_errors):
        engine = self.engine
        engine_failed = engine.process.poll() not in (None, 0) or report is None
        error = engine.error() if engine_failed else ''
        # ffmpeg that stops ends the engine with an error about the pipe: then ffmpeg's error says
        # why; any other engine error is the cause, whatever ffmpeg made of a stream that ended early
        if engine_failed and not PIPE_CLOSED.search(error):
            raise ChunkFailed(error)
        if status != 0:
            raise ChunkFailed('ffmpeg failed: %s%s' % (self.ffmpeg_error(ffmpeg_errors, status),
                                                        '; the engine stopped: ' + error if engine_failed else ''))
        raise ChunkFailed(error)

    def times(self, chunk, encoded):
        first, last, _ = self.plan['chunks'][chunk['index']]
        match = REPORT.match(chunk['report'])
        stepping, drawing, recording = (float(match.group(i)) for i in (3, 4, 5))
        load = 0.0
        if chunk['first_range']:
            # the engine's start-up and loading: its whole run so far less the range's parts
            load = max(0.0, chunk['engine_done'] - chunk['started'] - stepping - drawing - recording)
        total = encoded - chunk['began'] + chunk['setup'] + load
        return ('host=%s first=%d last=%d start=%.3f load=%.3f warmup=%.3f record=%.3f encode=%.3f total=%.3f\n'
                % (self.host, first, last, chunk['setup'], load, stepping + drawing, recording,
                   encoded - chunk['engine_done'], total))

    def deliver(self, index, made):
        """Puts the chunk's files beside the plan, each whole, or sends them."""
        if self.send_files:
            out = sys.stdout.buffer
            with self.answers:
                self.send(index, made, out)
            return
        os.makedirs(os.path.join(self.parts, 'segments'), exist_ok=True)
        for suffix, path in made:
            final = self.segment_path(index, suffix)
            partial = final + '.part'
            shutil.copyfile(path, partial)
            os.replace(partial, final)

    def send(self, index, made, out):
        for suffix, path in made:
            size = os.path.getsize(path)
            out.write(b'file %05d%s %d\n' % (index, suffix.encode(), size))
            with open(path, 'rb') as f:
                shutil.copyfileobj(f, out)
        out.flush()

    def say(self, text):
        """A line of the answers to the capture, whole."""
        try:
            with self.answers:
                sys.stdout.buffer.write(text.encode() + b'\n')
                sys.stdout.buffer.flush()
        except BrokenPipeError:
            pass  # the capture has gone; the worker ends with its input

    def finish_reporting(self, chunk, serving):
        """finish() with its outcome said: in the answers when serving, else as a line of the log.
        Returns 0, or 1 when the chunk failed."""
        index = chunk['index']
        first, last, _ = self.plan['chunks'][index]
        try:
            self.finish(chunk)
        except (ChunkFailed, OSError, subprocess.CalledProcessError) as failure:
            print('%s: %s' % (self.describe(index), failure), file=sys.stderr)
            if serving:
                self.say('failed %d' % index)
            return 1
        seconds = time.monotonic() - chunk['began']
        if serving:
            self.say('done %d %.3f' % (index, seconds))
        else:
            print('capture: chunk %d (frames %d-%d) recorded on %s in %.1f s' % (index, first, last, self.host, seconds))
        return 0


class Finishing:
    """The chunks being encoded and delivered while the engine draws the next ones."""

    def __init__(self, worker, serving):
        self.worker = worker
        self.serving = serving
        self.threads = []
        self.failures = 0

    def start(self, chunk):
        def run():
            self.failures += self.worker.finish_reporting(chunk, self.serving)
        thread = threading.Thread(target=run)
        thread.start()
        self.threads.append(thread)

    def wait(self):
        for thread in self.threads:
            thread.join()
        return self.failures


def chunk_index(text, count):
    if not re.fullmatch(r'\d{1,9}', text) or int(text) >= count:
        raise ChunkFailed('capture: no chunk %s (the plan has %d)' % (text, count))
    return int(text)


def serve(worker):
    finishing = Finishing(worker, True)
    status = 0
    while True:
        # ready as soon as the engine is free: the chunk before may still be encoding
        worker.say('ready %d' % worker.position())
        line = sys.stdin.buffer.readline().decode(errors='replace').strip()
        if not line or line == 'stop':
            break
        words = line.split()
        if len(words) != 2 or words[0] != 'chunk':
            print('capture: the worker was handed %r' % line, file=sys.stderr)
            status = 1
            break
        index = chunk_index(words[1], len(worker.plan['chunks']))
        try:
            chunk = worker.draw(index)
        except ChunkFailed as failure:
            # the engine is gone or stuck: this worker ends, the capture starts another
            print('%s: %s' % (worker.describe(index), failure), file=sys.stderr)
            worker.say('failed %d' % index)
            status = 1
            break
        finishing.start(chunk)
    finishing.wait()
    return status


def recorded(worker, index):
    segment = worker.segment_path(index, '.mp4')
    return os.path.isfile(segment) and os.path.getsize(segment) > 0 and os.path.isfile(worker.segment_path(index, '.txt'))


def run_indexes(worker, indexes):
    finishing = Finishing(worker, False)
    status = 0
    for index in indexes:
        try:
            chunk = worker.draw(index)
        except ChunkFailed as failure:
            print('%s: %s' % (worker.describe(index), failure), file=sys.stderr)
            status = 1
            break
        finishing.start(chunk)
    return 1 if finishing.wait() or status else 0


def main():
    args = sys.argv[1:]
    keep_frames = send = serving = False
    while args and args[0].startswith('--'):
        option = args.pop(0)
        if option == '--keep-frames':
            keep_frames = True
        elif option == '--send':
            send = True
        elif option == '--serve':
            serving = True
        else:
            print('capture: unknown worker option %s' % option, file=sys.stderr)
            return 1
    if len(args) < 1 or (serving and len(args) != 1) or (not serving and len(args) < 2):
        print('usage: capture_worker.py [--keep-frames] [--send] PARTS INDEX... | --serve PARTS', file=sys.stderr)
        return 1
    # ended by a signal, it still stops its engine and Xvfb and leaves no scratch behind
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    try:
        worker = Worker(args[0], keep_frames, send)
    except (OSError, ValueError, KeyError) as error:
        print('capture: the worker on %s cannot read the plan in %s: %s' % (socket.gethostname(), args[0], error),
              file=sys.stderr)
        return 1
    try:
        indexes = [chunk_index(a, len(worker.plan['chunks'])) for a in args[1:]]
        # a chunk whose segment is there is not recorded again
        indexes = [i for i in indexes if not recorded(worker, i)]
        if not serving and not indexes:
            return 0
        worker.start()
        return serve(worker) if serving else run_indexes(worker, indexes)
    except ChunkFailed as failure:
        print(failure, file=sys.stderr)
        return 1
    except BrokenPipeError:
        # the capture that handed out the chunks has gone
        return 1
    except (subprocess.CalledProcessError, OSError) as error:
        print('capture: the worker on %s failed: %s' % (worker.host, error), file=sys.stderr)
        return 1
    finally:
        worker.stop()


if __name__ == '__main__':
    sys.exit(main())
