"""Plots frames/s per candidate and clip from a results JSON of run_bench.py:
one panel per clip, bars at the median with the min-max range, each labelled
with its ratio to the limit. Writes the PNG beside the JSON.

usage: /usr/bin/python3 plot_results.py RESULTS.json [OUT.png]
"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt


def main():
    source = sys.argv[1]
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.splitext(source)[0] + ".png"
    with open(source) as f:
        result = json.load(f)

    clips = result["clips"]
    figure, axes = plt.subplots(1, len(clips), figsize=(6 * len(clips), 4.5), squeeze=False)
    for axis, clip in zip(axes[0], clips):
        names = list(clip["candidates"])
        entries = [clip["candidates"][n] for n in names]
        medians = [e["fps_median"] for e in entries]
        errors = [[m - e["fps_min"] for m, e in zip(medians, entries)],
                  [e["fps_max"] - m for m, e in zip(medians, entries)]]
        colours = ["grey" if n == "limit" else "tab:blue" if n.startswith("plug-in") else
                   "tab:orange" if n == "PyAV" else "tab:green" for n in names]
        rows = range(len(names))
        axis.barh(rows, medians, xerr=errors, color=colours, capsize=3)
        axis.axvline(clip["candidates"]["limit"]["fps_median"], color="grey", linestyle="--", linewidth=1)
        for row, median, entry in zip(rows, medians, entries):
            axis.text(median * 0.02, row, f"{entry['ratio_median']:.2f}", va="center", color="white",
                      fontweight="bold")
        axis.set_yticks(list(rows), names)
        axis.invert_yaxis()
        axis.set_xlabel("frames/s (median, min-max); label: ratio to the limit")
        axis.set_title(f"{clip['width']}x{clip['height']}, {clip['frames']} frames")
    figure.suptitle(f"ffmpeg_import throughput, {result['rounds']} rounds, {result['timestamp']}")
    figure.tight_layout()
    figure.savefig(target, dpi=100)
    print(f"bench: plotted {target}")


if __name__ == "__main__":
    main()
