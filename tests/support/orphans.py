"""Checks that a host killed without warning takes its FFmpeg children along.

Used as a module by the test scripts, or from the command line for any host process:

    python3 tests/support/orphans.py PID [--count N] [--names ffmpeg,ffprobe] [--timeout S]
                                         [--within S]

waits (at most --timeout seconds, default 60) until PID has at least N (default 1) processes
below it named as in --names (default `ffmpeg` or `ffprobe`), kills PID with SIGKILL and waits at
most --within seconds (default 1) for every one of those found to be gone. Exit 0 when they all went, 1 (with the reason on standard error)
when one survived or none showed up in time. Survivors are killed before it exits.
"""

import argparse
import os
import signal
import sys
import time

TOOLS = ("ffmpeg", "ffprobe")


def _stat(pid):
    """(name, state, parent pid, start time) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            raw = f.read().decode("utf-8", "replace")
    except OSError:
        return None
    # The name is in parentheses and may itself hold blanks or parentheses.
    name = raw[raw.index("(") + 1:raw.rindex(")")]
    fields = raw[raw.rindex(")") + 2:].split()
    return name, fields[0], int(fields[1]), int(fields[19])


def descendants(pid, names=TOOLS):
    """Every process below `pid` whose name is one of `names`, as (pid, start time, name)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            info = _stat(int(entry))
            if info:
                parents[int(entry)] = info
    found = []
    for child, (name, state, _, start) in parents.items():
        if name not in names or state in ("Z", "X"):
            continue
        up = parents[child][2]
        while up > 1 and up != pid and up in parents:
            up = parents[up][2]
        if up == pid:
            found.append((child, start, name))
    return sorted(found)


def alive(process):
    """Whether a process recorded by `descendants` still runs (a zombie has ended)."""
    pid, start, _ = process
    info = _stat(pid)
    return info is not None and info[3] == start and info[1] not in ("Z", "X")


def wait_for_tools(pid, count=1, timeout=60.0, names=TOOLS):
    """The tools below `pid` once there are at least `count`; AssertionError after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        found = descendants(pid, names)
        if len(found) >= count:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(
                f"process {pid} had {len(found)} of {count} {'/'.join(names)} children "
                f"after {timeout} s: {found}")
        time.sleep(0.02)


def survivors_after(processes, within=1.0):
    """Those of `processes` still running `within` seconds from now (polled; returns early)."""
    deadline = time.monotonic() + within
    while True:
        left = [p for p in processes if alive(p)]
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.01)


def kill_survivors(processes):
    for p in processes:
        if alive(p):
            try:
                os.kill(p[0], signal.SIGKILL)
            except ProcessLookupError:
                pass


def kill_host_and_check(pid, tools, within=1.0):
    """SIGKILLs `pid` and returns the tools recorded before that outlived it by `within` s.
    Survivors are killed afterwards, so a failing check leaves nothing running."""
    os.kill(pid, signal.SIGKILL)
    left = survivors_after(tools, within)
    kill_survivors(left)
    return left


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pid", type=int)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--names", default=",".join(TOOLS))
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--within", type=float, default=1.0)
    args = parser.parse_args()
    try:
        tools = wait_for_tools(args.pid, args.count, args.timeout, tuple(args.names.split(",")))
    except AssertionError as e:
        print(f"orphans: {e}", file=sys.stderr)
        return 1
    left = kill_host_and_check(args.pid, tools, args.within)
    if left:
        print(f"orphans: still running {args.within} s after the host was killed: {left}",
              file=sys.stderr)
        return 1
    print(f"orphans: {len(tools)} child process(es) ended with their host: {tools}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
