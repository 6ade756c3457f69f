"""The monitor's cost per poll cycle in figures that do not depend on the
machine's load: instructions under callgrind and wake-ups, each over a fixed
number of cycles of the real program against the scale simulator, on an Xvfb
server of its own.

  bench/cycles.py --build build [--cycles N] [--wake-only] [--env NAME=VALUE]
  bench/cycles.py --build build --alarms [--seconds N] [--warm-up S]

Prints the instructions per cycle (all threads, valgrind's own excluded),
with the monitor keeping its record (in the scratch folder) and with
--no-record, and, from runs without valgrind, the voluntary context
switches and the system calls per cycle, with the record and without.
Leaves the callgrind profile and the system-call trace in the scratch folder
named on stderr. The scale answers every request: the
cycles are counted by the requests the simulator reads.

With --alarms it counts the instructions a second in the alarm states
instead, where a tick (a second) raises an alarm: a silent scale with no
sound server, a silent scale with a sound server of its own (PulseAudio with
a null sink), and the far end hung up after the first reply, with no sound
server.
"""

import argparse
import re
import subprocess
import sys
import tempfile
import time
from collections import Counter
from contextlib import ExitStack
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests")]
sys.dont_write_bytecode = True
from bench import (  # noqa: E402
    WARM_UP_CYCLES, Env, instructions_monitor, log, monitor_env, read_sample, start_sim,
    wait_cycles, wait_for,
)
from flowscale_harness.desktop import XServer  # noqa: E402
from flowscale_harness.process import stop_process  # noqa: E402
from flowscale_harness.sound import SoundServer  # noqa: E402


def requests(sim):
    return lambda: [event.time for event in sim.requests()]


def wake_ups(env, args, keep, arguments=()):
    """Voluntary context switches per cycle, without valgrind; then the
    system calls per cycle, by name, from a second run under strace; of the
    monitor started with the arguments."""
    trace = keep / f"strace{''.join(arguments)}.out"
    result = {}
    for traced in (False, True):
        prefix = ["strace", "-f", "-ttt", "-o", str(trace)] if traced else []
        with ExitStack() as stack:
            display = stack.enter_context(XServer()).display
            sim = start_sim(env, "strace" if traced else "wake")
            stack.callback(sim.stop)
            monitor = subprocess.Popen(
                [*prefix, str(env.build / "flowscale"), *arguments],
                env=monitor_env(env, display, sim.device),
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
            stack.callback(stop_process, monitor)
            start = wait_cycles(requests(sim), 0.0, WARM_UP_CYCLES, WARM_UP_CYCLES + 30)
            time.sleep(0.5)
            first, began = read_sample(monitor.pid), time.time()
            wait_cycles(requests(sim), start, args.cycles + 1, args.cycles + 30)
            time.sleep(0.5)
            last, ended = read_sample(monitor.pid), time.time()
        if not traced:
            result["wake"] = sum(
                last.threads[t][2] - first.threads.get(t, ("", 0, 0, 0))[2] for t in last.threads
            ) / args.cycles
            continue
        calls = Counter()
        for line in trace.read_text(errors="replace").splitlines():
            found = re.match(r"\d+ +([\d.]+) (?:<\.\.\. )?(\w+)", line)
            if found and began <= float(found.group(1)) <= ended and "resumed>" not in line:
                calls[found.group(2)] += 1
        result["calls"] = {name: n / args.cycles for name, n in calls.most_common()}
    return result


# ---------------------------------------------------------------- alarm states

# From the first request to the first count: the receive alarm comes five
# seconds after it, and the first sounds load the sound theme.
ALARM_WARM_UP_S = 20
ALARM_STATES = {
    "silent": "alarm, silent scale, no sound server",
    "sound": "alarm, silent scale, a sound server playing each alarm",
    "hangup": "after the far end hung up, no sound server",
}


def callgrind_control(option, pid):
    subprocess.run(["callgrind_control", option, str(pid)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def alarm_instructions(env, state, seconds, warm_up, keep):
    """Instructions a second in one alarm state, over the given seconds of
    wall time after the warm-up; the program keeps up with its one-second
    tick under callgrind, so a second of wall time is a tick."""
    profile = keep / f"callgrind-{state}.out"
    with ExitStack() as stack:
        display = stack.enter_context(XServer()).display
        sim = start_sim(env, f"alarm-{state}", *(() if state == "hangup" else ("--silent",)))
        stack.callback(sim.stop)
        run_env = monitor_env(env, display, sim.device)
        if state == "sound":
            server = SoundServer(env, f"pulse-{state}")
            stack.callback(server.close)
            run_env.update(server.environment())
        monitor = subprocess.Popen(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}",
             str(env.build / "flowscale")],
            env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stack.callback(stop_process, monitor, 30)
        first = wait_for(sim, "req", timeout=60)
        if state == "hangup":
            wait_for(sim, "reply", timeout=10)
            sim.stop()  # the far end closes the line
        time.sleep(max(0.0, first + warm_up - time.monotonic()))
        callgrind_control("-z", monitor.pid)
        began = time.monotonic()
        time.sleep(seconds)
        callgrind_control("-d", monitor.pid)
        span = time.monotonic() - began
    dump = next(keep.glob(f"callgrind-{state}.out*.1"))
    found = re.search(r"^(?:summary|totals): (\d+)", dump.read_text(errors="replace"), re.M)
    return int(found.group(1)) / span


def report_alarms(env, args, keep):
    for state, title in ALARM_STATES.items():
        figure = alarm_instructions(env, state, args.seconds, args.warm_up, keep)
        print(f"instructions per second, {title}: {figure:.0f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cycles", type=int, default=20)
    parser.add_argument("--wake-only", action="store_true")
    parser.add_argument("--alarms", action="store_true", help="the alarm states instead")
    parser.add_argument("--seconds", type=int, default=30, help="of each alarm state")
    parser.add_argument("--warm-up", type=int, default=ALARM_WARM_UP_S,
                        help="seconds from the first request to the count of an alarm state")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the monitor")
    args = parser.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="flowscale-cycles."))
    log(f"scratch {scratch}")
    env = Env(args.build, scratch)
    env.base.update(setting.split("=", 1) for setting in args.env)
    if args.alarms:
        report_alarms(env, args, scratch)
        return
    for label, arguments in (("recording", ()), ("no record", ("--no-record",))):
        if not args.wake_only:
            print(f"instructions per cycle, {label}: "
                  f"{instructions_monitor(env, args.cycles, arguments=arguments):.0f}")
        figures = wake_ups(env, args, scratch, arguments)
        print(f"wake-ups per cycle, {label}: {figures['wake']:.2f}")
        calls = figures["calls"]
        print(f"system calls per cycle, {label}: {sum(calls.values()):.1f} (" +
              ", ".join(f"{name} {n:.1f}" for name, n in calls.items()) + ")")


if __name__ == "__main__":
    main()
