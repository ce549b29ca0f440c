#!/usr/bin/python3
"""A small GTK window that looks like a meeting to the accessibility tests:
a title, a participant list, a mute button and a chat box with a send
button. Received messages (Send clicked or Return in the chat box) are
appended, one per line, to the file named by --messages, and the chat box
empties. Run with Debian's /usr/bin/python3 (python3-gi, GTK 3)."""
import argparse

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", default="")
    parser.add_argument("--title", default="Team Standup")
    args = parser.parse_args()

    window = Gtk.Window(title=args.title)
    window.set_default_size(420, 480)
    window.move(600, 60)
    window.connect("destroy", Gtk.main_quit)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.add(box)

    participants = Gtk.ListBox()
    participants.get_accessible().set_name("Participants")
    for name in ("Carol", "Dave"):
        participants.add(Gtk.Label(label=name))
    box.pack_start(participants, False, False, 0)

    mute = Gtk.Button(label="Mute")
    mute.connect("clicked", lambda b: b.set_label("Unmute" if b.get_label() == "Mute" else "Mute"))
    box.pack_start(mute, False, False, 0)

    entry = Gtk.Entry()
    entry.get_accessible().set_name("Chat box")
    entry.get_accessible().set_description("Message everyone")
    box.pack_start(entry, False, False, 0)
    send = Gtk.Button(label="Send")
    box.pack_start(send, False, False, 0)

    def deliver(*_):
        text = entry.get_text()
        if text.strip() and args.messages:
            with open(args.messages, "a", encoding="utf-8") as out:
                out.write(text + "\n")
        entry.set_text("")

    send.connect("clicked", deliver)
    entry.connect("activate", deliver)
    window.show_all()
    window.present()
    Gtk.main()


if __name__ == "__main__":
    main()
