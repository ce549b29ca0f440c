#!/usr/bin/python3
# The element that holds the keyboard focus in the active window of an
# application on the session's accessibility bus, as a screen reader tells
# it: one line of its role, its name and those of its states a dialog's
# answer depends on ("selected", "sensitive", "checked"), separated by tabs.
# Exits 1 when the application has no active window with a focused element.
#
#   focused_element.py APPLICATION
#
# Runs with Debian's /usr/bin/python3 (python3-gi, gir1.2-atspi-2.0).
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

if len(sys.argv) != 2:
    sys.exit("usage: focused_element.py APPLICATION")
STATES = {"selected": Atspi.StateType.SELECTED, "sensitive": Atspi.StateType.SENSITIVE,
          "checked": Atspi.StateType.CHECKED}


def has(node, state):
    return node.get_state_set().contains(state)


def focused(node, depth):
    if node is None or depth > 30:
        return None
    if has(node, Atspi.StateType.FOCUSED):
        return node
    for index in range(node.get_child_count()):
        found = focused(node.get_child_at_index(index), depth + 1)
        if found is not None:
            return found
    return None


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    try:
        if application is None or application.get_name() != sys.argv[1]:
            continue
        for w in range(application.get_child_count()):
            window = application.get_child_at_index(w)
            if window is None or not has(window, Atspi.StateType.ACTIVE):
                continue
            element = focused(window, 0)
            if element is not None:
                states = [name for name, state in STATES.items() if has(element, state)]
                print("\t".join([element.get_role_name(), element.get_name() or "", ",".join(states)]))
                sys.exit(0)
    except Exception:  # an application that went away meanwhile
        continue
sys.exit(1)
