#!/usr/bin/env python3
"""Measures how well picture and music stay together: plays a small demo with music of its own
making through the dummy audio driver and reads the engine's sync trace (`sync_trace`).

    tools/dev/sync-bench.py [--binary build/orvanel] [--keep DIR] [--driver dummy|pulse] CASE [CASE ...]
    tools/dev/sync-bench.py --report TRACE [TRACE ...]      # the figures of traces kept with --keep

Cases:
  stall            the process stopped for 3 s (SIGSTOP, SIGCONT) 4 s into a 12 s demo
  load[:SECONDS]   two busy loops pinned on both cores for SECONDS (20) while the demo plays
  long[:MINUTES]   a looped demo over music of MINUTES (10) minutes, run until 10 s past the loop

Per case it prints the largest |demo time - music position| from half a second after each
disturbance (stall, loop), the mean difference over the first and the last 10 s, the longest
wait between two device callbacks, and the rate at which the dummy driver takes the music
(music seconds per wall second), with the drift a clock on the system timer would have had.
The engine runs under xvfb-run in a 160x120 window; run it from the repository's top directory.

SDL 1.2's dummy driver takes a buffer, then sleeps its length: on a loaded machine it oversleeps
and takes the music slower than real time. `--driver pulse` plays into a private PulseAudio
server's null sink instead (Debian's pulseaudio package), whose clock keeps real time.
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

FRAME = 0.04  # one frame at 25 frames a second: the bound


def wav(seconds, rate=11025):
    """Mono 8-bit WAV: a rising tone whose pitch steps every second, so no second repeats."""
    frames = int(seconds * rate)
    period = bytes((128 + (i * 7) % 96 - 48) & 0xFF for i in range(rate))
    data = (period * (frames // rate + 1))[:frames]
    header = b'RIFF' + struct.pack('<I', 36 + frames) + b'WAVEfmt ' + struct.pack(
        '<IHHIIHH', 16, 1, 1, rate, rate, 1, 8) + b'data' + struct.pack('<I', frames)
    return header + data


def make_demo(directory, music_seconds, demo_end, loop):
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'demo', 'data')
    for part in ('fonts/font.tga', 'loading/background.tga', 'loading/overlay.tga'):
        os.makedirs(os.path.join(directory, 'data', os.path.dirname(part)), exist_ok=True)
        shutil.copy(os.path.join(source, part), os.path.join(directory, 'data', part))
    with open(os.path.join(directory, 'music.wav'), 'wb') as f:
        f.write(wav(music_seconds))
    with open(os.path.join(directory, 'demo.kvs'), 'w') as f:
        f.write(f"""demo_name sync-bench
