"""Runs our command and its anchor alternately and reports the medians and their ratio."""
import statistics


def compare(label, ours, anchor, runs, ours_name="tarvolin-dev", anchor_name="bare"):
    ours(); anchor()  # warm the caches
    a, b = [], []
    for _ in range(runs):
        a.append(ours())
        b.append(anchor())
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"{label}: {ours_name} {ma:.3f} s, {anchor_name} {mb:.3f} s, ratio {ma / mb:.3f}")
    return ma / mb
