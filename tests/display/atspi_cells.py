#!/usr/bin/python3
"""Lists the cells of the first table or tree a process shows on the AT-SPI
bus, as a screen reader reads them: one line each, role TAB name TAB
description, with backslash and line breaks written as \\\\ and \\n.

usage: atspi_cells.py PID [WINDOW]
WINDOW: only in the process's window of that name.
Waits until the process shows a table with cells, at most TIMEOUT seconds;
exit status 1 and what went wrong on standard error otherwise."""

import sys
import time

from atspi_bus import CALL_TIMEOUT_MS, TIMEOUT, Atspi, GLib, application

TABLE_ROLES = {"table", "tree table", "tree", "list"}
MAX_DEPTH = 8


def first_table(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return None
    if node.get_role_name() in TABLE_ROLES:
        return node
    for i in range(node.get_child_count()):
        found = first_table(node.get_child_at_index(i), depth + 1)
        if found is not None:
            return found
    return None


def window_named(app, name):
    for i in range(app.get_child_count()):
        child = app.get_child_at_index(i)
        if child is not None and child.get_name() == name:
            return child
    return None


def escaped(text):
    return (text or "").replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def main():
    pid = int(sys.argv[1])
    window = sys.argv[2] if len(sys.argv) > 2 else None
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    deadline = time.monotonic() + TIMEOUT
    problem = "process never registered on the AT-SPI bus"
    while time.monotonic() < deadline:
        try:
            app = application(pid)
            root = window_named(app, window) if app is not None and window else app
            table = first_table(root) if root is not None else None
            if table is not None and table.get_child_count() > 0:
                for i in range(table.get_child_count()):
                    cell = table.get_child_at_index(i)
                    if cell is not None:
                        print("\t".join([cell.get_role_name(), escaped(cell.get_name()),
                                         escaped(cell.get_description())]))
                return 0
            problem = "no table with cells" if app is not None else problem
        except GLib.Error as error:
            problem = f"AT-SPI call failed: {error.message}"
        time.sleep(0.1)
    print(problem, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
