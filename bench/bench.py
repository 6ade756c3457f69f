"""Runs the scenarios of bench/run and prints their figures as one table.

Every program under test gets an Xvfb server of its own, so that no window
lies over another one and no window's events reach another program. Costs
come from /proc: run time from schedstat (nanoseconds, summed over the
threads) and from utime+stime of stat (clock ticks), wake-ups from the
voluntary context switches in status, summed over the threads, resident
memory from VmRSS. Times of requests and replies come from the simulator's
log (CLOCK_MONOTONIC, as time.monotonic() here).

bench/run puts the tests' shared parts (tests/flowscale_harness) on the
module path.
"""

import argparse
import copy
import datetime
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from contextlib import ExitStack
from dataclasses import dataclass, field
from pathlib import Path

from flowscale_harness.desktop import XServer
from flowscale_harness.monitor import App, monitor_environment
from flowscale_harness.process import cpu_ticks, stop_process
from flowscale_harness.scale import Sim
from flowscale_harness.sound import SoundServer

MEASURE_S = 60.0  # the window of the CPU and wake-up figures
LONG_S = 600.0  # the memory run with --long
WARM_UP_S = 5.0  # from start to the first sample
STARTS = 10  # start-up measurements
LATENCY_REPLIES = 310  # 300 counted after the warm-up of flowscale-latency
WARM_UP_CYCLES = 30  # before counting instructions: the glyph caches fill over the first few dozen values
COUNTED_CYCLES = 20  # cycles whose instructions are counted
CLK_TCK = os.sysconf("SC_CLK_TCK")
MB = 1e6

GOALS = {
    "cpu": 0.1,  # % of one core, scale answering once a second
    "cpu_ratio": 0.5,  # of CuteCom's CPU in the same run, same
    "instructions": 200000.0,  # a poll cycle, scale answering, under callgrind, no record
    "record_share": 5.0,  # % more instructions a poll cycle when keeping the record
    "wake": 5.0,  # per second, same
    "rss": 35.0,  # MB
    "growth": 1.0,  # MB over ten minutes
    "mean": 2.0,  # ms off 1000
    "dev": 20.0,  # ms
    "hangup_cpu": 0.3,  # % of one core, after the far end hung up
    "hangup_wake": 10.0,  # per second, same
    "median": 35.0,  # ms, from a byte-paced reply's last byte, the quiet time included
    "p99": 50.0,  # ms
    "mapped": 300.0,  # ms
}


# Set when a scenario has failed: the others stop waiting and clean up.
ABORT = threading.Event()
FAILURES = []  # the errors of the scenarios that failed on their own


def pause(seconds):
    if ABORT.wait(max(0.0, seconds)):
        raise RuntimeError("stopped: another scenario failed")


