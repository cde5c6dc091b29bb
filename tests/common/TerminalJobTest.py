#!/usr/bin/env python3
"""`hold` and `bridge` typed into an interactive bash on a terminal of its
own, as a person runs them: started with `&`, typing at the shell neither
stops them (the terminal's "Stopped (tty input)", under Wine through the
console's reads) nor ends them; in front, Ctrl+D is no end (the terminal is
not read) and Ctrl+C is. A request to stop ends them with status 0. One
table for both systems:
    TerminalJobTest.py linux KYOYU_BLOCK
    TerminalJobTest.py wine RUN_PROGRAM BUILD_DIR KYOYU_BLOCK_EXE
Under Wine the request is SIGINT, which Wine hands on as the console's
Ctrl+C; Wine gives a Windows program no SIGTERM handler (KillTest.sh). Run
inside scripts/wine/session.sh for wine, in both modes."""

import os
import pty
import re
import select
import shlex
import signal
import subprocess
import sys
import time

side = sys.argv[1]
block = sys.argv[2:]
# A name of this run's own, as the other suites make theirs.
name_base = f"kyoyu_tty_{os.getpid()}"
length = 1028  # the default block's, so that discard removes what a bridge leaves
# Starting a Windows program takes Wine a while on a loaded machine.
bound = 30 if side == "wine" else 10


class Shell:
    """An interactive bash on a pseudo-terminal, driven as typed."""

    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ.update(PS1="$ ", TERM="dumb")
            os.execv("/bin/bash", ["bash", "--norc", "--noprofile", "-i"])
        self.shown = b""

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def text(self):
        """What the terminal shows, without the escape sequences that Wine's
        console puts around each character it writes."""
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", self.shown)

    def shows(self, text):
        """Waits until the terminal shows text; False when it does not."""
        deadline = time.monotonic() + bound
        while text.encode() not in self.text() and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.shown += os.read(self.fd, 4096)
                except OSError:
                    break
        return text.encode() in self.text()

    def end(self):
        # Whatever the shell still runs goes with its terminal's processes.
        for group in {self.pid} | self.groups():
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)

    def groups(self):
        found = set()
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            # The session's processes: the shell leads it.
            if entry.isdigit() and int(fields[3]) == self.pid:
                found.add(int(fields[2]))
        return found


def command(name, arguments):
    return shlex.join(block + ["--name", name] + arguments)


def run(name, arguments):
    return subprocess.run(block + ["--name", name] + arguments, stdin=subprocess.DEVNULL,
                          capture_output=True, encoding="ascii", errors="replace")


def held(name):
    """Waits until the block's counter reads 1, as peek prints it."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if run(name, ["peek"]).stdout.split("\n")[0] == "1":
            return True
        time.sleep(0.05)
    return False


def gone(name):
    """Whether the block is gone; what a bridge leaves of a block it made is
    its own rule, not this test's, and is discarded first."""
    run(name, ["discard"])
    return not live(name)


def live(name):
    """Whether somebody holds the block: peek finds a live block."""
    return run(name, ["peek"]).returncode == 0


# label, bridge (else hold), in the background (else in front), the stop as
# typed for the job (in front: the keys), the sides it runs on.
cases = [
    ("hold & ends on kill", False, True, "kill %1", ["linux"]),
    ("hold & ends on SIGINT", False, True, "kill -INT %1", ["linux", "wine"]),
    ("bridge & ends on kill", True, True, "kill %1", ["linux"]),
    ("bridge & ends on SIGINT", True, True, "kill -INT %1", ["linux", "wine"]),
    ("hold in front ends on Ctrl+C, not Ctrl+D", False, False, "\x03", ["linux", "wine"]),
    ("bridge in front ends on Ctrl+C, not Ctrl+D", True, False, "\x03", ["linux", "wine"]),
]

failures = []
for number, (label, bridge, background, stop, sides) in enumerate(cases):
    if side not in sides:
        continue
    name = f"{name_base}_{number}"
    shell = Shell()
    problem = None
    try:
        arguments = ["bridge", f"{name}:{length}"] if bridge else ["hold"]
        shell.type(command(name, arguments) + (" &\n" if background else "\n"))
        # A bridge counts nobody: its line says it holds.
        if not (shell.shows("ready") if bridge else held(name)):
            problem = "it never held the block"
        elif background:
            # Each reply is quoted apart as typed ("[ty""ped]"), so only the
            # shell's answer shows it whole.
            shell.type("echo '[ty''ped]'\n")
            shell.type("echo '[sta''te]'$(cut -d' ' -f3 /proc/$!/stat).\n")
            if not shell.shows("[typed]") or not shell.shows("[state]") or not shell.shows("."):
                problem = "the shell did not answer"
            elif shell.text().split(b"[state]", 1)[1][:1] not in (b"S", b"R"):
                problem = "it does not run on"
            else:
                shell.type(stop + "; wait %1; echo '[sta''tus]'$?.\n")
        else:
            # Were Ctrl+D an end, the shell would run the next line, and
            # Ctrl+C would meet its prompt (status 130); as it is, the
            # terminal drops that line with Ctrl+C.
            shell.type("\x04echo '[ne''xt]'\n")
            if not live(name):
                problem = "Ctrl+D ended it"
            shell.type(stop)
            shell.type("echo '[sta''tus]'$?.\n")
        if problem is None:
            if not shell.shows("[status]"):
                problem = "the request to stop did not end it"
            elif not shell.shows("[status]0.") or b"[next]" in shell.text():
                problem = "it did not end cleanly on the request to stop"
            elif not gone(name):
                problem = "its block outlived it"
    finally:
        shell.end()
        # What a failed case left: the killed job's block is stale now.
        run(name, ["discard"])
    if problem:
        failures.append(label)
        print(f"FAIL {label}: {problem}; the terminal showed:\n{shell.text().decode(errors='replace')}")
    else:
        print(f"ok   {label}")
sys.exit(1 if failures else 0)
