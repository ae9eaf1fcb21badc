"""What the AT-SPI clients here share: the client library, how long they wait,
and finding a process's application on the bus."""

import sys

TIMEOUT = 10
CALL_TIMEOUT_MS = 2000

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib  # GLib: the clients catch its errors
except (ImportError, ValueError) as error:
    sys.exit(f"no AT-SPI client library ({error}); scripts/install-deps run installs gir1.2-atspi-2.0")


def application(pid):
    """The process's application on the bus, or None while it is not registered."""
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None
