"""The 3D models of the bundled demo, and the small 3DS and LWO2 writers that store them.

Geometry is computed in double precision with detmath's sine and cosine (the same bits on every
machine) and stored as IEEE single floats, so the files come out byte for byte the same. Models are
given in the engine's scene coordinates (y up); the 3DS writer turns them into the file's z-up
axes, which the engine turns back when it reads them. Polygons run counter-clockwise seen from
outside, so that their normals point out.
"""
import struct

import numpy as np

import detmath as dm

# ---------------------------------------------------------------------------------------------
# 3DS: little-endian chunks, each a u16 id and a u32 length that counts its own 6-byte header


def _chunk(chunk_id, body):
    return struct.pack('<HI', chunk_id, 6 + len(body)) + body


def _cstr(text):
    return text.encode('ascii') + b'\0'


def _colour_3ds(rgb):
    # 24-bit colour, one byte per channel
    return _chunk(0x0011, bytes(int(np.floor(c * 255.0 + 0.5)) for c in rgb))


def _percent_3ds(fraction):
    return _chunk(0x0030, struct.pack('<H', int(np.floor(fraction * 100.0 + 0.5))))


def material_3ds(name, diffuse, ambient=(0.0, 0.0, 0.0), specular=(0.0, 0.0, 0.0), shininess=0.2,
                 transparency=0.0, texture=None):
    body = _chunk(0xA000, _cstr(name))
    body += _chunk(0xA010, _colour_3ds(ambient)) + _chunk(0xA020, _colour_3ds(diffuse))
    body += _chunk(0xA030, _colour_3ds(specular)) + _chunk(0xA040, _percent_3ds(shininess))
    if transparency:
        body += _chunk(0xA050, _percent_3ds(transparency))
    if texture:
        body += _chunk(0xA200, _percent_3ds(1.0) + _chunk(0xA300, _cstr(texture)))
    return _chunk(0xAFFF, body)


def object_3ds(name, positions, triangles, material, uvs=None):
    """A named triangle mesh. positions: (n, 3) scene coordinates; triangles: (m, 3) indices."""
    assert len(positions) < 65536 and len(triangles) < 65536
    vertices = struct.pack('<H', len(positions))
    for x, y, z in positions:
        vertices += struct.pack('<fff', x, -z, y)  # scene (x, y, z) is the file's (x, -z, y)
    mesh = _chunk(0x4110, vertices)
    if uvs is not None:
        mesh += _chunk(0x4140, struct.pack('<H', len(uvs)) + b''.join(struct.pack('<ff', u, v) for u, v in uvs))
    faces = struct.pack('<H', len(triangles))
    for a, b, c in triangles:
        faces += struct.pack('<HHHH', a, b, c, 0)
    group = _cstr(material) + struct.pack('<H', len(triangles))
    group += b''.join(struct.pack('<H', i) for i in range(len(triangles)))
    mesh += _chunk(0x4120, faces + _chunk(0x4130, group))
    return _chunk(0x4000, _cstr(name) + _chunk(0x4100, mesh))


def file_3ds(materials, objects):
    editor = _chunk(0x3D3E, struct.pack('<I', 3)) + b''.join(materials) + b''.join(objects)
    return _chunk(0x4D4D, _chunk(0x0002, struct.pack('<I', 3)) + _chunk(0x3D3D, editor))


# ---------------------------------------------------------------------------------------------
# LWO2: a big-endian IFF form; chunks of u32 size padded to even length, sub-chunks of u16 length


def _iff(chunk_id, body):
    return chunk_id + struct.pack('>I', len(body)) + body + (b'\0' if len(body) % 2 else b'')


def _sub(chunk_id, body):
    return chunk_id + struct.pack('>H', len(body)) + body


def _s0(text):
    data = text.encode('ascii') + b'\0'
    return data + (b'\0' if len(data) % 2 else b'')


def _vx(index):
    return struct.pack('>H', index) if index < 0xFF00 else struct.pack('>I', 0xFF000000 | index)


