#!/usr/bin/python3
"""Hands the chunks of a capture to workers as they come free: one worker a slot, on this machine and
on other hosts over ssh, each loading the demo once and recording chunk after chunk
(tools/capture/capture_worker.py --serve). A slow host takes fewer chunks; a chunk that fails is
tried again, on another host where there is one, three tries in all.

Usage: capture_farm.py STATE PARTS REMOTE HOSTS JOBS [--keep-frames] [--shared]

STATE is OUT.parts (messages and chunks.log go there), PARTS the prepared directory in it (engine,
demo.tar, plan.json, capture_worker.py; segments/ receives the chunks), REMOTE where PARTS is on the
other hosts (relative to the login's home, or PARTS itself with --shared), HOSTS the logins that
answered (GNU parallel's form: N/login gives N slots, ":" is this machine) and JOBS the slots of a
login without N/. Chunks that have a segment already are not handed out.

Workers on this machine share its cores: each gets LP_NUM_THREADS = cores / slots here (llvmpipe's
drawing threads), and so does each worker of another host with that host's cores. Workers on other
hosts are started with the ssh command of PARALLEL_SSH (else ssh); every value they need travels
inside one base64 word, so no remote shell reads a path. Without --shared their files come back
through the same connection.

Prints a line for each chunk done on standard output (on a terminal, a bar on standard error
instead); the workers' errors go to standard error and to STATE/messages. STATE/chunks.log gets
"INDEX HOST SECONDS" for each chunk, STATE/loads the number of workers started. Exit code 0 when
every chunk has its segment, else 1.
"""
import base64
import json
import signal
import os
import queue
import re
import shlex
import subprocess
import sys
import threading
import time

TRIES = 3
FILE_NAME = re.compile(rb'^(\d{5}(?:\.mp4|\.txt|\.frames\.tar))$')


class Slot:
    """One place a worker runs: a login (":" for this machine) and the worker running there now."""

    def __init__(self, login, number, slots_on_host):
        self.login = login
        self.number = number
        self.slots_on_host = slots_on_host
        self.process = None
        self.position = None  # the frame its engine stands at once ready, None while busy or starting
        self.chunks = {}      # the chunks out with its worker, and when each was handed out
        self.starts = 0
        self.failures_in_a_row = 0
        self.dropped = False
        self.restart = False       # stopped to start anew from the beginning
        self.said_failed = False   # the worker reported its chunk's failure before it ended

    @property
    def host(self):
        return self.login


