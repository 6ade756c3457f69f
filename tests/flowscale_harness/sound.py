"""A sound server of its own: PulseAudio with a null sink, what reaches the
sink recorded from the sink's monitor, and the streams that play on it."""

import array
import os
import signal
import subprocess
import threading
import time

from .process import stop_process, wait_until

SINK = "alarm"
RATE = 8000
# A sample above this (of 32767) is sound; a null sink's monitor gives exact
# zeros while nothing plays.
THRESHOLD = 300


class SoundAddress:
    """Where SoundServer(place, name) listens, whether it runs yet or not:
    server is the address for PULSE_SERVER."""

    def __init__(self, place, name="pulse"):
        self.server = "unix:" + os.path.join(place.path(name), "native")

    def environment(self):
        """What a client needs to reach this server, and this server alone."""
        return {"PULSE_SERVER": self.server}


class SoundServer(SoundAddress):
    """PulseAudio with one null sink, its socket in a folder of its own at
    place.path(name); nothing of it outside that folder. Started again with
    the same place and name, it serves the same address."""

    def __init__(self, place, name="pulse"):
        super().__init__(place, name)
        root = place.path(name)
        os.makedirs(root, 0o700, exist_ok=True)
        # No display and no session bus: it announces itself on neither.
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(HOME=root, XDG_RUNTIME_DIR=root, XDG_CONFIG_HOME=root,
                   PULSE_RUNTIME_PATH=os.path.join(root, "runtime"),
                   PULSE_STATE_PATH=os.path.join(root, "state"))
        self.log = open(place.path(name + ".err"), "ab")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
             "-L", f"module-null-sink sink_name={SINK}",
             "-L", f"module-native-protocol-unix socket={self.server[5:]} auth-anonymous=1"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        try:
            wait_until(self.answers, 20, "the sound server")
        except BaseException:
            self.close()
            raise

    def samples(self):
        """The sounds that the server keeps in its sample cache, as pactl
        lists them with their properties."""
        return subprocess.run(["pactl", "--server", self.server, "list", "samples"],
                              capture_output=True, text=True).stdout

    def answers(self):
        return self.process.poll() is None and subprocess.run(
            ["pactl", "--server", self.server, "info"], capture_output=True).returncode == 0

    def pause(self):
        """Stops the server as a wedged one is: its clients' connections
        stay open and nothing answers them."""
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)

    def kill(self):
        """The server dies at once, its socket left behind."""
        self.process.kill()
        self.process.wait()

    def close(self):
        self.resume()
        stop_process(self.process)
        self.log.close()


class Recording:
    """What reaches the server's sink from now on: sound, as the times at
    which pieces holding sound arrived from the sink's monitor, and streams,
    as the times at which a stream began to play (a new sink input)."""

    def __init__(self, server):
        self._pieces = []  # (arrival, loudest sample)
        self._streams = []
        self._recorder = subprocess.Popen(
            ["parec", "--server", server.server, f"--device={SINK}.monitor", "--raw",
             "--format=s16le", f"--rate={RATE}", "--channels=1", "--latency-msec=10"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._subscriber = subprocess.Popen(
            ["pactl", "--server", server.server, "subscribe"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._threads = [threading.Thread(target=self._record, daemon=True),
                         threading.Thread(target=self._subscribe, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _record(self):
        odd = b""
        while piece := self._recorder.stdout.read1(4096):
            arrived = time.monotonic()
            piece, odd = odd + piece, b""
            if len(piece) % 2:
                piece, odd = piece[:-1], piece[-1:]
            samples = array.array("h", piece)
            if samples:
                self._pieces.append((arrived, max(max(samples), -min(samples))))

    def _subscribe(self):
        for line in self._subscriber.stdout:
            if line.startswith("Event 'new' on sink-input"):
                self._streams.append(time.monotonic())

    def sound(self):
        """The arrival times of the pieces that held sound."""
        return [arrived for arrived, loudest in list(self._pieces) if loudest > THRESHOLD]

    def streams(self):
        return list(self._streams)

    def close(self):
        for process in (self._recorder, self._subscriber):
            stop_process(process)
        for thread in self._threads:
            thread.join(5)
        self._recorder.stdout.close()
        self._subscriber.stdout.close()
