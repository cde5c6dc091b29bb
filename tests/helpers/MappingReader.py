#!/usr/bin/env python3
"""A Linux reader of a Windows program's block, as dashboards and overlays
read a game's telemetry: it maps /dev/shm/NAME itself, once, and knows
nothing of kyoyu.
    MappingReader.py NAME LENGTH SEED
It waits for the file of LENGTH bytes and for kyoyu-pattern-program.exe's
pattern of SEED in its one mapping, and prints "seen"; then, for each line K
on stdin, it waits for the program's Kth change of its first byte and
prints "seen K". Status 1 when what it waits for does not come within 60 s."""

import mmap
import os
import sys
import time

name, length, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
path = "/dev/shm/" + name


def wait_for(state):
    deadline = time.monotonic() + 60
    while not state():
        if time.monotonic() > deadline:
            sys.exit(1)
        time.sleep(0.01)


wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == length)
with open(path, "rb") as block:
    view = mmap.mmap(block.fileno(), length, prot=mmap.PROT_READ)
pattern = bytes((offset * 7 + seed) & 255 for offset in range(length))
wait_for(lambda: view[:] == pattern)
print("seen", flush=True)
for line in sys.stdin:
    change = int(line)
    wait_for(lambda: view[0] == (seed + change) & 255 and view[1:] == pattern[1:])
    print("seen", change, flush=True)
