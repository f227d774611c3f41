"""Headless Chromium driven through the DevTools protocol, for tests of pages the tools write.

The protocol runs over the pipe Chromium opens with --remote-debugging-pipe (commands read from
its descriptor 3, answers and events written to its descriptor 4, each message JSON ended by a NUL
byte), so no port is opened and nothing but the standard library is needed.
"""
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync']


class BrowserError(Exception):
    pass


class Browser:
    """One headless Chromium with a fresh profile and one page; use it as a context manager."""

    def __init__(self, width=1400, height=1000, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix='map-browser-')
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()

        def place_pipes():
            # fresh copies first, so that neither lands on a descriptor the other still needs
            a, b = os.dup(commands_read), os.dup(answers_write)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.process = subprocess.Popen(
            ['chromium'] + CHROMIUM_FLAGS + ['--user-data-dir=' + self.profile, '--remote-debugging-pipe',
                                             '--window-size=%d,%d' % (width, height), 'about:blank'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=place_pipes, close_fds=False)
        os.close(commands_read)
        os.close(answers_write)
        self.buffer = b''
        self.next_id = 0
        self.events = []
        self.session = None
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        self.call('Page.enable')
        self.call('Runtime.enable')

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is None:
            try:
                self.session = None
                self.call('Browser.close', timeout=5)
            except (BrowserError, OSError):
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for fd in (self.commands, self.answers):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def _message(self, deadline):
        while b'\0' not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError('no answer from Chromium in time')
            ready, _, _ = select.select([self.answers], [], [], left)
            if ready:
                chunk = os.read(self.answers, 1 << 20)
                if not chunk:
                    raise BrowserError('Chromium closed its pipe (exit code %s)' % self.process.poll())
                self.buffer += chunk
        text, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(text)

    def call(self, method, params=None, timeout=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if self.session:
            message['sessionId'] = self.session
        os.write(self.commands, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            answer = self._message(deadline)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise BrowserError('%s: %s' % (method, answer['error']))
                return answer.get('result', {})
            if 'method' in answer:
                self.events.append(answer)

    def wait_event(self, method, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            for i, event in enumerate(self.events):
                if event['method'] == method:
                    return self.events.pop(i)
            answer = self._message(deadline)
            if 'method' in answer:
                self.events.append(answer)

    def open(self, path):
        """Loads a file and waits for its load event."""
        self.events = []
        self.call('Page.navigate', {'url': 'file://' + os.path.abspath(path)})
        self.wait_event('Page.loadEventFired')

    def evaluate(self, expression):
        """The value of a JavaScript expression (awaited when it is a promise), as JSON data."""
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True})
        if 'exceptionDetails' in result:
            raise BrowserError('page script failed: %s' % json.dumps(result['exceptionDetails'])[:2000])
        return result['result'].get('value')

    def wait_for(self, expression, timeout=20):
        deadline = time.monotonic() + timeout
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                raise BrowserError('never true: ' + expression)
            time.sleep(0.05)

    def click(self, x, y):
        """A real left click at a point of the viewport, as a mouse would give it."""
        for kind in ('mouseMoved', 'mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': 'left',
                                                   'buttons': 1 if kind == 'mousePressed' else 0,
                                                   'clickCount': 0 if kind == 'mouseMoved' else 1})

    def wheel(self, x, y, delta_y):
        self.call('Input.dispatchMouseEvent', {'type': 'mouseWheel', 'x': x, 'y': y, 'deltaX': 0, 'deltaY': delta_y})
