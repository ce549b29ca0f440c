#!/usr/bin/python3
# Presses a button of any application on the session's accessibility bus,
# as a user answering a dialog would: the first push button whose
# name is NAME (or holds it as a word) gets its first action. Prints "pressed" and exits 0, or exits
# 1 with the names of the buttons it saw.
#
#   press_button.py NAME
#
# Runs with Debian's /usr/bin/python3 (python3-gi, gir1.2-atspi-2.0).
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

if len(sys.argv) != 2:
    sys.exit("usage: press_button.py NAME")
wanted = sys.argv[1]
seen = []


def visit(node, depth):
    if node is None or depth > 30:
        return False
    try:
        role = node.get_role()
        name = node.get_name() or ""
        if role in (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON):
            seen.append(name)
            # GTK 4 may name a button by its label with the mnemonic too
            # ("_Share Share"). GTK 4.8 leaves the showing state off its
            # dialogs' buttons, so it is not asked for.
            if wanted in name.replace("_", "").split():
                action = node.get_action_iface()
                if action is None or action.get_n_actions() == 0:
                    seen.append("(" + name + " has no action)")
                elif action.do_action(0):
                    return True
                else:
                    seen.append("(" + name + " refused its action)")
        for index in range(node.get_child_count()):
            if visit(node.get_child_at_index(index), depth + 1):
                return True
    except Exception:  # an application that went away meanwhile
        return False
    return False


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    if visit(desktop.get_child_at_index(i), 0):
        print("pressed")
        sys.exit(0)
sys.exit("no button " + wanted + "; seen: " + ", ".join(seen))