def surface_lwo2(name, colour, diffuse=1.0, specular=0.0, image=0):
    """A surface: base colour, diffuse and specular levels, and the image clip it maps (0 none)."""
    body = _s0(name) + _s0('')
    body += _sub(b'COLR', struct.pack('>fff', *colour) + _vx(0))
    body += _sub(b'DIFF', struct.pack('>f', diffuse) + _vx(0))
    body += _sub(b'SPEC', struct.pack('>f', specular) + _vx(0))
    # the engine takes the specular colour from the glossiness: the same level there
    body += _sub(b'GLOS', struct.pack('>f', specular) + _vx(0))
    if image:
        block = _sub(b'IMAP', _s0('\x80') + _sub(b'CHAN', b'COLR')) + _sub(b'PROJ', struct.pack('>H', 5))
        block += _sub(b'IMAG', _vx(image)) + _sub(b'VMAP', _s0('uv'))
        body += _sub(b'BLOK', block)
    return _iff(b'SURF', body)


def file_lwo2(tags, layers, surfaces, clips=()):
    """tags: surface names; layers: (positions, polygons, polygon tag indices, uvs or None);
    surfaces: from surface_lwo2; clips: (index, file name) of still images."""
    body = _iff(b'TAGS', b''.join(_s0(t) for t in tags))
    for number, (positions, polygons, polygon_tags, uvs) in enumerate(layers):
        body += _iff(b'LAYR', struct.pack('>HH', number, 0) + struct.pack('>fff', 0.0, 0.0, 0.0) + _s0(''))
        body += _iff(b'PNTS', b''.join(struct.pack('>fff', *p) for p in positions))
        if uvs is not None:
            entries = b''.join(_vx(i) + struct.pack('>ff', u, v) for i, (u, v) in enumerate(uvs))
            body += _iff(b'VMAP', b'TXUV' + struct.pack('>H', 2) + _s0('uv') + entries)
        pols = b'FACE' + b''.join(struct.pack('>H', len(p)) + b''.join(_vx(i) for i in p) for p in polygons)
        body += _iff(b'POLS', pols)
        body += _iff(b'PTAG', b'SURF' + b''.join(_vx(f) + _vx(t) for f, t in enumerate(polygon_tags)))
    for index, name in clips:
        body += _iff(b'CLIP', struct.pack('>I', index) + _sub(b'STIL', _s0(name)))
    body += b''.join(surfaces)
    return b'FORM' + struct.pack('>I', 4 + len(body)) + b'LWO2' + body


# ---------------------------------------------------------------------------------------------
# Shapes


def _normalize(v):
    return v / np.sqrt(np.sum(v * v, axis=-1, keepdims=True))


def _grid_quads(rows, columns, wrap_rows, wrap_columns):
    """Quads of a rows x columns grid of points (row-major), counter-clockwise for a surface whose
    outside lies to the left of the row direction turned towards the column direction."""
    quads = []
    for i in range(rows if wrap_rows else rows - 1):
        for j in range(columns if wrap_columns else columns - 1):
            a = i * columns + j
            b = i * columns + (j + 1) % columns
            c = ((i + 1) % rows) * columns + (j + 1) % columns
            d = ((i + 1) % rows) * columns + j
            quads.append((a, d, c, b))
    return quads


def _split(quads):
    """Each quad as two triangles, for 3DS."""
    triangles = []
    for a, b, c, d in quads:
        triangles += [(a, b, c), (a, c, d)]
    return triangles


def _tube(centre, tangent, radius, sides):
    """Points of a tube of `sides` round a closed curve (centre and tangent per sample)."""
    # a frame that turns with the curve: the normal from the second difference, then the binormal
    curvature = np.roll(centre, -1, axis=0) - 2.0 * centre + np.roll(centre, 1, axis=0)
    binormal = _normalize(np.cross(tangent, curvature))
    normal = np.cross(binormal, tangent)
    angles = dm.TWO_PI * np.arange(sides) / sides
    c, s = dm.cos(angles), dm.sin(angles)
    ring = normal[:, None, :] * c[None, :, None] + binormal[:, None, :] * s[None, :, None]
    return (centre[:, None, :] + radius * ring).reshape(-1, 3)


