"""Assets of the demo's particle and path sections: the subtitle picture that is painted in the
intro and scattered at the end, and the splines of the cameras, the chain, the trail, the rays and
the vertex window.
"""
import demo_pictures as pictures
import detmath as dm
from demo_splines import COLOUR, TRANSFORM, spline_text

CAMERA = ['eyeX', 'eyeY', 'eyeZ', 'angleX', 'angleY', 'angleZ', 'targetX', 'targetY', 'targetZ', 'fov',
          'near', 'far']


def subtitle():
    """192 x 32 RGB: "SCRIPTED DEMOS" from red through gold to blue on black. Every lit pixel
    becomes a particle of particleTex and a row of paintex's brush takes its colours."""
    w, h = 192, 32
    x, y = pictures.coords(w, h)
    letters = pictures.text_mask('SCRIPTED DEMOS', 18, w, h, dy=1)
    u = x / w
    fill = pictures.mix((1.0, 0.15, 0.10), (1.0, 0.80, 0.25), dm.smoothstep(0.0, 0.5, u))
    fill = pictures.mix(fill, (0.25, 0.55, 1.0), dm.smoothstep(0.5, 1.0, u))
    shade = 0.75 + 0.25 * (1.0 - y / h)
    return fill * (letters * shade)[..., None]


def front_view():
    # the camera section's default view, as a key: with a spline a debug run does not take the
    # camera over for the mouse
    return spline_text('camera: at the origin looking down -z', CAMERA,
                       [(0, 0, 0, 0, 0, 0, 0, 0, -100, 90, 0.1, 600)])


def subtitle_place():
    # one unit per pixel, 170 units away, below the middle: where particleTex scatters it too
    return spline_text('paintex: the subtitle below the middle of the view', TRANSFORM,
                       [(1, 1, 1, 0, 0, 0, 0, -50, -170)])


def knot_window():
    # the visible part of the knot's vertex list, 0.4 of it, sweeps from its start to its end
    keys = [(0.0, 0.4), (0.3, 0.7), (0.6, 1.0)]
    return spline_text('particleObject: window start and end, fractions of the vertex list', ['start', 'end'], keys)


def tunnel_trail():
    # a helix of three turns down the tunnel, ahead of the camera's flight
    keys = []
    for i in range(17):
        a = dm.TWO_PI * 3 * i / 16
        keys.append((0.45 * dm.cos(a), 0.45 * dm.sin(a), 6.0 - 2.0 * i))
    return spline_text('pathway: the path of the trail', ['x', 'y', 'z'], keys)


def helix_start():
    # a turn's radius to the left of the middle: the spiral turns round the view's axis
    return spline_text('particleMatrix: the first particle', ['x', 'y', 'z'], [(-7.4, -10.0, -24.0)])


def helix_round_knot():
    # the same spiral round the knot's upright axis, from below it
    return spline_text('particleMatrix: the first particle, below the knot', ['x', 'y', 'z'], [(-7.4, -7.0, 0.0)])


def helix_step():
    # a turn every 50 particles, 7 units round, then tighter; the climb steepens along the chain
    keys = [(0.9, 7.0, 0.012, 0.45), (0.9, 8.5, 0.014, 0.5), (0.9, 6.5, 0.012, 0.45)]
    return spline_text('particleMatrix: step length, yaw and pitch steps (degrees), size',
                       ['step', 'yaw', 'pitch', 'size'], keys)


def helix_colour():
    keys = [(0.9, 0.3, 1.0, 0.0), (0.9, 0.3, 1.0, 0.7), (1.0, 0.7, 0.3, 0.8), (1.0, 0.9, 0.6, 0.4)]
    return spline_text('particleMatrix: colour of every particle', COLOUR, keys)


def lightning():
    # start, end, jitter, glow width, reshape chance, rays: more rays and wider as the riser climbs
    keys = [(-14.0, -7.0, -22.0, 13.0, 8.0, -22.0, 0.6, 2.0, 0.25, 1.0),
            (-14.0, -7.0, -22.0, 13.0, 8.0, -22.0, 0.9, 3.0, 0.35, 2.0),
            (-14.0, -7.0, -22.0, 13.0, 8.0, -22.0, 1.3, 5.0, 0.5, 3.0)]
    return spline_text('ray: start, end, jitter, width, reshape chance, rays',
                       ['x0', 'y0', 'z0', 'x1', 'y1', 'z1', 'jitter', 'width', 'reshape', 'rays'], keys)


def lightning_tunnel():
    # down the tunnel's axis, from its mouth to its far end, wilder as the riser climbs
    keys = [(0.0, 0.0, 3.0, 0.0, 0.0, -31.0, 0.6, 2.0, 0.25, 1.0),
            (0.0, 0.0, 3.0, 0.0, 0.0, -31.0, 0.9, 3.0, 0.35, 2.0),
            (0.0, 0.0, 3.0, 0.0, 0.0, -31.0, 1.3, 5.0, 0.5, 3.0)]
    return spline_text('ray: through the tunnel: start, end, jitter, width, reshape chance, rays',
                       ['x0', 'y0', 'z0', 'x1', 'y1', 'z1', 'jitter', 'width', 'reshape', 'rays'], keys)


def lightning_colour():
    return spline_text('ray: colour', ['red', 'green', 'blue'], [(0.45, 0.6, 1.0), (0.8, 0.85, 1.0)])


def splines():
    """Files under data/splines/."""
    return {
        'particles_view.spl': front_view(),
        'subtitle_place.spl': subtitle_place(),
        'knot_window.spl': knot_window(),
        'tunnel_trail.spl': tunnel_trail(),
        'helix_start.spl': helix_start(),
        'helix_step.spl': helix_step(),
        'helix_colour.spl': helix_colour(),
        'lightning.spl': lightning(),
        'lightning_colour.spl': lightning_colour(),
        'helix_round_knot.spl': helix_round_knot(),
        'lightning_tunnel.spl': lightning_tunnel(),
    }


def subtitle_bytes():
    return pictures.to_bytes(subtitle())

