"""Copies a demo and gives the copy settings of its own, for the tools that run the engine on a
demo: capture, the demo map's thumbnails, benchmarks.

No script is read here. The copy leaves out links that lead out of the demo or back up its tree;
what a tool needs to know of the demo comes from `orvanel --describe`; settings go into a script
of their own whose name sorts after every entry of the demo's top directory, so that the engine
reads it last and its values win, and the engine's own reading of the copy confirms that they did.
"""
import fnmatch
import json
import math
import os
import re
import stat
import struct
import subprocess
import sys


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


def copy_demo(demo, work, leave_out=('video',), warn=None):
    """Copies the directory `demo` to `work` (which must not exist), without the top-level entries
    that match a pattern of `leave_out` (an earlier recording in video/).

    The demo is untrusted: a symbolic link is followed, as the engine does, only to what lies inside
    the demo and has not been copied yet. A link out of the demo would carry the user's other files
    into the copy (which a capture sends to other hosts), a link back up the tree would make the copy
    endless, and a pipe or device could hold it up for ever: each is left out and named through
    `warn` (a function of one text; by default a line on standard error). The tree is walked here,
    without opening a file; cp copies the files, a directory at a time."""
    if not os.path.isdir(demo):
        raise DemoError("'%s' is not a directory" % demo)
    if warn is None:
        def warn(text):
            sys.stderr.buffer.write(os.fsencode('warning: %s\n' % text))
            sys.stderr.flush()
    top = os.path.abspath(demo)
    root = os.path.realpath(demo)
    seen = set()

    def inside(path):
        return path == root or path.startswith(root.rstrip(os.sep) + os.sep)

    def shown(path):
        return os.path.relpath(path, top)

    def copy_directory(source, target, first_level):
        info = os.stat(source)
        if (info.st_dev, info.st_ino) in seen:
            warn("'%s' leads back to a directory copied already (a link loop?): left out" % shown(source))
            return
        seen.add((info.st_dev, info.st_ino))
        os.makedirs(target)
        # real entries before links, so that a link to a directory does not take that directory's place
        with os.scandir(source) as entries:
            names = sorted((entry.is_symlink(), entry.name) for entry in entries)
        files, directories = [], []
        for _, name in names:
            if first_level and any(fnmatch.fnmatchcase(name, p) for p in leave_out):
                continue
            path = os.path.join(source, name)
            if os.path.islink(path):
                real = os.path.realpath(path)
                if not os.path.exists(real):
                    warn("'%s' is a link to nothing: left out" % shown(path))
                    continue
                if not inside(real):
                    warn("'%s' is a link that leads out of the demo: left out" % shown(path))
                    continue
            mode = os.stat(path).st_mode
            if stat.S_ISDIR(mode):
                directories.append(name)
            elif stat.S_ISREG(mode):
                files.append(path)
            else:
                warn("'%s' is neither a file nor a directory: left out" % shown(path))
        if files:
            # a link to a file inside the demo is copied as the file it names
            run = subprocess.run(['cp', '-L', '--', *files, target + '/'], capture_output=True, text=True,
                                 errors='replace')
            if run.returncode != 0:
                raise DemoError('cannot copy the demo %s: %s' % (demo, run.stderr.strip()))
        for name in directories:
            copy_directory(os.path.join(source, name), os.path.join(target, name), False)

    try:
        copy_directory(top, os.path.abspath(work), True)
    except OSError as error:
        raise DemoError('cannot copy the demo %s: %s' % (demo, error))


def _inside(path, directory):
    """True when the real path `path` is `directory` or lies below it."""
    return path == directory or path.startswith(directory.rstrip(os.sep) + os.sep)


def copy_demo_inside(demo, work, leave_out=('video',)):
    """Copies the directory `demo` to `work` (which must not exist) with cp, without the top-level
    entries that match a pattern of `leave_out`, following no symbolic link: a demo from elsewhere
    may hold a link to a loop or to the whole disk, which a copy that follows links fills the disk
    with. A link that leads to another place inside the demo is made again in the copy, leading to
    the same place there; one that leads out of the demo, nowhere, or up into a directory that
    holds it (a loop) is left out, and so are FIFOs, sockets and devices. Returns the demo's paths
    of what was left out, sorted."""
    if not os.path.isdir(demo):
        raise DemoError("'%s' is not a directory" % demo)
    root = os.path.realpath(demo)
    top = os.path.abspath(work)
    os.makedirs(top)
    names = sorted(n for n in os.listdir(root) if not any(fnmatch.fnmatchcase(n, p) for p in leave_out))
    if names:
        # -P: links are copied as links, never followed
        run = subprocess.run(['cp', '-R', '-P', '--', *[os.path.join(root, n) for n in names], top + '/'],
                             capture_output=True, text=True, errors='replace')
        if run.returncode != 0:
            raise DemoError('cannot copy the demo %s: %s' % (demo, run.stderr.strip()))
    left_out = []
    try:
        for directory, subdirectories, files in os.walk(top):
            for name in subdirectories + files:
                there = os.path.join(directory, name)
                shown = os.path.relpath(there, top)
                original = os.path.join(root, shown)
                if os.path.islink(there):
                    real = os.path.realpath(original)
                    os.remove(there)
                    if (not _inside(real, root) or not os.path.exists(real)
                            or _inside(os.path.dirname(original), real)):
                        left_out.append(shown)
                        continue
                    os.symlink(os.path.relpath(os.path.join(top, os.path.relpath(real, root)), directory), there)
                elif not os.path.isdir(there) and not os.path.isfile(there):
                    os.remove(there)
                    left_out.append(shown)
    except OSError as e:
        raise DemoError('cannot copy the demo %s: %s' % (demo, e))
    return sorted(left_out)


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
