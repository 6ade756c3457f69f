"""Resident memory of the monitor while alarms repeat: the real program
against a silent scale simulator, each alarm played by a sound server of its
own (PulseAudio with a null sink) or, with --bells, rung as the display's
bell where no sound server answers, on an Xvfb server of its own. With
--no-port there is no scale and no port at all: the send alarm comes every
second, six times as often, as after a hang-up.

  bench/soak_alarms.py --build build [--minutes N] [--bells] [--no-port]

Samples VmRSS and its parts (RssAnon, RssFile, RssShmem) every 10 s and
prints the growth a minute, as the slope of a least-squares line through the
samples after the first minute, and through the second half of them, in KB
(10^3 bytes) a minute and per alarm. Needs pulseaudio, Xvfb
and the tests' shared parts on the module path (as bench/run sets it).
"""

import argparse
import statistics
import sys
import tempfile
import time
from contextlib import ExitStack
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests")]
sys.dont_write_bytecode = True
from bench import Env, log, read_sample, start_monitor, start_sim  # noqa: E402
from flowscale_harness.desktop import XServer  # noqa: E402
from flowscale_harness.sound import SoundServer  # noqa: E402

SAMPLE_S = 10
SETTLE_S = 60  # the first sounds load the sound theme and fill the caches


def slope(points):
    """KB a minute of the least-squares line through (seconds, kB)."""
    xs, ys = zip(*points)
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    return 60 * sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x in xs)


def soak(env, minutes, bells, port):
    with ExitStack() as stack:
        display = stack.enter_context(XServer()).display
        if not bells:
            server = SoundServer(env)
            stack.callback(server.close)
            env.base.update(server.environment())
        else:
            env.base["PULSE_SERVER"] = "unix:" + str(env.path("no-sound-server"))
        sim = start_sim(env, "soak", "--silent") if port else None
        if sim:
            stack.callback(sim.stop)
        monitor = start_monitor(env, display, sim.device if sim else None, "soak")
        stack.callback(monitor.close)
        stack.callback(monitor.terminate)
        began = time.monotonic()
        samples = []
        while (elapsed := time.monotonic() - began) < 60 * minutes:
            if not monitor.alive():
                raise RuntimeError("the monitor ended: " + monitor.error_output()[-2000:])
            samples.append((elapsed, read_sample(monitor.pid).memory))
            time.sleep(SAMPLE_S - (time.monotonic() - began) % SAMPLE_S)
        # Every request after the first follows an alarm; without a port
        # every tick raises one.
        alarms = len(sim.requests()) - 1 if sim else int(samples[-1][0]) - 1
    return samples, alarms


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--minutes", type=float, default=20)
    parser.add_argument("--bells", action="store_true", help="no sound server: the bell rings")
    parser.add_argument("--no-port", action="store_true", help="an alarm every second")
    args = parser.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="flowscale-soak."))
    log(f"scratch {scratch}")
    samples, alarms = soak(Env(args.build, scratch), args.minutes, args.bells, not args.no_port)
    settled = [s for s in samples if s[0] >= SETTLE_S]
    per_minute = alarms / (samples[-1][0] / 60)
    first, settled_first, last = samples[0][1], settled[0][1], samples[-1][1]
    print(f"{'bells' if args.bells else 'sound server'}"
          f"{', no port' if args.no_port else ', silent scale'}: {alarms} alarms in "
          f"{samples[-1][0] / 60:.1f} min; VmRSS {first['VmRSS']} kB at start, "
          f"{settled_first['VmRSS']} kB after {SETTLE_S} s, {last['VmRSS']} kB at the end")
    for part, points in (("", settled), (" (second half)", settled[len(settled) // 2:])):
        growth = {key: slope([(t, memory[key] * 1.024) for t, memory in points]) for key in first}
        print(f"growth over the last {(points[-1][0] - points[0][0]) / 60:.1f} min{part}: "
              f"VmRSS {growth['VmRSS']:+.3f} KB/min "
              f"({growth['VmRSS'] / per_minute:+.4f} KB an alarm); " +
              ", ".join(f"{key} {growth[key]:+.3f}" for key in ("RssAnon", "RssFile", "RssShmem")))
    for t, memory in samples[:: max(1, len(samples) // 20)]:
        print(f"  {t / 60:6.1f} min  " + "  ".join(f"{k} {v} kB" for k, v in memory.items()))


if __name__ == "__main__":
    main()
