"""The spline files of the bundled demo: key lines for 2D animation, cameras, lights and objects.

Keys carry no time: the engine spreads them evenly over the duration given on the section's
`spline` line (by default the section's length), so each file is written for a shape, not a time.
Numbers are written as plain decimals, since the engine's number reader stops at an exponent.
"""
import detmath as dm


def number(value):
    text = '%.4f' % value
    return '0.0000' if text == '-0.0000' else text


def spline_text(title, channels, keys):
    """A file: comment lines naming the use and the channels, then one line per key."""
    for key in keys:
        assert len(key) == len(channels), title
    lines = ['; ' + title, '; ' + ' '.join(channels)]
    lines += [' '.join(number(v) for v in key) for key in keys]
    return '\n'.join(lines) + '\n'


IMAGE2D = ['scaleX', 'scaleY', 'angle', 'x', 'y']
TRANSFORM = ['scaleX', 'scaleY', 'scaleZ', 'rotX', 'rotY', 'rotZ', 'moveX', 'moveY', 'moveZ']
COLOUR = ['red', 'green', 'blue', 'alpha']


def logo_zoom():
    # from far too big and turned, settling at the upper middle, then a slow breath
    keys = [(4.0, 4.0, -120.0, 0.0, 0.0), (1.6, 1.6, -30.0, 0.0, 0.1), (0.62, 0.62, 4.0, 0.0, 0.35),
            (0.55, 0.55, 0.0, 0.0, 0.4), (0.57, 0.57, 0.0, 0.0, 0.4), (0.55, 0.55, 0.0, 0.0, 0.4),
            (0.57, 0.57, 0.0, 0.0, 0.4), (0.55, 0.55, 0.0, 0.0, 0.4)]
    return spline_text('image2D: the logo flies in and settles above the middle', IMAGE2D, keys)


def logo_rest():
    # the closing picture: the logo in the middle of the view, growing very slowly
    keys = [(0.6, 0.6, 0.0, 0.0, 0.0), (0.64, 0.64, 0.0, 0.0, 0.0), (0.7, 0.7, 0.0, 0.0, 0.0)]
    return spline_text('image2D: the logo resting in the middle, growing slowly', IMAGE2D, keys)


def flare_orbit():
    # one turn round the screen's middle on an ellipse, the sprite spinning and pulsing
    keys = []
    steps = 16
    for i in range(steps + 1):
        a = dm.TWO_PI * i / steps
        pulse = 0.35 + 0.1 * dm.sin(2 * a)
        keys.append((pulse, pulse, 360.0 * i / steps, 0.9 * dm.cos(a), 0.55 * dm.sin(a)))
    return spline_text('image2D: a sprite circling the middle of the screen', IMAGE2D, keys)


def stars_drift():
    # at scale 2.4 the 2:1 picture is 4.8 view units wide and overfills the view's height; a 16:9
    # view is 3.56 units wide, so it may slide 0.62 either way before an edge shows
    keys = [(2.4, 2.4, 0.0, 0.5, 0.0), (2.4, 2.4, 0.0, 0.0, 0.0), (2.4, 2.4, 0.0, -0.5, 0.0)]
    return spline_text('image2D: the star field drifting to the left', IMAGE2D, keys)


def panel_spin():
    # the 300 x 200 panel in the default view (no camera): 1/250 makes it 1.2 by 0.8 view units,
    # whose turned corners stay inside the depth range of -1 to 1; two turns about the upright axis
    # while it rocks
    keys = []
    steps = 12
    for i in range(steps + 1):
        u = i / steps
        rock = 15.0 * dm.sin(dm.TWO_PI * u * 1.5)
        keys.append((0.004, 0.004, 0.004, rock, 720.0 * u, 0.5 * rock, 0.0, 0.0, 0.0))
    return spline_text('image: the panel turning about its upright axis', TRANSFORM, keys)


