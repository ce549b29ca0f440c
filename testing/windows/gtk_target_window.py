#!/usr/bin/python3
# A GTK window that a desktop test types or dictates into, laid out as
# applications are (the field sits in a box below a label): one text field
# named "Note" that holds "Note: " with the focus and the caret at its end,
# a one-line entry or, with "textview", a multi-line text view as editors
# have. Each change of the field's text is appended to the state file
# ("text:" and the text, one line each); "ready" once the field has the
# focus, after "display:" and the display's kind (GdkX11Display,
# GdkWaylandDisplay).
#
#   gtk_target_window.py 3|4 STATE_FILE [entry|textview]
#
# Runs with Debian's /usr/bin/python3 (python3-gi, gir1.2-gtk-3.0 or -4.0).
import sys

import gi

if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("3", "4") or sys.argv[3:] not in ([], ["entry"], ["textview"]):
    sys.exit("usage: gtk_target_window.py 3|4 STATE_FILE [entry|textview]")
VERSION = int(sys.argv[1])
TEXT_VIEW = sys.argv[3:] == ["textview"]
gi.require_version("Gtk", "%d.0" % VERSION)
from gi.repository import GLib, GObject, Gtk  # noqa: E402

# The program's name, as GTK 3 takes it from the command line (GTK 4 would
# leave the application unnamed on the accessibility bus).
GLib.set_prgname("gtk_target_window.py")

state = open(sys.argv[2], "a", encoding="utf-8")


def write(line):
    state.write(line + "\n")
    state.flush()


window = Gtk.Window(title="Dictation Target")
window.set_default_size(400, 120)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
label = Gtk.Label(label="Dictate here:")
if TEXT_VIEW:
    field = Gtk.TextView()
    text = field.get_buffer()
    text.set_text("Note: ")
    text.connect("changed", lambda buffer: write(
        "text:" + buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), False)))
else:
    field = Gtk.Entry()
    field.set_text("Note: ")
    field.connect("changed", lambda entry: write("text:" + entry.get_text()))

if VERSION == 3:
    field.get_accessible().set_name("Note")
    box.pack_start(label, False, False, 0)
    box.pack_start(field, False, False, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    run = Gtk.main
else:
    field.update_property([Gtk.AccessibleProperty.LABEL], [GObject.Value(GObject.TYPE_STRING, "Note")])
    box.append(label)
    box.append(field)
    window.set_child(box)
    loop = GLib.MainLoop()
    window.connect("close-request", lambda _window: loop.quit() or False)
    run = loop.run

window.present()


def focus_field():
    field.grab_focus()
    if TEXT_VIEW:
        text.place_cursor(text.get_end_iter())
    else:
        field.set_position(-1)
    write("display:" + field.get_display().__gtype__.name)
    write("ready")
    return GLib.SOURCE_REMOVE


GLib.idle_add(focus_field)
run()
