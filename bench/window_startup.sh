#!/usr/bin/env bash
# Start-up benchmark of the window under Xvfb: time from exec to the page's first answered call,
# and the memory (PSS) of the program's processes together a moment later, for build/tarvolin
# against a minimal WebKitGTK window serving one page (bench/window_baseline.c). Prints medians
# and the ratios (target: within 1.15x).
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

def once(program, marker, name, run):
    home = os.path.join(work, name)  # kept across runs: later runs start warm, like a user's
    env = dict(os.environ, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config")
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    elapsed = None
    for raw in proc.stdout:
        if marker in raw.decode(errors="replace"):
            elapsed = time.monotonic() - start
            break
    time.sleep(2.0)
    pss = pss_kib(descendants(proc.pid))
    os.killpg(proc.pid, signal.SIGTERM)
    proc.wait(timeout=10)
    if elapsed is None:
        sys.exit(f"{name}: the page never answered")
    return elapsed, pss

# Interleaved, so a change of load on the machine touches both alike.
programs = (("tarvolin", app, "tarvolin-page: get_settings: {"),
            ("baseline", baseline, "baseline-page: reply"))
for name, program, marker in programs:
    once(program, marker, name, 0)  # warm-up: first-start files, page cache
samples = {name: [] for name, _, _ in programs}
for r in range(runs):
    for name, program, marker in programs:
        samples[name].append(once(program, marker, name, r + 1))
results = {name: (statistics.median(s[0] for s in runs_), statistics.median(s[1] for s in runs_))
           for name, runs_ in samples.items()}

(t_app, m_app), (t_base, m_base) = results["tarvolin"], results["baseline"]
print(f"start-up to first answer: tarvolin {t_app:.3f} s, baseline {t_base:.3f} s, ratio {t_app / t_base:.2f} (target 1.15)")
print(f"memory (PSS, all processes): tarvolin {m_app / 1024:.1f} MiB, baseline {m_base / 1024:.1f} MiB, ratio {m_app / m_base:.2f} (target 1.15)")
PY