def banner_still():
    # the 400 x 100 banner at 1/220 across the lower part of the view, drifting slightly up
    keys = [(0.0045, 0.006, 0.0045, 0.0, 0.0, 0.0, 0.0, -110.0, 0.0),
            (0.0045, 0.006, 0.0045, 0.0, 0.0, 0.0, 0.0, -100.0, 0.0)]
    return spline_text('imagePart: the banner, still, low in the view', TRANSFORM, keys)


def matrix_base():
    # the first ring: 128 pixels at 1/120, slowly turning
    keys = [(0.0085, 0.0085, 0.0085, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0),
            (0.0085, 0.0085, 0.0085, 0.0, 0.0, 180.0, 0.0, 0.0, 0.0),
            (0.0085, 0.0085, 0.0085, 0.0, 0.0, 360.0, 0.0, 0.0, 0.0)]
    return spline_text('imageMatrix: the base transform of the ring chain', TRANSFORM, keys)


def matrix_base_wide():
    # the same chain in a camera's view round an object at the origin: 128 pixels at 1/16, 8
    # units, a little tilted towards the viewer, one turn
    keys = [(0.0625, 0.0625, 0.0625, -20.0, 0.0, 0.0, 0.0, 0.0, 0.0),
            (0.0625, 0.0625, 0.0625, -20.0, 0.0, 180.0, 0.0, 0.0, 0.0),
            (0.0625, 0.0625, 0.0625, -20.0, 0.0, 360.0, 0.0, 0.0, 0.0)]
    return spline_text('imageMatrix: the base transform of the ring chain round the knot', TRANSFORM, keys)


def matrix_step():
    # each copy smaller, turned and pushed sideways: the chain curls into a spiral that opens and closes
    keys = []
    steps = 8
    for i in range(steps + 1):
        u = i / steps
        turn = 8.0 + 10.0 * dm.sin(dm.TWO_PI * u)
        keys.append((0.9, 0.9, 1.0, 0.0, 0.0, turn, 12.0 + 8.0 * dm.sin(dm.TWO_PI * u * 2), 0.0, 0.0))
    return spline_text('imageMatrix: the step transform from one copy to the next', TRANSFORM, keys)


def matrix_colour():
    # read at runTime * copy / count: the chain runs from deep blue through magenta to gold
    keys = [(0.2, 0.4, 1.0, 0.9), (0.9, 0.2, 0.9, 0.8), (1.0, 0.6, 0.2, 0.7), (1.0, 1.0, 0.6, 0.5)]
    return spline_text('imageMatrix: the colours along the chain', COLOUR, keys)


def colour_cycle():
    # a slow walk round the colour wheel, always bright and opaque
    keys = []
    steps = 6
    for i in range(steps + 1):
        a = dm.TWO_PI * i / steps
        keys.append((0.7 + 0.3 * dm.cos(a), 0.7 + 0.3 * dm.cos(a - 2.0944), 0.7 + 0.3 * dm.cos(a + 2.0944), 1.0))
    return spline_text('colour: round the colour wheel', COLOUR, keys)


def colour_fade():
    # transparent black, to a warm half-transparent veil, and back
    keys = [(0.0, 0.0, 0.0, 0.0), (0.6, 0.25, 0.05, 0.5), (0.0, 0.0, 0.0, 0.0)]
    return spline_text('colour: a warm veil that comes and goes', COLOUR, keys)


def viewport_letterbox():
    # fractions of the window (never of zero height): nearly closed, opening to a wide strip, then the whole window
    keys = [(0.0, 0.49, 1.0, 0.02), (0.0, 0.2, 1.0, 0.6), (0.0, 0.125, 1.0, 0.75), (0.0, 0.125, 1.0, 0.75),
            (0.0, 0.0, 1.0, 1.0)]
    return spline_text('efxViewport: a letterbox opening', ['x', 'y', 'width', 'height'], keys)


def viewport_window():
    # a small window wandering round the screen
    keys = [(0.05, 0.55, 0.4, 0.4), (0.55, 0.55, 0.4, 0.4), (0.55, 0.05, 0.4, 0.4), (0.05, 0.05, 0.4, 0.4),
            (0.05, 0.55, 0.4, 0.4)]
    return spline_text('efxViewport: a quarter window going round', ['x', 'y', 'width', 'height'], keys)


