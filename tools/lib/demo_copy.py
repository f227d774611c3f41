"""Copies a demo and gives the copy settings of its own, for the tools that run the engine on a
demo: capture, the demo map's thumbnails, benchmarks.

No script is read here. The copy is made by cp; what a tool needs to know of the demo comes from
`orvanel --describe`; settings go into a script of their own whose name sorts after every entry of
the demo's top directory, so that the engine reads it last and its values win, and the engine's own
reading of the copy confirms that they did.
"""
import fnmatch
import json
import math
import os
import re
import struct
import subprocess


class DemoError(Exception):
    """The demo cannot be copied or read; the text says why."""


def describe(binary, demo, timeout=300):
    """The engine's reading of `demo` (`orvanel --describe`), as a dict. A demo that does not read
    raises DemoError with the engine's error lines."""
    try:
        run = subprocess.run([binary, '--describe', demo], capture_output=True, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise DemoError('cannot run the engine %s: %s' % (binary, e))
    if run.returncode != 0:
        errors = run.stderr.decode('utf-8', 'replace')
        # the message may follow the trace's unfinished line
        lines = re.findall(r'Error: .*', errors) or errors.strip().splitlines()[-5:]
        raise DemoError('\n'.join(lines) or 'the engine failed on %s' % demo)
    try:
        return json.loads(run.stdout.decode('utf-8', 'replace'))
    except ValueError as e:
        raise DemoError('the engine gave no readable description of %s: %s' % (demo, e))


def copy_demo(demo, work, leave_out=('video',)):
    """Copies the directory `demo` to `work` (which must not exist) with cp, following symbolic
    links as the engine does, without the top-level entries that match a pattern of `leave_out`
    (an earlier recording in video/)."""
    if not os.path.isdir(demo):
        raise DemoError("'%s' is not a directory" % demo)
    os.makedirs(work)
    names = sorted(n for n in os.listdir(demo) if not any(fnmatch.fnmatchcase(n, p) for p in leave_out))
    if not names:
        return
    # absolute paths after --: no entry name is ever read as a switch
    sources = [os.path.join(os.path.abspath(demo), n) for n in names]
    run = subprocess.run(['cp', '-R', '-L', '--', *sources, os.path.abspath(work) + '/'],
                         capture_output=True, text=True, errors='replace')
    if run.returncode != 0:
        raise DemoError('cannot copy the demo %s: %s' % (demo, run.stderr.strip()))


def last_script_name(top, base):
    """A script name that sorts after every entry of the directory `top` in byte order (the order
    the engine reads scripts in): `~BASE.kvs`, or when an entry sorts after that, that entry's
    name with `~BASE.kvs` appended."""
    name = os.fsencode('~%s.kvs' % base)
    last = max((os.fsencode(n) for n in os.listdir(top)), default=b'')
    if last >= name:
        name = last + name
    if len(name) > 255:
        raise DemoError("the entry '%s' of %s leaves no room for a script named after it"
                        % (os.fsdecode(last), top))
    return os.fsdecode(name)


def _same_value(wanted, found):
    """A setting as written against the engine's value: numbers as the engine's floats."""
    if isinstance(found, str) or found is None:
        return str(wanted) == found
    as_float = struct.unpack('f', struct.pack('f', float(wanted)))[0]
    return math.isclose(as_float, float(found), rel_tol=1e-6, abs_tol=1e-9)


def set_settings(binary, work, base, settings, comment):
    """Writes `settings` (name -> value, in order) into a script of the copy `work` that the engine
    reads last, and returns the engine's description of the copy. Raises DemoError when the engine
    does not read the copy or a setting did not take (the demo's own value would win)."""
    path = os.path.join(work, last_script_name(work, base))
    with open(path, 'w', encoding='utf-8') as f:
        f.write('; %s\n' % comment)
        for name, value in settings.items():
            f.write('%s %s\n' % (name, value))
    described = describe(binary, work)
    config = {k.lower(): v for k, v in described['config'].items()}
    for name, value in settings.items():
        found = config.get(name.lower())
        if not _same_value(value, found):
            raise DemoError('the setting %s %s did not take in the copy of the demo (the engine reads %s)'
                            % (name, value, found))
    return described