def knot():
    """A (2, 3) torus knot as a tube, for the toon pass: 3DS, one material, 2304 triangles."""
    samples, sides = 144, 8
    t = dm.TWO_PI * np.arange(samples) / samples
    r = 2.0 + dm.cos(3.0 * t)
    centre = np.stack([r * dm.cos(2.0 * t), r * dm.sin(2.0 * t), 1.1 * dm.sin(3.0 * t)], axis=-1) * 0.9
    tangent = _normalize(np.roll(centre, -1, axis=0) - np.roll(centre, 1, axis=0))
    positions = _tube(centre, tangent, 0.42, sides)
    # the tube's sides turn the other way round the curve from the torus's: reverse its quads
    triangles = _split([q[::-1] for q in _grid_quads(samples, sides, True, True)])
    material = material_3ds('toon', diffuse=(1.0, 0.55, 0.2), ambient=(0.3, 0.12, 0.05), specular=(1.0, 0.9, 0.7),
                            shininess=0.35)
    return file_3ds([material], [object_3ds('knot', positions, triangles, 'toon')])


def torus(major, minor, rings, sides):
    u = dm.TWO_PI * np.arange(rings) / rings
    v = dm.TWO_PI * np.arange(sides) / sides
    cu, su = dm.cos(u)[:, None], dm.sin(u)[:, None]
    cv, sv = dm.cos(v)[None, :], dm.sin(v)[None, :]
    radius = major + minor * cv
    points = np.stack([radius * cu, minor * sv + 0 * cu, -radius * su], axis=-1)
    return points.reshape(-1, 3), _grid_quads(rings, sides, True, True)


def chrome_torus():
    """A torus of quads for the environment pass: LWO2, one surface."""
    points, quads = torus(1.3, 0.45, 32, 14)
    surface = surface_lwo2('chrome', (0.85, 0.9, 1.0), 1.0, 0.8)
    return file_lwo2(['chrome'], [(points, quads, [0] * len(quads), None)], [surface])


def tunnel_ring():
    """One octagonal frame of the objectMatrix tunnel: 8 segments of four quads each, LWO2."""
    segments = 8
    angles = dm.TWO_PI * (np.arange(segments) + 0.5) / segments
    c, s = dm.cos(angles), dm.sin(angles)
    # the frame's cross-section, round which each segment runs: outer front, outer back,
    # inner back, inner front (counter-clockwise seen along the segment)
    section = [(3.0, 0.2), (3.0, -0.2), (2.5, -0.2), (2.5, 0.2)]
    points = []
    for k in range(segments):
        for radius, z in section:
            points.append((radius * c[k], radius * s[k], z))
    quads = []
    for k in range(segments):
        a, b = 4 * k, 4 * ((k + 1) % segments)
        for e in range(4):
            f = (e + 1) % 4
            quads.append((a + e, a + f, b + f, b + e))
    tags = [0 if e in (0, 2) else 1 for _ in range(segments) for e in range(4)]
    surfaces = [surface_lwo2('frame', (0.35, 0.75, 1.0), 0.9, 0.6), surface_lwo2('edge', (1.0, 0.4, 0.8), 1.0, 0.3)]
    return file_lwo2(['frame', 'edge'], [(points, quads, tags, None)], surfaces)


def _sphere_grid(rings, sides, radius_of):
    """A closed sphere of (rings - 1) latitude circles and two poles; radius_of(theta, phi)."""
    positions = [(0.0, radius_of(0.0, 0.0), 0.0)]
    for i in range(1, rings):
        theta = dm.PI * i / rings
        for j in range(sides):
            phi = dm.TWO_PI * j / sides
            r = radius_of(theta, phi)
            positions.append((r * dm.sin(theta) * dm.cos(phi), r * dm.cos(theta), -r * dm.sin(theta) * dm.sin(phi)))
    positions.append((0.0, -radius_of(dm.PI, 0.0), 0.0))
    bottom = len(positions) - 1
    polygons = []
    for j in range(sides):
        polygons.append((0, 1 + j, 1 + (j + 1) % sides))
    for i in range(rings - 2):
        for j in range(sides):
            a = 1 + i * sides + j
            b = 1 + i * sides + (j + 1) % sides
            polygons.append((a, a + sides, b + sides, b))
    base = 1 + (rings - 2) * sides
    for j in range(sides):
        polygons.append((base + j, bottom, base + (j + 1) % sides))
    return positions, polygons


