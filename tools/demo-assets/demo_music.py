"""The demo's music: 60 seconds at 120 beats per minute in A minor, synthesised here and encoded
as Ogg Vorbis by oggenc.

30 bars of 4/4, one bar every 2 seconds, over the chords Am F C G (one a bar):
  bars  0-3   intro: pad fading in, arpeggio, hi-hats from bar 2
  bars  4-11  groove: kick on every beat, clap on 2 and 4, hi-hats, bass
  bars 12-19  theme: the lead melody joins
  bars 20-23  break: no drums; pad, arpeggio, echoing lead; a noise riser in bar 23
  bars 24-29  finale: everything; the last bar is one A minor chord dying away to silence at 60 s

Oscillators read band-limited single-cycle tables; envelopes use detmath's exp; noise comes from an
integer hash. With only IEEE + - * / on the samples the PCM is the same on every machine, and
oggenc with a fixed stream serial number turns it into the same file.
"""
import subprocess

import numpy as np

import detmath as dm

RATE = 44100
BPM = 120
BEAT = RATE * 60 // BPM      # 22050 samples
BAR = 4 * BEAT
BARS = 30
LENGTH = BARS * BAR          # 2646000 samples = 60 s
SERIAL = 1902                # Ogg stream serial number: fixed so that the file is reproducible
TABLE_SIZE = 2048

CHORDS = [  # (bass root, pad voicing) in MIDI note numbers: Am F C G
    (33, (57, 60, 64)),
    (29, (57, 60, 65)),
    (36, (55, 60, 64)),
    (31, (55, 59, 62)),
]

# Lead phrases, one per 4 bars: (length in eighths, note); 8 eighths a bar, 32 a phrase.
PHRASE_CALL = [(1, 69), (1, 72), (2, 76), (1, 74), (1, 72), (2, 74),
               (3, 72), (1, 69), (2, 77), (2, 76),
               (1, 76), (1, 74), (2, 72), (2, 67), (2, 72),
               (4, 74), (2, 71), (2, 67)]
PHRASE_ANSWER = [(1, 69), (1, 72), (2, 76), (2, 79), (2, 76),
                 (3, 77), (1, 76), (2, 72), (2, 69),
                 (1, 72), (1, 74), (2, 76), (1, 79), (1, 76), (2, 72),
                 (2, 74), (2, 71), (4, 69)]


def eighth(n):
    return n * BEAT // 2


def sixteenth(n):
    return n * BEAT // 4


def frequency(note):
    return 440.0 * dm.exp((note - 69) / 12.0 * dm.LN2)


def make_table(harmonics, odd_only=False):
    """One cycle of a sawtooth (or square, with odd harmonics only) of that many partials."""
    phase = np.arange(TABLE_SIZE) / TABLE_SIZE * dm.TWO_PI
    table = np.zeros(TABLE_SIZE)
    for k in range(1, harmonics + 1):
        if odd_only and k % 2 == 0:
            continue
        table = table + dm.sin(phase * k) / k
    table = table / np.max(np.abs(table))
    return np.append(table, table[0])  # a copy of the first sample after the last, for interpolation


SAW = {n: make_table(n) for n in (4, 8, 16, 32, 64)}
SQUARE = make_table(15, odd_only=True)


def saw_for(freq):
    """The brightest saw table whose partials all stay below 16 kHz."""
    best = SAW[4]
    for n in (8, 16, 32, 64):
        if freq * n < 16000.0:
            best = SAW[n]
    return best


def oscillator(table, phase):
    """Table lookup with linear interpolation; phase in cycles."""
    position = (phase - np.floor(phase)) * TABLE_SIZE
    index = np.floor(position)
    fraction = position - index
    i0 = index.astype(np.int64) & (TABLE_SIZE - 1)  # a position rounded up to TABLE_SIZE wraps to 0
    low = table[i0]
    return low + (table[i0 + 1] - low) * fraction


def times(count):
    return np.arange(count) / RATE


def noise(count, seed):
    return dm.hash2(np.arange(count), 0, seed) * 2.0 - 1.0


def envelope(count, attack, release, hold):
    """Linear attack, sustain until `hold` seconds, linear release: a gain per sample."""
    t = times(count)
    rise = np.clip(t / attack, 0.0, 1.0)
    fall = np.clip((hold + release - t) / release, 0.0, 1.0)
    return np.minimum(rise, fall)


