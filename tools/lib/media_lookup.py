"""Finds a demo's media file the way the engine does, for the tools that read the music."""
import os
import shutil
import zipfile

# archives that stand for the directory of the same name, in the order the engine tries them
ARCHIVE_EXTENSIONS = ('.dat', '.DAT', '.zip', '.ZIP')


class MediaError(Exception):
    """The media file cannot be found or read; the text says why."""


def find_media(root, name, target):
    """Resolves a media name as the engine does: a real file first, then a zip archive named like
    a directory of the path (data/x.ogg in data.dat), the deepest directory first, caseless member
    names. Returns the path of a real file; an archive member is extracted to `target` plus the
    member's extension."""
    parts = [p for p in name.replace('\\', '/').split('/') if p not in ('', '.')]
    if not parts or '..' in parts:
        raise MediaError("music file '%s' is outside the demo" % name)
    real = os.path.join(root, *parts)
    if os.path.isfile(real):
        return real
    for cut in range(len(parts) - 1, 0, -1):
        base = os.path.join(root, *parts[:cut])
        for extension in ARCHIVE_EXTENSIONS:
            archive = base + extension
            if not os.path.isfile(archive):
                continue
            member = '/'.join(parts[cut:]).lower()
            try:
                with zipfile.ZipFile(archive) as z:
                    for info in z.infolist():
                        if info.filename.lower() == member:
                            path = target + os.path.splitext(member)[1]
                            with z.open(info) as source, open(path, 'wb') as out:
                                shutil.copyfileobj(source, out)
                            return path
            except (zipfile.BadZipFile, OSError):
                raise MediaError("archive '%s' cannot be read" % archive)
            # the first archive found decides, as in the engine
            raise MediaError("music file '%s' not found in '%s'" % (name, archive))
    raise MediaError("music file '%s' not found" % name)