def log(message):
    print(f"bench: {message}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------- /proc


@dataclass
class Sample:
    at: float
    ticks: int  # utime + stime of the whole process, dead threads included
    threads: dict  # tid -> (name, run ns, voluntary, involuntary switches)
    memory: dict  # VmRSS, RssAnon, RssFile, RssShmem in kB


def read_sample(pid):
    base = Path(f"/proc/{pid}")
    at = time.monotonic()
    ticks = cpu_ticks(pid)
    threads = {}
    for task in (base / "task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            run_ns = int((task / "schedstat").read_text().split()[0])
            status = dict(
                line.split(":", 1) for line in (task / "status").read_text().splitlines()
            )
        except (FileNotFoundError, ProcessLookupError):
            continue  # the thread ended while we looked
        threads[task.name] = (
            name,
            run_ns,
            int(status["voluntary_ctxt_switches"]),
            int(status["nonvoluntary_ctxt_switches"]),
        )
    status = dict(line.split(":", 1) for line in (base / "status").read_text().splitlines())
    memory = {
        key: int(status[key].split()[0])
        for key in ("VmRSS", "RssAnon", "RssFile", "RssShmem")
    }
    return Sample(at, ticks, threads, memory)


@dataclass
class Cost:
    seconds: float
    cpu: float  # % of one core, from schedstat
    cpu_ticks: float  # % of one core, from utime + stime
    wake: float  # voluntary switches per second, all threads
    involuntary: float
    per_thread: list  # (name, cpu %, wake-ups/s)


def cost(first, last):
    span = last.at - first.at
    per_thread = []
    run_ns = wake = involuntary = 0
    for tid, (name, ns, vol, invol) in last.threads.items():
        _, ns0, vol0, invol0 = first.threads.get(tid, (name, 0, 0, 0))
        run_ns += ns - ns0
        wake += vol - vol0
        involuntary += invol - invol0
        per_thread.append((name, 100 * (ns - ns0) / 1e9 / span, (vol - vol0) / span))
    return Cost(
        span,
        100 * run_ns / 1e9 / span,
        100 * (last.ticks - first.ticks) / CLK_TCK / span,
        wake / span,
        involuntary / span,
        per_thread,
    )


def rss_mb(sample):
    return sample.memory["VmRSS"] * 1024 / MB


def machine_busy():
    """Jiffies of all CPUs: (busy, total)."""
    values = [int(v) for v in Path("/proc/stat").read_text().split("\n", 1)[0].split()[1:]]
    idle = values[3] + values[4]
    return sum(values) - idle, sum(values)


# ---------------------------------------------------------------- processes


class Env:
    def __init__(self, build, scratch):
        self.build = Path(build)
        self.scratch = Path(scratch)
        runtime = self.scratch / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        base = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "FLOWSCALE_"))}
        base.update(
            XDG_RUNTIME_DIR=str(runtime),
            # Neither program finds a session bus, and none is started for it.
            DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
            QT_QPA_PLATFORM="xcb",
            LC_ALL="C.UTF-8",
        )
        self.base = base

    def path(self, name):
        return self.scratch / name


def start_sim(env, name, *options):
    """The simulator on a new pseudo-terminal, with its event log."""
    return Sim(env.build / "flowscale-sim", env, f"{name}-sim", "--seed", "1", *options)


def wait_for(sim, kind, after=0.0, timeout=10.0):
    """The time of the simulator's first event of this kind ("req" or
    "reply") from after on."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        times = [event.time for event in sim.events(kind) if event.time >= after]
        if times:
            return times[0]
        pause(0.02)
    raise RuntimeError(f"no {kind} in the simulator's log within {timeout:.0f} s")


def monitor_env(env, display, line):
    return monitor_environment({**env.base, "DISPLAY": display}, env, "flowscale", [line])


def start_monitor(env, display, line, name):
    """flowscale with COM1 on the line and its messages in the scratch folder."""
    base = {**env.base, "DISPLAY": display}
    return App(env.build / "flowscale", env, f"{name}-flowscale", ports=[line], base=base)


def alive(program, what):
    """Raises when the program (the monitor, or a Popen) has ended."""
    process = getattr(program, "process", program)
    if process.poll() is None:
        return
    said = program.error_output().strip()[-2000:] if isinstance(program, App) else ""
    raise RuntimeError(
        f"{what} ended early (exit status {process.returncode})"
        + (f"; it said:\n{said}" if said else "")
    )


def wait_cycles(times, after, count, timeout):
    """The time at which the count-th cycle after `after` began, by the
    moments that times() lists."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        begun = [t for t in times() if t > after]
        if len(begun) >= count:
            return begun[count - 1]
        pause(0.05)
    raise RuntimeError(f"fewer than {count} cycles within {timeout:.0f} s")


