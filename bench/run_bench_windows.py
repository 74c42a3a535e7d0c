"""Throughput of the Windows DLL under Wine, with the real ffmpeg.exe.

For each clip, every round runs each candidate once (the order rotates from
round to round), each a Windows program under Wine timed from inside, from
the start of the decoder to its exit:

  decoder alone      the DLL's decoder command, standard output on NUL
  Win32 reader       bench/windows/win32_pipe_reader: CreatePipe of 1 MiB,
                     each ReadFile asking for all that the frame still misses
  Win32 reader, row reads   the same, each ReadFile at most one row
  DLL, <layout>      bench/windows/dll_driver: LoadLibrary, Begin, ReadFrame
                     into one host buffer, End; each layout of LAYOUTS:
                     contiguous (stride = width x 4), bottom-up (stride =
                     -(width x 4): the top row last in memory, as a
                     DIB-drawing host keeps frames), 64 bytes after each
                     row, and rows on a pitch of the next multiple of 256
                     bytes above a row (a GPU texture's), each also
                     bottom-up
  variants           other builds of the DLL (--variant), in the layouts
                     of --variant-layouts (contiguous by default)

--select REGEX keeps only the candidates whose names match (and the Win32
reader, the reference), e.g. to compare builds in one layout.

Ratios are taken per round against that round's Win32 reader. Read calls
are counted by the reader itself and, for the DLL, by the driver through
the DLL's ReadFile import; the driver also checks at the end that no byte
between the rows was written. Writes windows-results-<timestamp>.json and
windows-latest.json into --out.

Run with /usr/bin/python3; scripts/bench.sh prepares everything and calls it.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_bench  # noqa: E402  the clip maker

# Shorter than the native clips: every candidate is a Wine process start,
# and Wine's pipe is several times slower than Linux's.
CLIPS = [("1080p", 1920, 1080, 4), ("360p", 640, 360, 8)]
REFERENCE = "Win32 reader"

# The host's layouts the DLL is driven with: name -> stride for a width.
LAYOUTS = {
    "contiguous": lambda width: width * 4,
    "bottom-up": lambda width: -width * 4,
    "padded 64 B": lambda width: width * 4 + 64,
    "padded 64 B bottom-up": lambda width: -(width * 4 + 64),
    "256-byte pitch": lambda width: (width * 4 // 256 + 1) * 256,
    "256-byte pitch bottom-up": lambda width: -(width * 4 // 256 + 1) * 256,
}


def wine_path(path):
    """The host path as Wine shows it: the root is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def candidates(args):
    tool = lambda name: os.path.join(args.tools, name + ".exe")  # noqa: E731
    dll = wine_path(args.dll)
    size = lambda c: [wine_path(c["path"]), str(c["width"]), str(c["height"])]  # noqa: E731
    chosen = [
        ("decoder alone (NUL)", lambda c: [tool("decoder_alone")] + size(c) + [str(c["frames"])]),
        (REFERENCE, lambda c: [tool("win32_pipe_reader")] + size(c) + [str(1 << 20), "0"]),
        ("Win32 reader, row reads", lambda c: [tool("win32_pipe_reader")] + size(c) + [str(1 << 20),
                                                                                      str(c["width"] * 4)]),
    ]
    driver = lambda library, layout: (  # noqa: E731
        lambda c: [tool("dll_driver"), library] + size(c) + [str(LAYOUTS[layout](c["width"]))])
    for layout in LAYOUTS:
        chosen.append((f"DLL, {layout}", driver(dll, layout)))
    for variant in args.variant:
        label, library = variant.split("=", 1)
        for layout in args.variant_layouts.split(","):
            chosen.append((f"DLL, {layout}, {label}", driver(wine_path(library), layout)))
    return [(name, make) for name, make in chosen if name == REFERENCE or re.search(args.select, name)]


