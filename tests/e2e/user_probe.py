"""Runs the monitor as the calling user, with COM1 at the given path, on a
display and accessibility bus of that user's own, and prints as JSON what
the window showed through the first port's five send alarms and how the
program ended on SIGTERM.

    user_probe.py COM1-PATH

For tests that run the monitor as another user than the test's; start it
under dbus-run-session as that user.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402


def main():
    desktop = harness.Desktop()
    harness.Window.connect()
    folder = harness.Folder()
    app = harness.App(folder, com1=sys.argv[1])
    try:
        film = app.window().watch(("alarm", "status"),
                                  until=lambda s: s.status == harness.counts(1, 4), timeout=15)
        exit_code = app.terminate()
        print(json.dumps({"film": film, "exit_code": exit_code, "stderr": app.error_output()}))
    finally:
        app.close()
        folder.close()
        desktop.close()


if __name__ == "__main__":
    main()