def count_instructions(command, run_env, profile, times, cycles, started=None):
    """Instructions per cycle of the program under callgrind (all threads,
    valgrind's own excluded), over `cycles` cycles after WARM_UP_CYCLES, by
    the moments at which times() says cycles begin. The counts are zeroed a
    little after a cycle's start and dumped the same time after the start of
    the cycle `cycles` later; the profile stays as profile.1 for
    callgrind_annotate. started(process) runs once the program is started."""
    with ExitStack() as stack:
        process = subprocess.Popen(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}", *command],
            env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        stack.callback(stop_process, process, 30)

        def control(option):
            pause(0.3)
            subprocess.run(["callgrind_control", option, str(process.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        if started:
            started(process)
        start = wait_cycles(times, 0.0, WARM_UP_CYCLES, WARM_UP_CYCLES * 3 + 90)
        control("-z")
        wait_cycles(times, start, cycles + 1, cycles * 3 + 30)
        control("-d")
    dump = Path(f"{profile}.1").read_text(errors="replace")
    return int(re.search(r"^(?:summary|totals): (\d+)", dump, re.M).group(1)) / cycles


# ---------------------------------------------------------------- scenarios


@dataclass
class Run:
    """What one program did in one scenario."""

    cost: Cost = None
    rss_start: float = 0.0
    rss_60: float = 0.0
    rss_end: float = 0.0
    rss_max: float = 0.0
    memory_start: dict = field(default_factory=dict)
    memory_end: dict = field(default_factory=dict)
    span: float = 0.0  # seconds from the first memory sample to the last
    requests: list = field(default_factory=list)


def observe(process, what, total):
    """Samples the running process after its warm-up: cost over MEASURE_S,
    memory every 10 s until `total` seconds after the first sample."""
    first = last = read_sample(process.pid)
    run = Run(rss_start=rss_mb(first), rss_max=rss_mb(first), memory_start=first.memory)
    offsets = sorted({MEASURE_S, total, *range(10, int(total), 10)})
    for offset in offsets:
        pause(first.at + offset - time.monotonic())
        alive(process, what)
        last = read_sample(process.pid)
        run.rss_max = max(run.rss_max, rss_mb(last))
        if offset == MEASURE_S:
            run.cost = cost(first, last)
            run.rss_60 = rss_mb(last)
    run.rss_end = rss_mb(last)
    run.memory_end = last.memory
    run.span = last.at - first.at
    return run


def scenario_monitor(env, name, sim_options, total, hang_up=False):
    with ExitStack() as stack:
        display = stack.enter_context(XServer()).display
        sim = start_sim(env, name, *sim_options)
        stack.callback(sim.stop)
        started = time.monotonic()
        monitor = start_monitor(env, display, sim.device, name)
        stack.callback(monitor.close)
        stack.callback(monitor.terminate)
        wait_for(sim, "req")
        if hang_up:
            wait_for(sim, "reply")
            sim.stop()  # the far end closes the line
        pause(started + WARM_UP_S - time.monotonic())
        run = observe(monitor, f"flowscale ({name})", total)
        run.requests = [event.time for event in sim.requests()]
        return run


def scenario_sound(env, total):
    """A silent scale, each alarm played by a sound server of the scenario's
    own (PulseAudio with a null sink)."""
    server = SoundServer(env, "sound-pulse")
    try:
        sound_env = copy.copy(env)
        sound_env.base = {**env.base, **server.environment()}
        return scenario_monitor(sound_env, "sound", ("--silent",), total)
    finally:
        server.close()


CUTECOM_SETTINGS = """[sessions]
1\\BaudRate=4800
1\\DataBits=8
1\\Device={device}
1\\FlowControl=0
1\\OpenMode=3
1\\Parity=0
1\\StopBits=1
1\\name=Default
size=1
"""


def cutecom_env(env, name, display, sim):
    """CuteCom's settings for the simulator's line, and its environment."""
    home = env.path(f"{name}-home")
    settings = home / ".config" / "CuteCom" / "CuteCom5.conf"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text(CUTECOM_SETTINGS.format(device=sim.device))
    shim = env.build / "bench" / "ptymodem.so"
    return {**env.base, "DISPLAY": display, "HOME": str(home), "LD_PRELOAD": str(shim)}


def open_cutecom_port(env, display, sim, peer, timeout=30):
    """Opens the port as a user does (Alt+O) and shows the replies in hex (Alt+X)."""
    tool_env = {**env.base, "DISPLAY": display}
    xdotool = ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(peer.pid)]
    window = subprocess.run(
        xdotool, env=tool_env, capture_output=True, text=True, timeout=timeout, check=True
    ).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=tool_env, check=True)
    subprocess.run(["xdotool", "key", "alt+o"], env=tool_env, check=True)
    end = time.monotonic() + timeout
    fds = Path(f"/proc/{peer.pid}/fd")
    while not any(os.path.realpath(fd) == sim.device for fd in fds.iterdir()):
        if time.monotonic() > end:
            raise RuntimeError("cutecom did not open the line")
        pause(0.2)
    subprocess.run(["xdotool", "key", "alt+x"], env=tool_env, check=True)


def scenario_cutecom(env, total):
    with ExitStack() as stack:
        display = stack.enter_context(XServer()).display
        sim = start_sim(env, "cutecom", "--interval", "1000")
        stack.callback(sim.stop)
        run_env = cutecom_env(env, "cutecom", display, sim)
        started = time.monotonic()
        peer = subprocess.Popen(
            ["cutecom"], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        )
        stack.callback(stop_process, peer)
        open_cutecom_port(env, display, sim, peer)
        pause(started + WARM_UP_S - time.monotonic())
        return observe(peer, "cutecom", total)


def instructions_monitor(env, cycles=COUNTED_CYCLES, name="callgrind", arguments=()):
    """flowscale's instructions per poll cycle, the scale answering, started
    with the arguments; a cycle begins with a request."""
    with ExitStack() as stack:
        display = stack.enter_context(XServer()).display
        sim = start_sim(env, name)
        stack.callback(sim.stop)
        requests = lambda: [event.time for event in sim.requests()]  # noqa: E731
        return count_instructions([str(env.build / "flowscale"), *arguments],
                                  monitor_env(env, display, sim.device),
                                  env.path(f"{name}{''.join(arguments)}.out"), requests, cycles)


def instructions_cutecom(env, cycles=COUNTED_CYCLES):
    """CuteCom's instructions per second showing one reply a second; a cycle
    begins with a reply, counted from the moment the port is open."""
    with ExitStack() as stack:
        display = stack.enter_context(XServer()).display
        sim = start_sim(env, "cutecom-callgrind", "--interval", "1000")
        stack.callback(sim.stop)
        opened = []

        def open_port(peer):
            open_cutecom_port(env, display, sim, peer, timeout=120)
            opened.append(time.monotonic())

        replies = lambda: [e.time for e in sim.replies() if opened and e.time > opened[0]]  # noqa: E731
        return count_instructions(["cutecom"], cutecom_env(env, "cutecom-callgrind", display, sim),
                                  env.path("cutecom-callgrind.out"), replies, cycles, open_port)


def scenario_startup(env):
    """Exec to the window mapped and to the first request, STARTS times."""
    mapped, first_request = [], []
    with ExitStack() as stack:
        display = stack.enter_context(XServer()).display
        sim = start_sim(env, "startup")
        stack.callback(sim.stop)
        for _ in range(STARTS):
            watch = subprocess.Popen(
                [str(env.build / "bench" / "mapwatch"), str(env.build / "flowscale")],
                env=monitor_env(env, display, sim.device),
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                text=True,
            )
            stamps = {}
            try:
                for line in watch.stdout:
                    key, value = line.split()
                    stamps[key] = value
                    if key in ("mapped", "died"):
                        break
                if "mapped" not in stamps:
                    raise RuntimeError("flowscale ended before its window was mapped")
                started = float(stamps["exec"])
                mapped.append(1000 * (float(stamps["mapped"]) - started))
                first_request.append(1000 * (wait_for(sim, "req", after=started) - started))
            finally:
                if "pid" in stamps:
                    os.kill(int(stamps["pid"]), signal.SIGTERM)
                stop_process(watch)
            pause(0.5)
    return mapped, first_request


def scenario_latency(env):
    with XServer() as server:
        result = subprocess.run(
            [str(env.build / "flowscale-latency"), str(LATENCY_REPLIES)],
            env={**env.base, "DISPLAY": server.display},
            capture_output=True,
            text=True,
            timeout=120,
            check=True,
        )
    figures = {}
    for line in result.stdout.splitlines():
        parts = line.split()
        if parts[0] == "replies":
            figures["replies"] = int(parts[1])
        if parts[0] in ("chunk", "shown"):
            figures[parts[0]] = dict(
                zip(("count", "median", "p99", "max"), map(float, parts[1:]))
            )
    return figures


class Background(threading.Thread):
    def __init__(self, function, *args):
        super().__init__()
        self.function, self.args = function, args
        self.result = self.error = None
        self.start()

    def run(self):
        try:
            self.result = self.function(*self.args)
        except Exception as error:  # reported by get()
            self.error = error
            if not ABORT.is_set():
                FAILURES.append(error)
            ABORT.set()

    def get(self):
        self.join()
        if self.error is not None:
            raise self.error
        return self.result


# ---------------------------------------------------------------- table


def cadence(requests):
    intervals = [1000 * (b - a) for a, b in zip(requests, requests[1:])]
    return statistics.fmean(intervals), max(abs(i - 1000) for i in intervals), len(intervals)


def verdict(value, limit, below=False):
    """Met when value is at most limit, or with below=True under it."""
    return "yes" if (value < limit if below else value <= limit) else "**no**"


def machine():
    model = next(
        line.split(":", 1)[1].strip()
        for line in Path("/proc/cpuinfo").read_text().splitlines()
        if line.startswith("model name")
    )
    return f"{model}, {os.cpu_count()} cores, Linux {os.uname().release}"


@dataclass
class Row:
    """One figure of the table: flowscale's value, its goal, and CuteCom's."""

    label: str
    value: float
    shown: str  # the format of the value, and of CuteCom's
    goal: str = ""  # its key in GOALS
    below: bool = False  # the goal is met under the limit, not at it
    judged: float = None  # what the goal judges, when not the value
    goal_text: str = ""  # the goal as shown, when not "≤ limit" or "< limit"
    peer: float = None  # CuteCom's figure
    ratio: bool = True  # with flowscale/CuteCom beside it

    def cells(self):
        goal, met = self.goal_text, ""
        if self.goal:
            limit = GOALS[self.goal]
            goal = goal or f"{'<' if self.below else '≤'} {limit:g}"
            met = verdict(self.value if self.judged is None else self.judged, limit, self.below)
        peer = ratio = ""
        if self.peer is not None:
            peer = format(self.peer, self.shown)
            if self.ratio:
                ratio = f"{self.value / self.peer:.2f}" if self.peer else "—"
        return (self.label, format(self.value, self.shown), goal, met, peer, ratio)


def rows(r):
    a, b, c, peer = r["answering"], r["silent"], r["hangup"], r["cutecom"]
    paced = r["paced"]
    mean, dev, count = cadence(a.requests)
    mapped, first = r["startup"]
    lat = r["latency"]["shown"]
    whole = {"count": r["latency"]["chunk"]["count"], "replies": r["latency"]["replies"]}
    minutes = f"{a.span / 60:.0f} min"
    instructions, peer_instructions = r["instructions"]
    recording = r["recording"]
    return [
        Row(f"Instructions per poll cycle, scale answering, --no-record (callgrind, "
            f"{COUNTED_CYCLES} cycles; CuteCom per reply)", instructions, ".0f", "instructions",
            peer=peer_instructions),
        Row("Instructions per poll cycle, scale answering, keeping the record", recording, ".0f",
            "record_share", judged=100 * (recording / instructions - 1),
            goal_text="≤ +5 % of the above"),
        Row("CPU, scale answering every request (% of one core)", a.cost.cpu, ".3f", "cpu",
            peer=peer.cost.cpu),
        Row("CPU, scale answering, flowscale/CuteCom", a.cost.cpu / peer.cost.cpu, ".2f",
            "cpu_ratio"),
        Row("Wake-ups per second, scale answering", a.cost.wake, ".2f", "wake",
            peer=peer.cost.wake),
        Row("CPU, scale answering byte by byte (%)", paced.cost.cpu, ".3f"),
        Row("Wake-ups per second, scale answering byte by byte", paced.cost.wake, ".2f", "wake"),
        Row("CPU, silent scale (%)", b.cost.cpu, ".3f"),
        Row("Wake-ups per second, silent scale", b.cost.wake, ".2f"),
        Row("CPU, after the far end hung up (%)", c.cost.cpu, ".3f", "hangup_cpu"),
        Row("Wake-ups per second, after hang-up", c.cost.wake, ".2f", "hangup_wake"),
        Row("Resident memory after start (MB)", a.rss_start, ".1f", "rss", below=True,
            peer=peer.rss_start),
        Row("Resident memory after 60 s (MB)", a.rss_60, ".1f", "rss", below=True,
            peer=peer.rss_60),
        Row(f"Resident memory growth over {minutes} (MB)", a.rss_end - a.rss_start, "+.2f",
            "growth", below=True, peer=peer.rss_end - peer.rss_start, ratio=False),
        Row(f"Poll interval, mean of {count} (ms)", mean, ".2f", "mean",
            judged=abs(mean - 1000), goal_text=f"1000 ± {GOALS['mean']:g}"),
        Row("Poll interval, largest deviation from 1000 ms", dev, ".1f", "dev"),
        Row(f"Byte-paced replies read whole, of {whole['replies']:.0f}", whole["count"], ".0f",
            goal_text="all"),
        Row(f"Last byte to display, median of {lat['count']:.0f} (ms)", lat["median"], ".2f",
            "median"),
        Row("Last byte to display, 99th percentile (ms)", lat["p99"], ".2f", "p99"),
        Row(f"Start to window mapped, median of {len(mapped)} (ms)", statistics.median(mapped),
            ".0f", "mapped"),
        Row(f"Start to first request, median of {len(first)} (ms)", statistics.median(first),
            ".0f", goal_text="≈ 1000 (first tick)"),
    ]


def alarm_rows(r):
    """The alarm state with a sound server; the silent scale's rows have none."""
    sound = r["sound"]
    return [
        Row("CPU, silent scale, a sound server playing each alarm (%)", sound.cost.cpu, ".3f"),
        Row("Wake-ups per second, silent scale, a sound server", sound.cost.wake, ".2f"),
    ]


def table(r):
    header = ("Figure", "flowscale", "Goal", "Met", "CuteCom", "flowscale/CuteCom")
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row.cells()) + " |" for row in rows(r) + alarm_rows(r)]
    return "\n".join(lines)