def blob(spiky):
    """The morph's two poses, the same mesh: a sphere, or the sphere grown into a star. LWO2."""
    def radius(theta, phi):
        if not spiky:
            return 1.0
        wave = dm.sin(3.0 * theta) * dm.cos(4.0 * phi)
        return 1.0 + 0.55 * wave * wave + 0.15 * dm.sin(6.0 * phi) * dm.sin(theta)
    positions, polygons = _sphere_grid(16, 24, radius)
    surface = surface_lwo2('skin', (0.95, 0.35, 0.55), 0.9, 0.5)
    return file_lwo2(['skin'], [(positions, polygons, [0] * len(polygons), None)], [surface])


def relief():
    """A stone slab of 24 vertices with each side mapped whole, for the bump pass: 3DS, textured."""
    half = (1.6, 1.0, 0.12)
    # each side: outward axis, then the directions of u (right) and of v (down the picture)
    sides = [((0, 0, 1), (1, 0, 0), (0, -1, 0)), ((0, 0, -1), (-1, 0, 0), (0, -1, 0)),
             ((1, 0, 0), (0, 0, -1), (0, -1, 0)), ((-1, 0, 0), (0, 0, 1), (0, -1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, 1)), ((0, -1, 0), (1, 0, 0), (0, 0, -1))]
    positions, uvs, triangles = [], [], []
    for n, u, v in sides:
        base = len(positions)
        for cu, cv in ((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)):
            positions.append(tuple(half[k] * (n[k] + (2 * cu - 1) * u[k] + (2 * cv - 1) * v[k]) for k in range(3)))
            # v = 0 at the picture's bottom row, as modellers write it: cv runs down the picture
            uvs.append((cu, 1.0 - cv))
        triangles += [(base, base + 3, base + 2), (base, base + 2, base + 1)]
    material = material_3ds('stone', diffuse=(0.9, 0.85, 0.8), ambient=(0.2, 0.2, 0.2), texture='STONE.TGA')
    return file_3ds([material], [object_3ds('slab', positions, triangles, 'stone', uvs)])


def models():
    """Files under data/models/, real files: relative name -> bytes."""
    return {
        'knot.3ds': knot(),
        'torus.lwo': chrome_torus(),
        'ring.lwo': tunnel_ring(),
        'blob_round.lwo': blob(False),
        'blob_star.lwo': blob(True),
        'relief.3ds': relief(),
    }


def layer_scripts():
    """The object layer scripts under data/layers/: relative name -> text."""
    return {
        # lit by the two lights, banded by the toon ramp, outlined in black
        'knot.txt': ('; the knot: lit, banded into three tones, outlined\n'
                     '{\nmode shaded\ncolor 1 1 1 1\n}\n'
                     '{\nmode cell\ncolor 1 1 1 1\nblend DST_COLOR ZERO\ntexture data/textures/toon.tga\n}\n'
                     '{\nmode outline\ncolor 0 0 0 1\nlinewidth 3\n}\n'),
        'chrome.txt': ('; the chrome torus: the world reflected in it\n'
                       '{\nmode environment\ncolor 1 1 1 1\ntexture data/textures/chrome.tga\n}\n'),
        'tunnel.txt': ('; the tunnel rings: lit frames with glowing edges added on\n'
                       '{\nmode shaded\ncolor 0.9 0.9 1 1\n}\n'
                       '{\nmode wireframe\ncolor 0.15 0.35 0.7 1\nblend ONE ONE\n}\n'),
        'blob.txt': ('; the morphing blob: lit, with a thin dark outline\n'
                     '{\nmode shaded\ncolor 1 1 1 1\n}\n'
                     '{\nmode outline\ncolor 0.1 0 0.2 1\nlinewidth 2\n}\n'),
        'relief.txt': ('; the slab: bump lighting from the viewer, then the stone multiplied in\n'
                       '{\nmode bump\ncolor 1 1 1 1\ntexture data/textures/relief_normal.tga\n}\n'
                       '{\nmode texture\ncolor 1 1 1 1\nblend DST_COLOR ZERO\n}\n'),
    }