class Farm:
    def __init__(self, state, parts, remote, logins, jobs, keep_frames, shared):
        self.state = state
        self.parts = parts
        self.remote = remote
        self.keep_frames = keep_frames
        self.shared = shared
        with open(os.path.join(parts, 'plan.json'), 'rb') as f:
            plan = json.loads(f.read().decode('utf-8'))
        self.chunks = plan['chunks']
        # where a chunk stands in the plan's hand-out order (the costliest first, then in time)
        order = plan.get('order') or list(range(len(self.chunks)))
        self.rank = {index: place for place, index in enumerate(order)}
        self.events = queue.Queue()
        self.slots = []
        local_slots = 0
        for login in logins:
            match = re.match(r'^(\d+)/(.*)$', login)
            count, host = (int(match.group(1)), match.group(2)) if match else (jobs, login)
            for _ in range(max(count, 1)):
                self.slots.append(Slot(host, len(self.slots), max(count, 1)))
            if host == ':':
                local_slots += max(count, 1)
        self.local_threads = str(max(1, (os.cpu_count() or 1) // max(local_slots, 1)))
        self.tries = {}
        self.failed_hosts = {}
        self.pending = [i for i in range(len(self.chunks)) if not self.recorded(i)]
        self.total = len(self.pending)
        self.done = 0
        self.loads = 0
        self.halted = False
        self.messages = open(os.path.join(state, 'messages'), 'a', errors='replace')
        self.log = open(os.path.join(state, 'chunks.log'), 'a')
        self.bar = sys.stderr.isatty()

    def recorded(self, index):
        base = os.path.join(self.parts, 'segments', '%05d' % index)
        return all(os.path.isfile(base + s) and os.path.getsize(base + s) > 0 for s in ('.mp4', '.txt'))

    # ---------------------------------------------------------------------------------------------
    # Workers

    def worker_command(self, slot):
        options = ['--serve'] + (['--keep-frames'] if self.keep_frames else [])
        if slot.login == ':':
            return ['/usr/bin/python3', os.path.join(self.parts, 'capture_worker.py')] + options + [self.parts]
        if not self.shared:
            options.append('--send')
        # Everything the remote side needs is in one base64 word: no shell there reads a path.
        boot = ('import os\n'
                'os.chdir(os.path.expanduser("~"))\n'
                'os.chdir(%r)\n'
                'os.environ.setdefault("LP_NUM_THREADS", str(max(1, (os.cpu_count() or 1) // %d)))\n'
                'os.execv("/usr/bin/python3", ["python3", "capture_worker.py"] + %r + ["."])\n'
                % (os.fsencode(self.remote), slot.slots_on_host, options))
        word = base64.b64encode(boot.encode()).decode()
        remote = "exec /usr/bin/python3 -c 'import base64,sys;exec(base64.b64decode(sys.argv[1]))' " + word
        ssh = shlex.split(os.environ.get('PARALLEL_SSH') or 'ssh')
        return ssh + ['--', slot.login, remote]

    def start(self, slot):
        env = dict(os.environ)
        if slot.login == ':':
            env.setdefault('LP_NUM_THREADS', self.local_threads)
        slot.process = subprocess.Popen(self.worker_command(slot), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        slot.position = None
        slot.chunks = {}
        slot.said_failed = False
        slot.starts += 1
        self.loads += 1
        threading.Thread(target=self.read_answers, args=(slot, slot.process), daemon=True).start()
        threading.Thread(target=self.read_errors, args=(slot, slot.process), daemon=True).start()

    def read_answers(self, slot, process):
        out = process.stdout
        try:
            for line in iter(out.readline, b''):
                words = line.split()
                if not words:
                    continue
                if words[0] == b'file' and len(words) == 3 and FILE_NAME.match(words[1]) and words[2].isdigit():
                    self.receive(out, words[1].decode(), int(words[2]))
                elif words[0] == b'ready' and len(words) == 2 and words[1].isdigit():
                    self.events.put((slot, process, 'ready', int(words[1])))
                elif words[0] in (b'done', b'failed') and len(words) >= 2 and words[1].isdigit():
                    self.events.put((slot, process, words[0].decode(), int(words[1])))
        except (OSError, ValueError) as error:
            self.events.put((slot, process, 'broken', str(error)))
        process.wait()
        self.events.put((slot, process, 'ended', process.returncode))

    def receive(self, out, name, size):
        """A chunk's file from a worker of another host, written whole or not at all."""
        final = os.path.join(self.parts, 'segments', name)
        partial = final + '.part'
        with open(partial, 'wb') as f:
            left = size
            while left > 0:
                block = out.read(min(left, 1 << 20))
                if not block:
                    raise OSError('the connection ended inside %s' % name)
                f.write(block)
                left -= len(block)
        os.replace(partial, final)

    def read_errors(self, slot, process):
        for raw in iter(process.stderr.readline, b''):
            line = raw.decode(errors='replace').rstrip('\n')
            self.messages.write(line + '\n')
            self.messages.flush()
            self.show(line, sys.stderr)

    def show(self, line, stream):
        if self.bar:
            sys.stderr.write('\r\033[K')
        stream.write(line + '\n')
        stream.flush()
        self.draw_bar()

    def draw_bar(self):
        if self.bar:
            width = 40
            filled = width * self.done // max(self.total, 1)
            sys.stderr.write('\rcapture: [%s%s] %d of %d chunks' % ('#' * filled, '-' * (width - filled), self.done,
                                                                     self.total))
            sys.stderr.flush()

    def tell(self, slot, text):
        try:
            slot.process.stdin.write(text.encode() + b'\n')
            slot.process.stdin.flush()
        except (OSError, ValueError):
            pass

    # ---------------------------------------------------------------------------------------------
    # Hand-out

    def takes(self, slot, index, position):
        """Whether a worker standing at `position` takes the chunk: its engine has not passed it, and
        it failed on this host only when no other host can take it."""
        if self.chunks[index][0] < position:
            return False
        failed_here = slot.login in self.failed_hosts.get(index, set())
        return not failed_here or not any(s.login != slot.login and not s.dropped for s in self.slots)

    def hand_out(self, slot):
        """Gives a ready worker its next chunk, the first in the plan's order that its engine has
        not passed; a worker whose engine has passed every chunk left for it starts anew, and one
        with nothing to take waits until the end."""
        if self.halted:
            self.tell(slot, 'stop')
            return
        usable = [i for i in self.pending if self.takes(slot, i, slot.position)]
        if usable:
            index = min(usable, key=lambda i: self.rank.get(i, i))
            self.pending.remove(index)
            slot.chunks[index] = time.monotonic()
            slot.position = None
            self.tell(slot, 'chunk %d' % index)
        elif any(self.takes(slot, i, 0) for i in self.pending):
            # only chunks its engine has passed are left for it: a new engine starts from the beginning
            slot.restart = True
            slot.position = None
            self.tell(slot, 'stop')

    def wake_idle(self):
        """Hands chunks to waiting workers, and stops them all once nothing is left to do."""
        busy = any(s.chunks for s in self.slots)
        for slot in self.slots:
            if slot.process is None or slot.position is None:
                continue
            if self.halted or (not self.pending and not busy):
                slot.position = None
                self.tell(slot, 'stop')
            else:
                self.hand_out(slot)

    def chunk_failed(self, slot, index):
        slot.failures_in_a_row += 1
        slot.chunks.pop(index, None)
        self.tries[index] = self.tries.get(index, 0) + 1
        self.failed_hosts.setdefault(index, set()).add(slot.login)
        if self.tries[index] >= TRIES:
            # no new chunks; the ones running are finished, so that --resume finds them
            self.halted = True
        else:
            self.pending.append(index)
            self.pending.sort()

    def ended(self, slot, status):
        """A worker's process has ended: its chunk goes back, and the slot gets a new worker where
        work is left for it."""
        if slot.chunks:
            # it went without a word on its chunks (killed, or its host went away)
            for index in list(slot.chunks):
                self.show('capture: chunk %d: the worker on %s ended with status %s' % (index, slot.host, status),
                          sys.stderr)
                self.chunk_failed(slot, index)
        elif status != 0 and not slot.restart and not slot.said_failed:
            slot.failures_in_a_row += 1
        slot.process = None
        slot.position = None
        restart, slot.restart = slot.restart, False
        if slot.failures_in_a_row >= TRIES:
            slot.dropped = True
            self.show('capture: warning: the worker on %s failed %d times in a row: that slot is left out'
                      % (slot.host, slot.failures_in_a_row), sys.stderr)
        elif self.pending and not self.halted and (restart or status != 0 or slot.failures_in_a_row):
            self.start(slot)

    def run(self):
        for slot in self.slots:
            slot.restart = False
            if self.pending:
                self.start(slot)
        self.draw_bar()
        while any(s.process for s in self.slots):
            slot, process, kind, value = self.events.get()
            if process is not slot.process:
                continue
            if kind == 'ready':
                slot.position = value
            elif kind == 'done':
                self.done += 1
                slot.failures_in_a_row = 0
                seconds = time.monotonic() - slot.chunks.pop(value, time.monotonic())
                self.log.write('%d\t%s\t%.1f\n' % (value, slot.host, seconds))
                self.log.flush()
                first, last, _ = self.chunks[value]
                self.show('capture: chunk %d (frames %d-%d) recorded on %s in %.1f s'
                          % (value, first, last, slot.host, seconds), sys.stderr if self.bar else sys.stdout)
            elif kind == 'failed':
                slot.said_failed = True
                self.chunk_failed(slot, value)
            elif kind == 'ended':
                self.ended(slot, value)
            self.wake_idle()
        if self.bar:
            sys.stderr.write('\n')
        with open(os.path.join(self.state, 'loads'), 'w') as f:
            f.write('%d\n' % self.loads)
        return 0 if all(self.recorded(i) for i in range(len(self.chunks))) else 1


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    flags = [a for a in sys.argv[1:] if a.startswith('--')]
    if len(args) != 5 or not args[4].isdigit() or set(flags) - {'--keep-frames', '--shared'}:
        print('usage: capture_farm.py STATE PARTS REMOTE HOSTS JOBS [--keep-frames] [--shared]', file=sys.stderr)
        return 1
    state, parts, remote, hosts, jobs = args
    with open(hosts, 'rb') as f:
        logins = [os.fsdecode(line.strip()) for line in f if line.strip()]
    farm = Farm(state, parts, remote, logins, int(jobs), '--keep-frames' in flags, '--shared' in flags)
    # ended by a signal, it still ends its workers, which stop their engines and leave no scratch
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    try:
        return farm.run()
    except KeyboardInterrupt:
        return 130
    finally:
        for slot in farm.slots:
            if slot.process and slot.process.poll() is None:
                slot.process.terminate()
        for slot in farm.slots:
            if slot.process:
                try:
                    slot.process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    slot.process.kill()


if __name__ == '__main__':
    sys.exit(main())