def run(wine_run, argv, env):
    output = subprocess.run([wine_run] + argv, env=env, stdin=subprocess.DEVNULL, check=True,
                            capture_output=True, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def summarise(clip, names, runs_by_name):
    summary = {}
    for name in names:
        runs = runs_by_name[name]
        entry = run_bench.rates(clip, runs, runs_by_name[REFERENCE])
        entry["read_calls_per_frame"] = statistics.median(r["read_calls"] / r["frames"] for r in runs)
        entry["begin_ms_median"] = statistics.median(r["begin_ms"] for r in runs)
        entry["begin_ms_min"] = min(r["begin_ms"] for r in runs)
        entry["begin_ms_max"] = max(r["begin_ms"] for r in runs)
        entry["last_frame_crc32"] = sorted({r["last_frame_crc32"] for r in runs if "last_frame_crc32" in r})
        if "gaps_intact" in runs[0]:
            entry["gaps_intact"] = all(r["gaps_intact"] for r in runs)
        summary[name] = entry
    return summary


def print_table(result):
    header = (f"{'clip':6} {'candidate':36} {'frames/s':>9} {'min-max':>13} {'÷reader':>7} {'range':>11} "
              f"{'reads/f':>8} {'same':>4} {'gaps':>4} {'start ms':>8} {'min-max':>11}")
    print(header)
    print("-" * len(header))
    for clip in result["clips"]:
        reference = set(clip["candidates"][REFERENCE]["last_frame_crc32"])
        for name, c in clip["candidates"].items():
            crc = c["last_frame_crc32"]
            same = "-" if not crc else ("yes" if set(crc) == reference and len(crc) == 1 else "NO")
            reads = "-" if name.startswith("decoder") else f"{c['read_calls_per_frame']:8.1f}"
            gaps = "-" if "gaps_intact" not in c else ("kept" if c["gaps_intact"] else "HIT")
            print(f"{clip['name']:6} {name:36} {c['fps_median']:9.1f} {c['fps_min']:6.1f}-{c['fps_max']:<6.1f} "
                  f"{c['ratio_median']:7.2f} {c['ratio_min']:5.2f}-{c['ratio_max']:<5.2f} {reads:>8} {same:>4} "
                  f"{gaps:>4} {c['begin_ms_median']:8.1f} {c['begin_ms_min']:5.1f}-{c['begin_ms_max']:<5.1f}"
                  + ("" if c["frames_ok"] else "  FRAME COUNT WRONG"))
    print("÷reader: frames/s over the Win32 reader's in the same round (median, range); reads/f: ReadFile "
          "calls per frame;\nsame: last frame identical to the Win32 reader's; gaps: every byte between the "
          "host's rows kept (or HIT);\nstart ms: the DLL's Begin (the tools: their pipe and CreateProcess) until "
          "the host has it back (median, range).\nTimed inside Wine from the decoder's start to its exit.")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine-run", required=True, help="scripts/wine-run.sh")
    parser.add_argument("--tools", required=True, help="folder of the Windows bench tools")
    parser.add_argument("--dll", required=True, help="the ffmpeg_import.dll under test")
    parser.add_argument("--ffmpeg", required=True, help="the Windows ffmpeg.exe, put on Wine's PATH")
    parser.add_argument("--variant", action="append", default=[], metavar="LABEL=DLL")
    parser.add_argument("--variant-layouts", default="contiguous", metavar="LAYOUT,...",
                        help="the layouts each variant runs: " + ", ".join(LAYOUTS))
    parser.add_argument("--select", default="", metavar="REGEX", help="run only the candidates it matches")
    parser.add_argument("--clips", required=True, help="folder for the generated clips")
    parser.add_argument("--out", required=True, help="folder for the JSON results")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    unknown = set(args.variant_layouts.split(",")) - set(LAYOUTS)
    if unknown:
        parser.error("unknown layout: " + ", ".join(sorted(unknown)))

    clips = run_bench.make_clips(args.clips, CLIPS)
    env = dict(os.environ, WINEPATH=wine_path(os.path.dirname(args.ffmpeg)))
    chosen = [(name, lambda clip, make=make_argv: run(args.wine_run, make(clip), env))
              for name, make_argv in candidates(args)]
    names = [name for name, _ in chosen]
    load_before = os.getloadavg()
    for clip in clips:  # untimed warm-up: page cache, Wine's and ffmpeg.exe's start-up files
        chosen[0][1](clip)
    runs = run_bench.measure_rounds(clips, chosen, args.rounds, "Windows ")

    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    result = {
        "timestamp": stamp, "rounds": args.rounds, "load_before": load_before, "load_after": os.getloadavg(),
        "wine": subprocess.run([args.wine_run, "--version"], capture_output=True, text=True).stdout.strip(),
        "clips": [dict(clip, candidates=summarise(clip, names, runs[clip["name"]])) for clip in clips],
    }
    print_table(result)
    print(f"load average {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f} before, "
          f"{result['load_after'][0]:.2f} {result['load_after'][1]:.2f} {result['load_after'][2]:.2f} after")
    os.makedirs(args.out, exist_ok=True)
    for name in (f"windows-results-{stamp}.json", "windows-latest.json"):
        with open(os.path.join(args.out, name), "w") as out:
            json.dump(result, out, indent=1)
    print(f"bench: wrote {os.path.join(args.out, f'windows-results-{stamp}.json')} and windows-latest.json")
    return 0


if __name__ == "__main__":
    sys.exit(main())
