#!/usr/bin/env python3
"""Runs the README's demo command inside the fresh machine, in a pseudo-terminal,
as a user would: waits for the dialog, presses Enter, and checks what the demo
setup program printed. Everything the command prints is passed through.

usage: fresh_machine_demo.py ROOT TRANSCRIPT
"""
import os
import pty
import re
import select
import sys
import time

# Set-up on a fresh machine downloads and builds for minutes; the run after
# Enter takes seconds.
DIALOG_SECONDS = 40 * 60
RUN_SECONDS = 120
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
# A user's terminal in a minimal container: a terminal type, no locale, no display.
ENV = {
    "HOME": "/root", "USER": "root", "TERM": "xterm",
    "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
}


def main():
    root, transcript = sys.argv[1], sys.argv[2]
    pid, fd = pty.fork()
    if pid == 0:
        os.execve("/usr/sbin/chroot",
                  ["chroot", root, "/bin/bash", "-c", "cd /work/main && bash scripts/demo.sh"],
                  ENV)
    output = bytearray()
    ended = False

    def pump(seconds):
        nonlocal ended
        ready, _, _ = select.select([fd], [], [], seconds)
        if not ready:
            return
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b""
        if not data:
            ended = True
        output.extend(data)
        sys.stdout.buffer.write(data)
        sys.stdout.flush()

    def plain():
        return ANSI.sub(b"", bytes(output)).decode("utf-8", "replace")

    def wait_for(text, seconds):
        deadline = time.monotonic() + seconds
        while text not in plain():
            if ended or time.monotonic() > deadline:
                fail(f"never saw {text!r}")
            pump(0.5)

    def fail(why):
        with open(transcript, "w") as f:
            f.write(plain())
        print(f"\nfresh-machine demo: {why} (transcript: {transcript})", file=sys.stderr)
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
        sys.exit(1)

    wait_for("Esc: Cancel", DIALOG_SECONDS)
    os.write(fd, b"\r")
    wait_for("demo: the installer has ended", RUN_SECONDS)
    while not ended:
        pump(0.5)
    _, status = os.waitpid(pid, 0)
    text = plain()
    with open(transcript, "w") as f:
        f.write(text)
    if os.waitstatus_to_exitcode(status) != 0:
        fail(f"the demo command exited with {os.waitstatus_to_exitcode(status)}")
    for expected in ("== Demo setup program", "arguments:  0", "kiv_s32.exe",
                     "== Demo setup program ends"):
        if expected not in text:
            fail(f"the demo setup program's output lacks {expected!r}")
    # The last line names what stayed, or says "nothing"; it once ended at the colon.
    last = re.search(r"left in its temporary directory:(.*)", text)
    if not last or not last.group(1).strip():
        fail("the demo's last line names nothing after 'left in its temporary directory:'")


if __name__ == "__main__":
    main()