def viewport_fill():
    keys = [(0.05, 0.02, 0.12, 1.0), (0.12, 0.03, 0.18, 1.0), (0.05, 0.02, 0.12, 1.0)]
    return spline_text('efxViewport: the fill colour of the rectangle', COLOUR, keys)


def swirl():
    # centre wanders round the middle; the twist grows, reverses and dies away
    keys = []
    steps = 8
    for i in range(steps + 1):
        u = i / steps
        a = dm.TWO_PI * u
        twist = 9.0 * dm.sin(dm.TWO_PI * u) * (1.0 - u)
        keys.append((0.5 + 0.12 * dm.cos(a), 0.5 + 0.12 * dm.sin(a), 0.45, twist))
    return spline_text('efxSwirl: a twist round a wandering centre', ['centreX', 'centreY', 'radius', 'twist'],
                       keys)


def deform_point(column, row, phase):
    # one control point of a 4 x 4 grid swaying towards the viewer and sideways, in pixels
    keys = []
    steps = 8
    for i in range(steps + 1):
        a = dm.TWO_PI * i / steps + phase
        keys.append((column, row, 60.0 * dm.sin(a), 45.0 * dm.cos(a), 120.0 * dm.sin(2 * a)))
    return spline_text('efxDeform: control point (%d, %d) of a 4 x 4 grid' % (column, row),
                       ['column', 'row', 'dx', 'dy', 'dz'], keys)


def blur_pulse():
    keys = [(0.0,), (8.0,), (1.0,), (8.0,), (0.0,)]
    return spline_text('efxBoxBlur: the radius in texels, pulsing twice', ['radius'], keys)


CAMERA = ['eyeX', 'eyeY', 'eyeZ', 'angleX', 'angleY', 'angleZ', 'targetX', 'targetY', 'targetZ', 'fov', 'near',
          'far', 'roll']
LIGHT = ['ambientR', 'ambientG', 'ambientB', 'diffuseR', 'diffuseG', 'diffuseB', 'specularR', 'specularG',
         'specularB']
DIRECTION = ['x', 'y', 'z']


def camera_orbit():
    # three quarters of a turn round the knot, rising and sinking, the horizon swaying
    keys = []
    steps = 12
    for i in range(steps + 1):
        u = i / steps
        a = dm.PI * 1.5 * u + 0.3
        radius = 10.5 - 2.0 * dm.sin(dm.PI * u)
        keys.append((radius * dm.sin(a), 2.0 + 2.5 * dm.sin(dm.TWO_PI * u), radius * dm.cos(a), 0.0, 0.0, 0.0,
                     0.0, 0.0, 0.0, 55.0, 0.5, 80.0, 8.0 * dm.sin(dm.TWO_PI * u)))
    return spline_text('camera: round the knot and its chrome moon', CAMERA, keys)


def camera_tunnel():
    # down the tunnel of rings, weaving a little and rolling slowly, towards the blob at its end
    keys = []
    steps = 12
    for i in range(steps + 1):
        u = i / steps
        z = 9.0 - 25.0 * u
        keys.append((0.9 * dm.sin(dm.TWO_PI * u), 0.6 * dm.sin(dm.TWO_PI * u * 1.5), z, 0.0, 0.0, 0.0,
                     0.3 * dm.sin(dm.TWO_PI * u + 1.0), 0.0, z - 12.0, 70.0, 0.1, 80.0, 120.0 * u))
    return spline_text('camera: a flight down the tunnel', CAMERA, keys)


def camera_relief():
    # in front of the slab, drifting a little to the right and nearer
    keys = [(-0.6, 0.4, 6.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 45.0, 0.5, 50.0, 0.0),
            (0.6, 0.1, 5.2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 45.0, 0.5, 50.0, 0.0)]
    return spline_text('camera: before the relief slab', CAMERA, keys)