def details(r):
    out = []
    for key, title in (
        ("answering", "scale answering"),
        ("paced", "scale answering byte by byte"),
        ("silent", "silent scale"),
        ("sound", "silent scale, a sound server"),
        ("hangup", "after hang-up"),
        ("cutecom", "CuteCom, one reply a second"),
    ):
        run = r[key]
        c = run.cost
        threads = ", ".join(f"{n} {cpu:.3f} % {w:.2f}/s" for n, cpu, w in c.per_thread)
        out.append(
            f"- {title}: CPU {c.cpu:.3f} % (utime+stime {c.cpu_ticks:.3f} %), "
            f"{c.wake:.2f} wake-ups/s, {c.involuntary:.2f} involuntary switches/s over "
            f"{c.seconds:.0f} s; threads: {threads}"
        )
    for key in ("answering", "cutecom"):
        run = r[key]
        m0, m1 = run.memory_start, run.memory_end
        out.append(
            f"- memory, {key}: RssAnon {m0['RssAnon']} -> {m1['RssAnon']} kB, RssFile "
            f"{m0['RssFile']} -> {m1['RssFile']} kB, RssShmem {m0['RssShmem']} -> "
            f"{m1['RssShmem']} kB, largest VmRSS {run.rss_max:.1f} MB over {run.span:.0f} s"
        )
    lat = r["latency"]
    out.append(
        "- latency: last byte to chunk delivered median {median:.2f} p99 {p99:.2f} max {max:.2f} ms"
        .format(**lat["chunk"])
        + "; last byte to panel shown max {max:.2f} ms".format(**lat["shown"])
    )
    mapped, first = r["startup"]
    out.append(
        "- start-up (ms): mapped " + " ".join(f"{v:.0f}" for v in mapped)
        + "; first request " + " ".join(f"{v:.0f}" for v in first)
    )
    return "\n".join(out)


