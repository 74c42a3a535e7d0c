"""Throughput of the Windows DLL under Wine, with the real ffmpeg.exe.

For each clip, every round runs each candidate once (the order rotates from
round to round), each a Windows program under Wine timed from inside, from
the start of the decoder to its exit:

  decoder alone      the DLL's decoder command, standard output on NUL
  Win32 reader       bench/windows/win32_pipe_reader: CreatePipe of 1 MiB,
                     each ReadFile asking for all that the frame still misses
  Win32 reader, row reads   the same, each ReadFile at most one row
  DLL, contiguous    bench/windows/dll_driver: LoadLibrary, Begin, ReadFrame
                     into one host buffer with stride = width x 4, End
  DLL, padded stride the same with 64 bytes after each row
  DLL, bottom-up     the same with stride = -(width x 4): the top row last in
                     memory, as a DIB-drawing host keeps frames
  variants           other builds of the DLL (--variant), contiguous rows

Ratios are taken per round against that round's Win32 reader. Read calls
are counted by the reader itself and, for the DLL, by the driver through
the DLL's ReadFile import. Writes windows-results-<timestamp>.json and
windows-latest.json into --out.

Run with /usr/bin/python3; scripts/bench.sh prepares everything and calls it.
"""
import argparse
import datetime
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_bench  # noqa: E402  the clip maker

# Shorter than the native clips: every candidate is a Wine process start,
# and Wine's pipe is several times slower than Linux's.
CLIPS = [("1080p", 1920, 1080, 4), ("360p", 640, 360, 8)]
PADDING = 64
REFERENCE = "Win32 reader"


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
        ("DLL, contiguous", lambda c: [tool("dll_driver"), dll] + size(c) + [str(c["width"] * 4)]),
        ("DLL, padded stride", lambda c: [tool("dll_driver"), dll] + size(c) + [str(c["width"] * 4 + PADDING)]),
        ("DLL, bottom-up", lambda c: [tool("dll_driver"), dll] + size(c) + [str(-c["width"] * 4)]),
    ]
    for variant in args.variant:
        label, library = variant.split("=", 1)
        chosen.append((f"DLL, contiguous, {label}",
                       lambda c, lib=wine_path(library): [tool("dll_driver"), lib] + size(c) + [str(c["width"] * 4)]))
    return chosen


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
        summary[name] = entry
    return summary


def print_table(result):
    header = (f"{'clip':6} {'candidate':28} {'frames/s':>9} {'min-max':>13} {'÷reader':>7} {'range':>11} "
              f"{'reads/f':>8} {'same':>4} {'start ms':>8} {'min-max':>11}")
    print(header)
    print("-" * len(header))
    for clip in result["clips"]:
        reference = set(clip["candidates"][REFERENCE]["last_frame_crc32"])
        for name, c in clip["candidates"].items():
            crc = c["last_frame_crc32"]
            same = "-" if not crc else ("yes" if set(crc) == reference and len(crc) == 1 else "NO")
            reads = "-" if name.startswith("decoder") else f"{c['read_calls_per_frame']:8.1f}"
            print(f"{clip['name']:6} {name:28} {c['fps_median']:9.1f} {c['fps_min']:6.1f}-{c['fps_max']:<6.1f} "
                  f"{c['ratio_median']:7.2f} {c['ratio_min']:5.2f}-{c['ratio_max']:<5.2f} {reads:>8} {same:>4} "
                  f"{c['begin_ms_median']:8.1f} {c['begin_ms_min']:5.1f}-{c['begin_ms_max']:<5.1f}"
                  + ("" if c["frames_ok"] else "  FRAME COUNT WRONG"))
    print("÷reader: frames/s over the Win32 reader's in the same round (median, range); reads/f: ReadFile "
          "calls per frame;\nsame: last frame identical to the Win32 reader's; start ms: the DLL's Begin (the "
          "tools: their pipe and CreateProcess)\nuntil the host has it back (median, range). Timed inside Wine "
          "from the decoder's start to its exit.")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine-run", required=True, help="scripts/wine-run.sh")
    parser.add_argument("--tools", required=True, help="folder of the Windows bench tools")
    parser.add_argument("--dll", required=True, help="the ffmpeg_import.dll under test")
    parser.add_argument("--ffmpeg", required=True, help="the Windows ffmpeg.exe, put on Wine's PATH")
    parser.add_argument("--variant", action="append", default=[], metavar="LABEL=DLL")
    parser.add_argument("--clips", required=True, help="folder for the generated clips")
    parser.add_argument("--out", required=True, help="folder for the JSON results")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    clips = run_bench.make_clips(args.clips, CLIPS)
    env = dict(os.environ, WINEPATH=wine_path(os.path.dirname(args.ffmpeg)))
    chosen = [(name, lambda clip, make=make_argv: run(args.wine_run, make(clip), env))
              for name, make_argv in candidates(args)]
    names = [name for name, _ in chosen]
    for clip in clips:  # untimed warm-up: page cache, Wine's and ffmpeg.exe's start-up files
        chosen[0][1](clip)
    runs = run_bench.measure_rounds(clips, chosen, args.rounds, "Windows ")

    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    result = {
        "timestamp": stamp, "rounds": args.rounds, "load_after": os.getloadavg(),
        "wine": subprocess.run([args.wine_run, "--version"], capture_output=True, text=True).stdout.strip(),
        "clips": [dict(clip, candidates=summarise(clip, names, runs[clip["name"]])) for clip in clips],
    }
    print_table(result)
    os.makedirs(args.out, exist_ok=True)
    for name in (f"windows-results-{stamp}.json", "windows-latest.json"):
        with open(os.path.join(args.out, name), "w") as out:
            json.dump(result, out, indent=1)
    print(f"bench: wrote {os.path.join(args.out, f'windows-results-{stamp}.json')} and windows-latest.json")
    return 0


if __name__ == "__main__":
    sys.exit(main())