def light_white():
    # light 0 takes its colours from the lit layers; these are kept for its own section
    return spline_text('light 0: white', LIGHT, [(0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)] * 2)


def light_sweep():
    # from the upper left round to the upper right, always from in front
    keys = []
    steps = 6
    for i in range(steps + 1):
        a = dm.PI * (i / steps - 0.5)
        keys.append((0.8 * dm.sin(a), 0.7, 0.6 + 0.3 * dm.cos(a)))
    return spline_text('light 0: a direction sweeping from left to right', DIRECTION, keys)


def light_colour():
    # light 1 round the colour wheel: magenta, cyan, gold, magenta
    keys = []
    steps = 6
    for i in range(steps + 1):
        a = dm.TWO_PI * i / steps
        red, green, blue = 0.5 + 0.5 * dm.cos(a), 0.5 + 0.5 * dm.cos(a - 2.0944), 0.5 + 0.5 * dm.cos(a + 2.0944)
        keys.append((0.05, 0.03, 0.08, red, green, blue, 0.4, 0.4, 0.4))
    return spline_text('light 1: a coloured light going round the colour wheel', LIGHT, keys)


def light_side():
    return spline_text('light 1: from below on the right', DIRECTION, [(0.7, -0.5, 0.3), (0.6, -0.6, 0.4)])


def knot_spin():
    keys = []
    steps = 8
    for i in range(steps + 1):
        u = i / steps
        keys.append((1.0, 1.0, 1.0, 30.0 * dm.sin(dm.TWO_PI * u), 90.0 * u, 20.0 * u, 0.0, 0.0, 0.0))
    return spline_text('objectShader: the knot turning in place', TRANSFORM, keys)


def torus_orbit():
    # moved out first, then turned: two orbits on a tilted path round the knot
    keys = []
    steps = 8
    for i in range(steps + 1):
        keys.append((0.75, 0.75, 0.75, 25.0, 720.0 * i / steps, 0.0, 6.5, 0.0, 0.0))
    return spline_text('objectShader: the chrome torus on its orbit', TRANSFORM, keys)


def torus_spin():
    keys = [(1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0, 540.0, 0.0, 300.0, 0.0, 0.0, 0.0)]
    return spline_text('objectShader: the chrome torus spinning on itself', TRANSFORM, keys)


def tunnel_base():
    keys = [(1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0), (1.0, 1.0, 1.0, 0.0, 0.0, 90.0, 0.0, 0.0, 2.0)]
    return spline_text('objectMatrix: where the tunnel starts, slowly turning', TRANSFORM, keys)


def tunnel_step():
    # each ring one step further down, turned a little more: the twist tightens and relaxes
    keys = []
    steps = 8
    for i in range(steps + 1):
        u = i / steps
        keys.append((1.0, 1.0, 1.0, 0.0, 0.0, 7.0 + 6.0 * dm.sin(dm.TWO_PI * u), 0.0, 0.0, -1.3))
    return spline_text('objectMatrix: from one ring to the next', TRANSFORM, keys)


def blob_place():
    # a spline moves a vertex before it scales and turns it: the place is a spline of its own
    keys = [(1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, -23.0)] * 2
    return spline_text('objectMorph: the blob near the end of the tunnel', TRANSFORM, keys)


def blob_spin():
    keys = [(1.8, 1.8, 1.8, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), (2.3, 2.3, 2.3, 40.0, 200.0, 0.0, 0.0, 0.0, 0.0)]
    return spline_text('objectMorph: the blob growing and turning', TRANSFORM, keys)


def relief_turn():
    keys = []
    steps = 8
    for i in range(steps + 1):
        u = i / steps
        keys.append((1.0, 1.0, 1.0, 12.0 * dm.sin(dm.TWO_PI * u), 28.0 * dm.sin(dm.PI * u * 1.5), 0.0, 0.0, 0.0,
                     0.0))
    return spline_text('objectShader: the slab rocking', TRANSFORM, keys)