# ---------------------------------------------------------------- main


def run_scenarios(env, total):
    # Three quiet programs at once; the timed ones run later, with only the
    # after-hang-up and byte-paced scenarios (and, with --long, the memory
    # runs) beside them.
    answering = Background(scenario_monitor, env, "answering", (), total)
    peer = Background(scenario_cutecom, env, total)
    silent = Background(scenario_monitor, env, "silent", ("--silent",), MEASURE_S)
    sound = Background(scenario_sound, env, MEASURE_S)
    results = {"silent": silent.get(), "sound": sound.get()}
    log("silent scale done")
    hangup = Background(scenario_monitor, env, "hangup", (), MEASURE_S, True)
    paced = Background(scenario_monitor, env, "paced", ("--paced",), MEASURE_S)
    results["startup"] = scenario_startup(env)
    log("start-up done")
    results["latency"] = scenario_latency(env)
    log("latency done")
    results["hangup"] = hangup.get()
    results["paced"] = paced.get()
    results["answering"] = answering.get()
    results["cutecom"] = peer.get()
    # The counts under callgrind last, as they keep three cores busy.
    counted = Background(instructions_monitor, env, COUNTED_CYCLES, "callgrind", ("--no-record",))
    recording = Background(instructions_monitor, env)
    peer_counted = Background(instructions_cutecom, env)
    results["instructions"] = counted.get(), peer_counted.get()
    results["recording"] = recording.get()
    log("instructions done")
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--long", action="store_true", help="memory over ten minutes")
    args = parser.parse_args()
    total = LONG_S if args.long else MEASURE_S

    load_before = os.getloadavg()
    busy_before = machine_busy()
    began = datetime.datetime.now()
    with tempfile.TemporaryDirectory(prefix="flowscale-bench.") as scratch:
        env = Env(args.build, scratch)
        log(f"{'10 min' if args.long else '1 min'} scenarios, scratch {scratch}")
        try:
            results = run_scenarios(env, total)
        except BaseException as error:
            ABORT.set()  # a failure anywhere ends every scenario still running
            for thread in threading.enumerate():
                if thread is not threading.current_thread():
                    thread.join()
            raise (FAILURES[0] if FAILURES else error)
    busy_after = machine_busy()
    load_after = os.getloadavg()

    busy = 100 * (busy_after[0] - busy_before[0]) / max(1, busy_after[1] - busy_before[1])
    print(f"Measured {began:%Y-%m-%d %H:%M} on {machine()}.")
    print(
        f"Load average {load_before[0]:.2f} before, {load_after[0]:.2f} after; "
        f"all CPUs {busy:.0f} % busy during the run."
        + ("" if args.long else " Memory growth over 1 min (run with --long for 10 min).")
    )
    print()
    print(table(results))
    print()
    print(details(results))


if __name__ == "__main__":
    main()
