#!/usr/bin/env python3
"""Runs a program in a pseudo-terminal and plays a dialogue with it.

usage: drive_terminal.py TRANSCRIPT PROGRAM [STEP...]

Steps, in order, each within a time limit:
  expect=TEXT   wait until TEXT appears in the output (ANSI sequences removed)
                since the previous expect step
  send=KEYS     type KEYS (Python escapes: \\r for Enter, \\x1b for Escape)
  file=PATH     wait until PATH exists
  kill=SIGNAL   send the signal (TERM, HUP, INT) to the program
  hangup        close the terminal, as closing its window does
  raw=PATH      also keep the output as it came, escape sequences and all, in PATH
  screen=PATH   also keep in PATH what the terminal shows at the end: the output
                played through a small model of a terminal (line moves, erasing)
  sleep=SECONDS wait that long, reading the output meanwhile
Then the program must end and (unless the terminal was closed) leave it in
its normal mode (line editing, echo and signal keys on). Exits with the
program's exit status, 128 + the signal's number when a signal ended it; 124
when a step or the end times out; 125 when the terminal mode was not restored.
TRANSCRIPT receives the plain output.
"""
import os
import pty
import re
import select
import signal
import sys
import termios
import time

STEP_SECONDS = 30
END_SECONDS = 60
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


CSI = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])")


def screen_of(output):
    """The lines a terminal shows after output: text, carriage return, line
    feed, backspace, and the cursor-up and erase sequences the programs use;
    other sequences (styles, the cursor's visibility) change no text."""
    lines, row, col = [""], 0, 0
    i = 0
    while i < len(output):
        match = CSI.match(output, i)
        if match:
            args, final = match.group(1).decode(), match.group(2).decode()
            count = int(args) if args.isdigit() else 1
            if final == "A":
                row = max(0, row - count)
            elif final == "J":
                lines[row] = lines[row][:col]
                del lines[row + 1:]
            elif final == "K":
                lines[row] = lines[row][:col]
            i = match.end()
            continue
        byte = output[i:i + 1]
        i += 1
        if byte == b"\r":
            col = 0
        elif byte == b"\n":
            row += 1
            if row == len(lines):
                lines.append("")
        elif byte == b"\b":
            col = max(0, col - 1)
        elif byte >= b" ":
            line = lines[row].ljust(col)
            lines[row] = line[:col] + byte.decode("latin-1") + line[col + 1:]
            col += 1
    return "\n".join(line.rstrip() for line in lines).rstrip("\n") + "\n"


def main():
    transcript_path, program, steps = sys.argv[1], sys.argv[2], sys.argv[3:]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.pop("DISPLAY", None)  # the terminal dialog, not a window
        os.environ.setdefault("TERM", "xterm")
        # As a shell starts programs: Python ignores these two for itself.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        os.execv(program, [program])
    output = b""
    seen = 0  # where the next expect step starts looking
    ended = False
    hung_up = False
    raw_path = None
    screen_path = None

    def pump(seconds):
        nonlocal output, ended
        if hung_up:
            time.sleep(seconds)
            return
        ready, _, _ = select.select([fd], [], [], seconds)
        if not ready:
            return
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b""
        if not data:
            ended = True
        output += data

    def plain():
        return ANSI.sub(b"", output).decode("utf-8", "replace")

    def save():
        with open(transcript_path, "w") as transcript:
            transcript.write(plain())
        if raw_path:
            with open(raw_path, "wb") as raw:
                raw.write(output)
        if screen_path:
            with open(screen_path, "w") as screen:
                screen.write(screen_of(output))

    def give_up(why):
        save()
        print(f"drive_terminal: {why}", file=sys.stderr)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        sys.exit(124)

    for step in steps:
        kind, _, value = step.partition("=")
        if kind == "expect":
            deadline = time.monotonic() + STEP_SECONDS
            while value not in plain()[seen:]:
                if ended or time.monotonic() > deadline:
                    give_up(f"never saw {value!r}")
                pump(0.1)
            seen = plain().index(value, seen) + len(value)
        elif kind == "send":
            os.write(fd, value.encode().decode("unicode_escape").encode("latin-1"))
        elif kind == "file":
            deadline = time.monotonic() + STEP_SECONDS
            while not os.path.exists(value):
                if ended or time.monotonic() > deadline:
                    give_up(f"never saw the file {value}")
                pump(0.05)
        elif kind == "kill":
            os.kill(pid, getattr(signal, "SIG" + value))
        elif kind == "raw":
            raw_path = value
        elif kind == "screen":
            screen_path = value
        elif kind == "sleep":
            deadline = time.monotonic() + float(value)
            while time.monotonic() < deadline:
                pump(0.05)
        elif kind == "hangup":
            save()
            os.close(fd)
            hung_up = ended = True
        else:
            give_up(f"unknown step {step!r}")

    deadline = time.monotonic() + END_SECONDS
    finished, status = 0, 0
    while time.monotonic() < deadline:
        if not ended:
            pump(0.1)
        else:
            time.sleep(0.05)
        finished, status = os.waitpid(pid, os.WNOHANG)
        if finished:
            break
    if not finished:
        give_up("the program did not end")
    code = os.waitstatus_to_exitcode(status)
    code = 128 - code if code < 0 else code
    if hung_up:
        sys.exit(code)
    modes = termios.tcgetattr(fd)[3]
    while not ended:
        pump(0.1)
    save()
    normal = termios.ICANON | termios.ECHO | termios.ISIG
    if modes & normal != normal:
        print("drive_terminal: the terminal was left in raw mode", file=sys.stderr)
        sys.exit(125)
    sys.exit(code)


if __name__ == "__main__":
    main()