def camera_intro():
    # out of the sky towards the slab, slowing down as it arrives; it is looked at from below its
    # middle, so it stands in the upper half of the view, above the subtitle painted under it
    keys = []
    steps = 10
    for i in range(steps + 1):
        u = i / steps
        s = 1.0 - (1.0 - u) * (1.0 - u)
        keys.append((-3.0 + 2.6 * s, -1.5 + 1.8 * s, 16.0 - 8.5 * s, 0.0, 0.0, 0.0, 0.0, -0.3, 0.0, 45.0, 0.5,
                     100.0, 12.0 * (1.0 - s)))
    return spline_text('camera: the approach to the slab', CAMERA, keys)


def camera_blob():
    # from where the tunnel's flight ends (7 units before the blob, rolled 120 degrees) round the
    # blob, backing away and righting itself, the tunnel's mouth turning into view behind
    keys = []
    steps = 12
    for i in range(steps + 1):
        u = i / steps
        a = dm.PI * 0.75 * u
        radius = 7.0 + 3.0 * u
        keys.append((radius * dm.sin(a), 2.0 * dm.sin(dm.PI * u), -23.0 + radius * dm.cos(a), 0.0, 0.0, 0.0,
                     0.0, 0.0, -23.0, 70.0 - 10.0 * u, 0.1, 80.0, 120.0 * (1.0 - dm.smoothstep(0.0, 0.6, u))))
    return spline_text('camera: round the blob at the tunnel\'s end', CAMERA, keys)


def camera_pullout():
    # from close by the knot back through the chrome gate into the open sky, always looking at the knot
    keys = []
    steps = 12
    for i in range(steps + 1):
        u = i / steps
        s = dm.smoothstep(0.0, 1.0, u)
        keys.append((2.0 * (1.0 - s) * dm.cos(dm.PI * u), 1.5 * (1.0 - s) + 3.0 * s * s, 6.0 + 20.0 * s, 0.0, 0.0,
                     0.0, 0.0, 0.0, 0.0, 55.0, 0.3, 100.0, 10.0 * dm.sin(dm.TWO_PI * u)))
    return spline_text('camera: back from the knot through the gate', CAMERA, keys)


def camera_drift():
    # slowly along the tunnel seen from outside, the rings a twisted column across the view
    keys = []
    steps = 6
    for i in range(steps + 1):
        u = i / steps
        keys.append((10.0 + 2.0 * u, 3.0 - 5.0 * u, 8.0 - 14.0 * u, 0.0, 0.0, 0.0, 0.0, 0.0, -10.0 - 8.0 * u,
                     60.0, 0.5, 100.0, -8.0 * dm.sin(dm.PI * u)))
    return spline_text('camera: drifting beside the tunnel', CAMERA, keys)


def camera_finale():
    # a full turn round the knot, swooping from above to below and closing in
    keys = []
    steps = 16
    for i in range(steps + 1):
        u = i / steps
        a = dm.TWO_PI * u + 0.6
        radius = 12.0 - 4.0 * u
        keys.append((radius * dm.sin(a), 5.0 * dm.cos(dm.PI * u), radius * dm.cos(a), 0.0, 0.0, 0.0, 0.0, 0.0,
                     0.0, 60.0, 0.3, 100.0, 15.0 * dm.sin(dm.TWO_PI * u)))
    return spline_text('camera: a turn round the knot', CAMERA, keys)


def gate_place():
    return spline_text('objectShader: the gate, 12 units before the knot', TRANSFORM,
                       [(1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 12.0)] * 2)


def gate_turn():
    # the torus grown 3.5 times, stood up to face the knot, turning about its own axis
    keys = [(3.5, 3.5, 3.5, 90.0, 0.0, 0.0, 0.0, 0.0, 0.0), (3.5, 3.5, 3.5, 90.0, 180.0, 0.0, 0.0, 0.0, 0.0)]
    return spline_text('objectShader: the gate standing up, turning', TRANSFORM, keys)