def kick():
    t = times(int(0.4 * RATE))
    # pitch falls from 155 Hz to 45 Hz; the phase is the integral of that frequency
    phase = 45.0 * t + 110.0 * (1.0 - dm.exp(-30.0 * t)) / 30.0
    body = dm.sin(dm.TWO_PI * phase) * dm.exp(-7.0 * t)
    click = noise(len(t), 3) * dm.exp(-400.0 * t) * 0.3
    return body + click


def clap():
    t = times(int(0.25 * RATE))
    n = noise(len(t), 5)
    bright = np.concatenate([[0.0], n[1:] - n[:-1]]) * 0.5
    bursts = dm.exp(-60.0 * (t % 0.011)) * (t < 0.033) + dm.exp(-18.0 * t) * 0.7
    tone = dm.sin(dm.TWO_PI * 185.0 * t) * dm.exp(-30.0 * t) * 0.4
    return (bright * bursts + tone) * 0.8


def hat(open_hat):
    t = times(int((0.3 if open_hat else 0.07) * RATE))
    n = noise(len(t), 7)
    d1 = np.concatenate([[0.0], n[1:] - n[:-1]])
    d2 = np.concatenate([[0.0], d1[1:] - d1[:-1]]) * 0.25
    return d2 * dm.exp(-(10.0 if open_hat else 70.0) * t) * 0.35


def bass_note(note, length):
    count = length + int(0.02 * RATE)
    t = times(count)
    f = frequency(note)
    phase = f * t
    # a plucked tone: bright at the onset, dull as it decays (a crossfade of two tables)
    bright = oscillator(saw_for(f), phase)
    dull = oscillator(SAW[4], phase)
    sweep = dm.exp(-12.0 * t)
    tone = dull + (bright - dull) * sweep
    sub = dm.sin(dm.TWO_PI * phase * 0.5) * 0.5
    gain = envelope(count, 0.003, 0.02, length / RATE - 0.02) * (0.6 + 0.4 * dm.exp(-4.0 * t))
    return (tone * 0.6 + sub) * gain


def pad_chord(notes, length):
    count = length + int(0.6 * RATE)
    t = times(count)
    left = np.zeros(count)
    right = np.zeros(count)
    detune = dm.exp(7.0 / 1200.0 * dm.LN2)
    for i, note in enumerate(notes):
        f = frequency(note)
        a = oscillator(SAW[8], f * detune * t + 0.13 * i)
        b = oscillator(SAW[8], f / detune * t + 0.57 * i)
        left = left + a * 0.7 + b * 0.3
        right = right + a * 0.3 + b * 0.7
    swell = 0.8 + 0.2 * dm.sin(dm.TWO_PI * 0.5 * t)
    gain = envelope(count, 0.4, 0.6, length / RATE) * swell / len(notes)
    return left * gain, right * gain


def pluck(note, seed_phase):
    count = int(0.22 * RATE)
    t = times(count)
    f = frequency(note)
    tone = oscillator(saw_for(f), f * t + seed_phase)
    return tone * dm.exp(-16.0 * t) * envelope(count, 0.002, 0.03, 0.19)


def lead_note(note, length):
    count = length + int(0.1 * RATE)
    t = times(count)
    f = frequency(note)
    wobble = np.clip(t / 0.25, 0.0, 1.0) * 0.012 * f / 5.5 * dm.sin(dm.TWO_PI * 5.5 * t)
    phase = f * t + wobble
    tone = oscillator(SQUARE, phase) * 0.7 + oscillator(saw_for(f), phase * 1.002) * 0.3
    decay = 0.7 + 0.3 * dm.exp(-10.0 * t)
    return tone * decay * envelope(count, 0.006, 0.08, length / RATE - 0.03)


def riser(length):
    t = times(length)
    n = noise(length, 13)
    bright = np.concatenate([[0.0], n[1:] - n[:-1]]) * 0.5
    ramp = t / t[-1]
    return bright * ramp * ramp * 0.5


class Mix:
    def __init__(self):
        self.left = np.zeros(LENGTH)
        self.right = np.zeros(LENGTH)

    def add(self, start, sound, gain, pan=0.0):
        """Adds a mono sound at a sample position; pan -1 is left, 1 right."""
        end = min(LENGTH, start + len(sound))
        if end <= start:
            return
        part = sound[:end - start] * gain
        self.left[start:end] += part * (1.0 - pan) * 0.5
        self.right[start:end] += part * (1.0 + pan) * 0.5

    def add_stereo(self, start, left, right, gain):
        end = min(LENGTH, start + len(left))
        self.left[start:end] += left[:end - start] * gain
        self.right[start:end] += right[:end - start] * gain


