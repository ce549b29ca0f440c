#!/usr/bin/python3
# A GTK test application for capture tests: one window of a given title,
# size and colour, drawn edge to edge, until it is terminated or its time
# is up. Run with Debian's python3 (python3-gi, gir1.2-gtk-3.0).
#   colour_window.py TITLE WIDTH HEIGHT RRGGBB [SECONDS [X Y]]
# SECONDS 0 runs until terminated; X Y place the window (40 30 otherwise).
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    title, width, height, colour = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 0
    x, y = (int(sys.argv[6]), int(sys.argv[7])) if len(sys.argv) > 7 else (40, 30)
    if len(colour) != 6 or any(c not in "0123456789abcdefABCDEF" for c in colour):
        sys.exit("the colour is six hexadecimal digits")

    # The colour through the theme's style, so that no drawing library is
    # needed beyond GTK itself.
    css = Gtk.CssProvider()
    css.load_from_data(("window, box { background-color: #%s; background-image: none; }" % colour).encode())
    window = Gtk.Window(title=title)
    window.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window.set_default_size(width, height)
    window.set_resizable(False)
    box = Gtk.Box()
    box.set_size_request(width, height)
    box.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.move(x, y)

    # Told once, when the window is first shown (a capture may show it from
    # then on).
    def mapped(widget, _event):
        print("mapped", flush=True)
        widget.disconnect(mapping)
        return False

    mapping = window.connect("map-event", mapped)
    window.show_all()
    if seconds > 0:
        GLib.timeout_add(int(seconds * 1000), Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
