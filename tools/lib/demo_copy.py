"""Copies a demo's directory for the tools that work on a copy (the capture's staged demo), treating
the demo as untrusted: what a symbolic link reaches is copied only when it lies inside the demo and
has not been copied yet, so that a link back up the tree cannot make the copy endless, and a link
out of the demo cannot pull the user's other files into it (the staged copy travels to other hosts).
Files that are neither plain files nor directories (pipes, devices) are left out: reading one could
wait forever."""
import os
import shutil
import stat


def _inside(path, root):
    return path == root or path.startswith(root.rstrip(os.sep) + os.sep)


def copy_demo(demo, target, leave_out=(), warn=print):
    """Copies the directory `demo` to `target` (which must not exist). Names in `leave_out` are left
    out at the top level. Every entry left out for safety is named through `warn`."""
    root = os.path.realpath(demo)
    seen = set()

    def show(path):
        return os.fsdecode(os.path.relpath(path, demo)).encode('utf-8', 'backslashreplace').decode('utf-8')

    def copy_directory(source, destination, top):
        real = os.path.realpath(source)
        info = os.stat(real)
        if (info.st_dev, info.st_ino) in seen:
            warn("'%s' leads back to a directory copied already (a link loop?): left out" % show(source))
            return
        seen.add((info.st_dev, info.st_ino))
        os.mkdir(destination)
        # real entries before links, so that a link to a directory does not take that directory's place
        with os.scandir(source) as entries:
            names = sorted((entry.is_symlink(), entry.name) for entry in entries)
        for _, name in names:
            if top and name in leave_out:
                continue
            path = os.path.join(source, name)
            copy_entry(path, os.path.join(destination, name))

    def copy_entry(path, destination):
        if os.path.islink(path):
            real = os.path.realpath(path)
            if not os.path.exists(real):
                warn("'%s' is a link to nothing: left out" % show(path))
                return
            if not _inside(real, root):
                warn("'%s' is a link that leads out of the demo: left out" % show(path))
                return
        info = os.stat(path)
        if stat.S_ISDIR(info.st_mode):
            copy_directory(path, destination, False)
        elif stat.S_ISREG(info.st_mode):
            shutil.copyfile(path, destination)
        else:
            warn("'%s' is neither a file nor a directory: left out" % show(path))

    copy_directory(demo, target, True)
