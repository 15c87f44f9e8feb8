#!/usr/bin/env bash
# Start-up benchmark of the window under Xvfb: time from exec to the first drawn shell and to the
# shell's page once its settings and capabilities are answered, and the memory (PSS) of the
# program's processes together a moment later, for build/tarvolin against a minimal WebKitGTK
# window serving one page (bench/window_baseline.c), whose first frame and first answered call are
# the two anchors. Prints medians and the ratios (target: within 1.15x).
#   bench/window_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
if [ -z "${TARVOLIN_BENCH_INNER:-}" ]; then
  export TARVOLIN_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/window_baseline" "$root/bench/window_baseline.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

python3 - "$build/tarvolin" "$work/window_baseline" "$runs" "$work" <<'PY'
import os, signal, statistics, subprocess, sys, time

app, baseline, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out

def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total

def once(program, markers, name, run):
    home = os.path.join(work, name)  # kept across runs: later runs start warm, like a user's
    # TARVOLIN_TRACE=1: the page writes the lines the markers wait for (the baseline ignores it).
    env = dict(os.environ, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config", TARVOLIN_TRACE="1")
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    elapsed = {}
    for raw in proc.stdout:
        line = raw.decode(errors="replace")
        for key, marker in markers.items():
            if key not in elapsed and marker in line:
                elapsed[key] = time.monotonic() - start
        if len(elapsed) == len(markers):
            break
    time.sleep(2.0)
    pss = pss_kib(descendants(proc.pid))
    os.killpg(proc.pid, signal.SIGTERM)
    proc.wait(timeout=10)
    if len(elapsed) < len(markers):
        sys.exit(f"{name}: the page never reported {sorted(set(markers) - set(elapsed))}")
    return elapsed["drawn"], elapsed["answered"], pss

# Interleaved, so a change of load on the machine touches both alike.
programs = (("tarvolin", app, {"drawn": "tarvolin-page: shell drawn", "answered": "tarvolin-page: ready"}),
            ("baseline", baseline, {"drawn": "baseline-page: drawn", "answered": "baseline-page: reply"}))
for name, program, marker in programs:
    once(program, marker, name, 0)  # warm-up: first-start files, page cache
samples = {name: [] for name, _, _ in programs}
for r in range(runs):
    for name, program, marker in programs:
        samples[name].append(once(program, marker, name, r + 1))
results = {name: tuple(statistics.median(s[i] for s in runs_) for i in range(3))
           for name, runs_ in samples.items()}

(d_app, t_app, m_app), (d_base, t_base, m_base) = results["tarvolin"], results["baseline"]
print(f"start-up to the first drawn shell: tarvolin {d_app:.3f} s, baseline {d_base:.3f} s, ratio {d_app / d_base:.2f} (target 1.15)")
print(f"start-up to the page with settings and capabilities: tarvolin {t_app:.3f} s, baseline (first answer) {t_base:.3f} s, ratio {t_app / t_base:.2f}")
# On a shared machine the load adds delay, never removes it: the fastest runs show the floor.
f_app = min(s[0] for s in samples["tarvolin"])
f_base = min(s[0] for s in samples["baseline"])
print(f"fastest run to the first drawn shell: tarvolin {f_app:.3f} s, baseline {f_base:.3f} s, ratio {f_app / f_base:.2f}")
print(f"memory (PSS, all processes): tarvolin {m_app / 1024:.1f} MiB, baseline {m_base / 1024:.1f} MiB, ratio {m_app / m_base:.2f} (target 1.15)")
PY