demo_end {demo_end}
loop {loop}
gl_width 160
gl_height 120
sync_trace sync.txt
[loading]
start 1000
end 1001
param 1 0.8 0.3 0.9  0.2 0.1 0.8 0.13
param 1 1 1 0.8  0.19 0.09 0.81 0.14  0.003
string data/loading/background.tga
string data/loading/overlay.tga
[sound]
start 0
end {music_seconds}
string music.wav
[background]
start 0
end {demo_end + 1}
string data/loading/background.tga
""")


def engine_pid(launcher):
    """The orvanel process below xvfb-run."""
    for _ in range(200):
        found = subprocess.run(['pgrep', '-x', 'orvanel', '-s', str(os.getpgid(launcher.pid))],
                               capture_output=True, text=True).stdout.split()
        if found:
            return int(found[0])
        time.sleep(0.05)
    raise SystemExit('the engine did not start')


def read_trace(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith('#'):
                continue
            frame, wall, demo, music, diff, source, gap = line.split()
            rows.append({'wall': float(wall), 'demo': float(demo),
                         'music': None if music == '-' else float(music),
                         'diff': None if diff == '-' else float(diff), 'source': source, 'gap': float(gap)})
    return rows


def looped(path):
    """True when the last second or so of the trace shows demo time gone back: a loop."""
    with open(path, 'rb') as f:
        f.seek(0, os.SEEK_END)
        f.seek(max(0, f.tell() - 200000))
        lines = f.read().decode(errors='replace').splitlines()[1:]
    demos = [float(l.split()[2]) for l in lines if l and not l.startswith('#') and len(l.split()) == 7]
    return any(b < a - 1.0 for a, b in zip(demos, demos[1:]))


def disturbances(rows):
    """Wall times after which the bound is given half a second: a stall (the wall clock jumped
    by more than a second between two frames) and a loop (demo time went back)."""
    marks = []
    for a, b in zip(rows, rows[1:]):
        if b['wall'] - a['wall'] > 1.0:
            marks.append(('stall', b['wall']))
        elif b['demo'] < a['demo'] - 1.0:
            marks.append(('loop', b['wall']))
    return marks


def report(name, rows, started):
    marks = disturbances(rows)
    settled = [r for r in rows if r['wall'] >= started + 1.0 and
               not any(at <= r['wall'] < at + 0.5 for _, at in marks)]
    following = [r for r in settled if r['diff'] is not None]
    worst = max((abs(r['diff']) for r in following), default=float('nan'))
    untimed = len(settled) - len(following)
    end = rows[-1]['wall']

    def mean_diff(lo, hi):
        part = [r['diff'] for r in following if lo <= r['wall'] < hi]
        return sum(part) / len(part) if part else float('nan')

    loops = [at for kind, at in marks if kind == 'loop']
    last = loops[0] if loops else end
    # the driver's rate over the longest stretch without a disturbance or loop
    edges = [started + 1.0] + [at for _, at in marks] + [end]
    lo, hi = max(zip(edges, edges[1:]), key=lambda e: e[1] - e[0])
    stretch = [r for r in following if lo + 0.5 <= r['wall'] <= hi - 0.1]
    rate = drift = float('nan')
    if len(stretch) > 2:
        span = stretch[-1]['wall'] - stretch[0]['wall']
        rate = (stretch[-1]['music'] - stretch[0]['music']) / span
        drift = (stretch[-1]['music'] - stretch[0]['music']) - span
    print(f"{name}: {len(rows)} frames over {end:.1f} s; disturbances {[(k, round(t, 2)) for k, t in marks]}")
    print(f"  max |demo - music| from 0.5 s after each: {worst * 1000:.1f} ms "
          f"({'within' if worst <= FRAME else 'OVER'} one frame, {FRAME * 1000:.0f} ms); frames without music: {untimed}")
    print(f"  mean diff first 10 s {mean_diff(started + 1.0, started + 11.0) * 1000:+.2f} ms, "
          f"last 10 s before {'the loop' if loops else 'the end'} {mean_diff(last - 10.0, last - 0.1) * 1000:+.2f} ms")
    # a callback that came more than two buffers (46 ms) after the one before: the device ran late
    # or dry there, and the trace's gap column says so on the frame that follows
    late = [r for r in rows if r['gap'] > 46.0]
    listed = ', '.join('%.0f ms at %.1f s' % (r['gap'], r['wall']) for r in late[:8])
    print(f"  callback gaps over 46 ms: {len(late)} ({listed})")
    print(f"  longest callback gap {max(r['gap'] for r in rows):.1f} ms; "
          f"driver rate {rate:.5f} music s per wall s over {hi - lo:.0f} s "
          f"(a timer clock would have drifted {drift * 1000:+.0f} ms there)")
    return worst <= FRAME


def start_pulse(runtime):
    """A private PulseAudio server with a null sink; its socket, for PULSE_SERVER."""
    socket = os.path.join(runtime, 'native')
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=runtime)
    subprocess.run(['pulseaudio', '-n', '--daemonize=yes', '--exit-idle-time=-1', '--disallow-exit',
                    '--log-target=file:' + os.path.join(runtime, 'log'), '-L', 'module-null-sink',
                    '-L', 'module-native-protocol-unix auth-anonymous=1 socket=' + socket],
                   env=env, check=True, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(socket):
            return socket
        time.sleep(0.05)
    raise SystemExit('pulseaudio did not start')


def stop_pulse(runtime):
    pid_file = os.path.join(runtime, 'pulse', 'pid')
    if os.path.exists(pid_file):
        with open(pid_file) as f:
            os.kill(int(f.read().split()[0]), signal.SIGTERM)


def run(binary, case, keep, driver):
    kind, _, arg = case.partition(':')
    directory = tempfile.mkdtemp(prefix='sync-bench-')
    music, end, loop, extra = 12, 12, 0, 0
    if kind == 'load':
        seconds = float(arg or 20)
        music = end = int(seconds + 8)
    elif kind == 'long':
        music = end = int(float(arg or 10) * 60)
        loop, extra = 1, 10
    elif kind != 'stall':
        raise SystemExit(f'unknown case {case}')
    # the music outlasts the demo, so that the last frames have music to follow too
    make_demo(directory, music + 2, end, loop)
    env = dict(os.environ, SDL_AUDIODRIVER=driver)
    if driver == 'pulse':
        env['PULSE_SERVER'] = 'unix:' + start_pulse(tempfile.mkdtemp(prefix='sync-bench-pulse-', dir=directory))
    launcher = subprocess.Popen(['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24 -noreset', binary, '--batch', '.'],
                                cwd=directory, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
    pid = engine_pid(launcher)
    trace = os.path.join(directory, 'sync.txt')
    while not os.path.exists(trace):
        time.sleep(0.05)
    busy = []
    try:
        if kind == 'stall':
            time.sleep(4)
            os.kill(pid, signal.SIGSTOP)
            time.sleep(3)
            os.kill(pid, signal.SIGCONT)
        elif kind == 'load':
            time.sleep(2)
            for core in range(os.cpu_count() or 2):
                busy.append(subprocess.Popen(['taskset', '-c', str(core), 'sh', '-c', 'while :; do :; done']))
            time.sleep(seconds)
        elif kind == 'long':
            # on a slow driver the music takes longer than its length: wait for the loop itself
            while not looped(trace):
                time.sleep(0.5)
            time.sleep(extra)
            os.kill(pid, signal.SIGTERM)
        launcher.wait(timeout=end + 120)
    finally:
        for p in busy:
            p.kill()
            p.wait()
        if launcher.poll() is None:
            os.killpg(launcher.pid, signal.SIGKILL)
        for runtime in os.listdir(directory):
            if runtime.startswith('sync-bench-pulse-'):
                stop_pulse(os.path.join(directory, runtime))
    rows = read_trace(trace)
    ok = report(f'{case} ({driver})', rows, rows[0]['wall'])
    if keep:
        shutil.copy(trace, os.path.join(keep, f'{kind}-{driver}.txt'))
    shutil.rmtree(directory)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--binary', default='build/orvanel')
    parser.add_argument('--keep', help='copy each trace into this directory')
    parser.add_argument('--driver', default='dummy', choices=['dummy', 'pulse'])
    parser.add_argument('--report', action='store_true', help='the CASES are kept traces: report on them only')
    parser.add_argument('cases', nargs='+')
    args = parser.parse_args()
    if args.report:
        for path in args.cases:
            rows = read_trace(path)
            report(path, rows, rows[0]['wall'])
        return
    binary = os.path.abspath(args.binary)
    ok = all([run(binary, case, args.keep, args.driver) for case in args.cases])
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
