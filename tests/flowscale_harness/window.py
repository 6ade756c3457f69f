"""The monitor's window as the accessibility bus shows it, as a screen reader
reads it."""

import collections
import contextlib
import time

from .process import wait_until

# The controls, by accessible description.
TOTAL = "WeightWPanel"
FLOW = "WeightOPanel"
ALARM = "AvarTrmnlLabel"
HEX = "InfPanel"
HEADER = "WeightHeadPanel"
STATUS = "StatusBar.Panel0"
CLOCK = "StatusBar.Panel1"

# What the window shows, by field: the control and whether its text counts
# only while the control is on screen (else None). The hex line lives in a
# hidden control and is read all the same.
FIELDS = {"alarm": (ALARM, True), "total": (TOTAL, True), "flow": (FLOW, True),
          "status": (STATUS, False), "clock": (CLOCK, False), "hex": (HEX, False)}
View = collections.namedtuple("View", FIELDS)


class Window:
    """The monitor's window as the accessibility bus shows it; every control
    found by its description, every read fresh from the program."""

    _pyatspi = None

    @classmethod
    def connect(cls):
        """Loads the bindings and reaches the bus, which takes a second or
        more; best done before the program starts, so that its first ticks
        are not missed."""
        if cls._pyatspi is None:
            import pyatspi  # only once the accessibility bus runs

            pyatspi.Registry.getDesktop(0).clear_cache()
            cls._pyatspi = pyatspi

    def __init__(self, pid, timeout=15):
        self.connect()
        try:
            self.app = wait_until(lambda: self._application(pid), timeout,
                                  f"the monitor (pid {pid}) on the accessibility bus")
        except AssertionError as error:
            raise AssertionError(f"{error}; the bus has {self._applications()}") from None
        self.controls = wait_until(self._controls, timeout, "the window's controls")

    def _application(self, pid):
        return next((app for app, app_pid in self._applications() if app_pid == pid), None)

    def _applications(self):
        """The applications on the bus with their process ids."""
        desktop = self._pyatspi.Registry.getDesktop(0)
        desktop.clear_cache()
        found = []
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            with contextlib.suppress(Exception):
                found.append((app, app.get_process_id()))
        return found

    def _controls(self):
        found = {}
        pending = [self.app]
        while pending:
            node = pending.pop()
            node.clear_cache()
            if node.description:
                found[node.description] = node
            pending.extend(c for c in (node.getChildAtIndex(i) for i in range(node.childCount))
                           if c is not None)
        return found if all(d in found for d in (TOTAL, ALARM, STATUS, CLOCK)) else None

    def frame_title(self):
        for index in range(self.app.childCount):
            child = self.app.getChildAtIndex(index)
            if child is not None and child.getRoleName() == "frame":
                return child.name
        return None

    def text(self, description):
        node = self.controls[description]
        node.clear_cache()
        return node.name

    def showing(self, description):
        node = self.controls[description]
        node.clear_cache()
        return node.getState().contains(self._pyatspi.STATE_SHOWING)

    def extents(self, description):
        """The control's place in its window: left, top, width, height."""
        node = self.controls[description]
        node.clear_cache()
        box = node.queryComponent().getExtents(self._pyatspi.WINDOW_COORDS)
        return box.x, box.y, box.width, box.height

    def shown_text(self, description):
        """The control's text while it is on screen, else None."""
        return self.text(description) if self.showing(description) else None

    def read(self, fields):
        """The given fields of what the window shows, read one after another."""
        sample = collections.namedtuple("Sample", fields)
        return sample(*(self.shown_text(control) if only_shown else self.text(control)
                        for control, only_shown in (FIELDS[field] for field in fields)))

    def view(self):
        """Every field, read until two readings agree, so that no reply or
        tick falls between the reads of one view."""
        previous = None
        while (current := View(*self.read(View._fields))) != previous:
            previous = current
        return current

    def watch(self, fields, until, timeout, interval=0.25, steady=None):
        """Samples the fields until until(sample) holds (or timeout seconds
        pass) and returns the distinct samples in the order they appeared,
        keeping only those whose steady fields (all, unless named) read alike
        twice in a row: a sample may fall between two controls' updates, or
        between a tick and the reply that follows it within milliseconds.
        States last a tick, a second or more. A field that changes by itself,
        the clock, is named out of steady and rides along with its sample."""
        steady = steady or fields
        film, previous, done = [], None, False
        deadline = time.monotonic() + timeout
        while True:
            sample = self.read(fields)
            held = tuple(getattr(sample, field) for field in steady)
            if held == previous and (not film or film[-1] != sample):
                film.append(sample)
            previous = held
            if done:
                return film
            # One more sample, to keep the state that ends the watch.
            done = until(sample) or time.monotonic() >= deadline
            time.sleep(interval)
