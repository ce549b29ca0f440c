#!/usr/bin/python3
# A program in a terminal that a desktop test dictates into, as a shell
# prompt is: it shows TEXT and takes every key the terminal hands it (no
# line editing), echoing it. Appends to the state file "ready" once it
# runs, then "text:" and TEXT with what arrived so far after each read.
#
#   terminal_field.py TEXT STATE_FILE
#
# Runs with Debian's /usr/bin/python3.
import os
import sys
import termios
import tty

if len(sys.argv) != 3:
    sys.exit("usage: terminal_field.py TEXT STATE_FILE")
shown = sys.argv[1]
state = open(sys.argv[2], "a", encoding="utf-8")


def write(line):
    state.write(line + "\n")
    state.flush()


saved = termios.tcgetattr(0)
tty.setcbreak(0)
try:
    sys.stdout.write(shown)
    sys.stdout.flush()
    write("ready")
    write("text:" + shown)
    arrived = b""
    while True:
        data = os.read(0, 4096)
        if not data:
            break
        arrived += data
        os.write(1, data)
        write("text:" + shown + arrived.decode("utf-8", "replace"))
finally:
    termios.tcsetattr(0, termios.TCSADRAIN, saved)