def lead_phrase(mix, bar, phrase, gain):
    position = 0
    for length, note in phrase:
        sound = lead_note(note, eighth(length))
        start = bar * BAR + eighth(position)
        mix.add(start, sound, gain, -0.1)
        # ping-pong echo, three eighths apart
        for tap, (level, pan) in enumerate(((0.35, 0.8), (0.22, -0.8), (0.12, 0.8))):
            mix.add(start + eighth(3) * (tap + 1), sound, gain * level, pan)
        position += length


def compose():
    mix = Mix()
    kick_sound, clap_sound = kick(), clap()
    closed_hat, open_hat = hat(False), hat(True)
    last = BARS - 1
    for bar in range(BARS):
        final = bar == last
        # the last bar ends on the tonic, A minor, rather than going on to F
        root, voicing = CHORDS[0] if final else CHORDS[bar % 4]
        start = bar * BAR
        intro = bar < 4
        groove = 4 <= bar < 20 or 24 <= bar < last
        breakdown = 20 <= bar < 24

        # pad: fades in over the intro; the final chord rings for the whole last bar
        pad_gain = 0.45 * (min(1.0, (bar + 1) / 4.0) if intro else 1.0)
        left, right = pad_chord(voicing, BAR - int(0.7 * RATE) if final else BAR)
        mix.add_stereo(start, left, right, pad_gain)

        # arpeggio of the chord an octave up, sixteenths, up and down
        if (intro or breakdown or bar >= 12) and not final:
            tones = [voicing[0] + 12, voicing[1] + 12, voicing[2] + 12, voicing[0] + 24]
            pattern = [0, 1, 2, 3, 2, 1, 2, 3]
            level = 0.16 if bar >= 12 and not breakdown else 0.22
            for step in range(16):
                note = tones[pattern[step % 8]]
                pan = -0.5 if step % 2 == 0 else 0.5
                mix.add(start + sixteenth(step), pluck(note, 0.1 * step), level, pan)

        # drums
        if groove:
            for beat in range(4):
                mix.add(start + beat * BEAT, kick_sound, 0.9)
            for beat in (1, 3):
                mix.add(start + beat * BEAT, clap_sound, 0.5, 0.05)
        if groove or (2 <= bar < 4):
            for step in range(8):
                sound = open_hat if (step == 7 and bar % 2 == 1) else closed_hat
                level = 0.55 if step % 2 == 1 else 0.3
                mix.add(start + eighth(step), sound, level, 0.3)
        if final:
            mix.add(start, kick_sound, 0.9)
            mix.add(start, clap_sound, 0.4)

        # bass: eighths, root and octave
        if groove or final:
            steps = 1 if final else 8
            for step in range(steps):
                note = root + (12 if step % 4 == 2 else 0)
                length = BAR - int(0.7 * RATE) if final else eighth(1) - int(0.01 * RATE)
                mix.add(start + eighth(step), bass_note(note, length), 0.55)

        # lead: call and answer in the theme, the call again softly in the break, the answer in the finale
        if bar in (12, 20):
            lead_phrase(mix, bar, PHRASE_CALL, 0.32 if bar == 12 else 0.22)
        if bar in (16, 24):
            lead_phrase(mix, bar, PHRASE_ANSWER, 0.32)

        if bar == 23:
            mix.add(start, riser(BAR), 0.6)
    return mix


def master(mix):
    """Normalises, soft-clips and fades the last second; returns interleaved 16-bit PCM bytes."""
    peak = max(np.max(np.abs(mix.left)), np.max(np.abs(mix.right)))
    fade = np.ones(LENGTH)
    tail = RATE
    fade[LENGTH - tail:] = np.arange(tail, 0, -1) / tail
    channels = []
    for signal in (mix.left, mix.right):
        x = np.clip(signal * (1.05 / peak), -1.0, 1.0)
        y = x * (1.5 - 0.5 * x * x) * 0.9 * fade  # gentle cubic saturation, peak 0.9
        channels.append(np.floor(y * 32767.0 + 0.5).astype('<i2'))
    return np.stack(channels, axis=-1).tobytes()


def music_ogg(path):
    pcm = master(compose())
    subprocess.run(['oggenc', '-Q', '-r', '-B', '16', '-C', '2', '-R', str(RATE), '--raw-endianness', '0',
                    '-q', '2', '-s', str(SERIAL), '-t', 'Orvanel sample demo', '-a', 'Orvanel',
                    '-o', path, '-'], input=pcm, check=True)
