"""Running a benchmark's command under a real memory limit, for the memory scripts.

The strongest limit this machine lets us set comes first: a control group of our own with a
memory limit (version 2's memory.max, else version 1's memory.limit_in_bytes, both as root),
whose overrun the kernel answers by killing; else the address-space limit (prlimit), which only
makes allocations fail."""

import os
import re


def _mounts():
    """(type, mount point, the file system's own options) of each mount."""
    with open("/proc/self/mountinfo") as f:
        for line in f:
            head, _, tail = line.partition(" - ")
            fields, rest = head.split(), tail.split()
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), fields[4])
            yield rest[0], point, rest[2] if len(rest) > 2 else ""


def _own_group(matches):
    with open("/proc/self/cgroup") as f:
        for line in f:
            ident, names, path = line.rstrip("\n").split(":", 2)
            if matches(ident, names.split(",")):
                return path
    return None


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


class MemoryLimit:
    """A limit of `limit` bytes: prefix(cmd) runs cmd under it; `how` says which kind it is.
    close() removes the group it made."""

    def __init__(self, limit, name):
        self.limit, self.group, self.how = limit, None, None
        errors = []
        # Version 2 first: version 1 hierarchies are what older hosts keep beside it.
        for kind, point, options in sorted(_mounts(), key=lambda m: m[0] != "cgroup2"):
            try:
                if kind == "cgroup2" and self.group is None:
                    self._v2(point, name)
                elif kind == "cgroup" and "memory" in options.split(",") and self.group is None:
                    self._v1(point, name)
            except OSError as e:
                errors.append(f"{kind} at {point}: {e}")
                self.group = None
        if self.group is None:
            self.how = (f"address-space limit (prlimit --as), no control group could be made: "
                        f"{'; '.join(errors) or 'none mounted'}")

    def _v2(self, point, name):
        with open(os.path.join(point, "cgroup.controllers")) as f:
            if "memory" not in f.read().split():
                raise OSError("no memory controller in this hierarchy")
        _write(os.path.join(point, "cgroup.subtree_control"), "+memory")
        self.group = os.path.join(point, name)
        os.makedirs(self.group, exist_ok=True)
        _write(os.path.join(self.group, "memory.max"), str(self.limit))
        _write(os.path.join(self.group, "memory.swap.max"), "0")
        self.how = f"cgroup v2 memory.max in {self.group}"

    def _v1(self, point, name):
        own = _own_group(lambda ident, names: ident != "0" and "memory" in names) or "/"
        self.group = os.path.join(point, own.lstrip("/"), name)
        os.makedirs(self.group, exist_ok=True)
        _write(os.path.join(self.group, "memory.limit_in_bytes"), str(self.limit))
        self.how = f"cgroup v1 memory.limit_in_bytes in {self.group}"

    def prefix(self, cmd):
        if self.group is None:
            return ["prlimit", f"--as={self.limit}", "--", *cmd]
        return ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', self.group, *cmd]

    def close(self):
        if self.group is not None:
            try:
                os.rmdir(self.group)
            except OSError:
                pass
