#!/usr/bin/python3
# Holds the clipboard with a text, as an application the user copied from
# does, and appends each change of the clipboard's text to the state file
# ("clipboard:" and the text, one line each), the first being its own.
#
#   clipboard_keeper.py TEXT STATE_FILE
#
# Runs with Debian's /usr/bin/python3 (python3-gi, gir1.2-gtk-3.0).
import sys

import gi

if len(sys.argv) != 3:
    sys.exit("usage: clipboard_keeper.py TEXT STATE_FILE")
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

state = open(sys.argv[2], "a", encoding="utf-8")


def heard(_clipboard, text):
    state.write("clipboard:" + (text or "") + "\n")
    state.flush()


clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.connect("owner-change", lambda board, _event: board.request_text(heard))
clipboard.set_text(sys.argv[1], -1)
Gtk.main()
