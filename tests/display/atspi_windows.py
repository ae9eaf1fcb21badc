#!/usr/bin/python3
"""Lists the top-level windows a process shows on the AT-SPI bus, as a screen
reader sees them: one line each, role TAB states (comma separated) TAB name.

usage: atspi_windows.py PID [NAME...]
Waits until the process is registered and shows a window of each NAME (as
many as NAME is given), at most TIMEOUT seconds; exit status 1 and what was
seen on standard error otherwise."""

import sys
import time
from collections import Counter

from atspi_bus import CALL_TIMEOUT_MS, TIMEOUT, Atspi, GLib, application


def windows_of(pid):
    """The process's windows as (role, states, name), or None while it is not registered."""
    app = application(pid)
    if app is None:
        return None
    app.clear_cache()
    rows = []
    for j in range(app.get_child_count()):
        window = app.get_child_at_index(j)
        if window is None:
            continue
        states = sorted(Atspi.StateType(s).value_nick for s in window.get_state_set().get_states())
        rows.append((window.get_role_name(), ",".join(states), window.get_name()))
    return rows


def main():
    pid = int(sys.argv[1])
    wanted = Counter(sys.argv[2:])
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    deadline = time.monotonic() + TIMEOUT
    seen, problem = None, None
    while time.monotonic() < deadline:
        try:
            seen = windows_of(pid)
            problem = None
        except GLib.Error as error:
            problem = error.message
        showing = Counter(row[2] for row in seen or [] if "showing" in row[1].split(","))
        if seen is not None and wanted <= showing:
            for row in seen:
                print("\t".join(row))
            return 0
        time.sleep(0.1)
    if problem:
        print(f"AT-SPI call failed: {problem}", file=sys.stderr)
    if seen is None:
        print(f"process {pid} never registered on the AT-SPI bus", file=sys.stderr)
    else:
        print(f"not all of {sorted(wanted.elements())} showing within {TIMEOUT} s; seen: {seen}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