def halo_turn():
    # image: the 128-pixel halo at 1/12.5, 10 units wide, round the blob (moved before it is
    # scaled: 23 / 0.08 = 287.5), turning in its plane
    keys = [(0.08, 0.08, 0.08, 0.0, 0.0, 0.0, 0.0, 0.0, -287.5),
            (0.08, 0.08, 0.08, 0.0, 0.0, -180.0, 0.0, 0.0, -287.5)]
    return spline_text('image: a halo round the blob', TRANSFORM, keys)


TEXT_PLACE = ['x', 'y', 'size']


def credits_place():
    # text: the line's centre just above the bottom of the view, glyphs a nineteenth of it high
    keys = [(0.5, 0.13, 0.052), (0.5, 0.13, 0.052)]
    return spline_text('text: the credit line under the slab', TEXT_PLACE, keys)


def credits_colour():
    # a warm white that fades in, stays, and fades out before the flash at the end
    keys = [(1.0, 0.92, 0.8, 0.0), (1.0, 0.92, 0.8, 0.9), (1.0, 0.92, 0.8, 0.9), (1.0, 0.92, 0.8, 0.9),
            (1.0, 0.92, 0.8, 0.0)]
    return spline_text('text: the credit line fading in and out', COLOUR, keys)


def scene_splines():
    """Files under data/splines/ for the 3D parts, real files."""
    return {
        'camera_orbit.spl': camera_orbit(),
        'camera_tunnel.spl': camera_tunnel(),
        'camera_relief.spl': camera_relief(),
        'light_white.spl': light_white(),
        'light_sweep.spl': light_sweep(),
        'light_colour.spl': light_colour(),
        'light_side.spl': light_side(),
        'knot_spin.spl': knot_spin(),
        'torus_orbit.spl': torus_orbit(),
        'torus_spin.spl': torus_spin(),
        'tunnel_base.spl': tunnel_base(),
        'tunnel_step.spl': tunnel_step(),
        'blob_place.spl': blob_place(),
        'blob_spin.spl': blob_spin(),
        'relief_turn.spl': relief_turn(),
        'camera_intro.spl': camera_intro(),
        'camera_blob.spl': camera_blob(),
        'camera_pullout.spl': camera_pullout(),
        'camera_drift.spl': camera_drift(),
        'camera_finale.spl': camera_finale(),
        'gate_place.spl': gate_place(),
        'gate_turn.spl': gate_turn(),
        'halo_turn.spl': halo_turn(),
    }


def plain_splines():
    """Files under data/splines/, real files."""
    return {
        'logo_zoom.spl': logo_zoom(),
        'logo_rest.spl': logo_rest(),
        'flare_orbit.spl': flare_orbit(),
        'stars_drift.spl': stars_drift(),
        'panel_spin.spl': panel_spin(),
        'banner_still.spl': banner_still(),
        'matrix_base.spl': matrix_base(),
        'matrix_base_wide.spl': matrix_base_wide(),
        'matrix_step.spl': matrix_step(),
        'matrix_colour.spl': matrix_colour(),
        'colour_cycle.spl': colour_cycle(),
        'colour_fade.spl': colour_fade(),
        'credits_place.spl': credits_place(),
        'credits_colour.spl': credits_colour(),
    }


def effect_splines():
    """Files under fx/ in the archive data.dat."""
    return {
        'viewport_letterbox.spl': viewport_letterbox(),
        'viewport_window.spl': viewport_window(),
        'viewport_fill.spl': viewport_fill(),
        'swirl.spl': swirl(),
        'deform_a.spl': deform_point(1, 1, 0.0),
        'deform_b.spl': deform_point(2, 2, dm.PI),
        # the other two inner points, a quarter turn apart: with all four the middle rolls like a wave
        'deform_c.spl': deform_point(2, 1, 0.5 * dm.PI),
        'deform_d.spl': deform_point(1, 2, 1.5 * dm.PI),
        'blur_pulse.spl': blur_pulse(),
    }
