"""Throughput of the plug-in against the decoder alone and an in-process peer.

For each clip, every round runs each candidate once (the order rotates from
round to round, so no candidate always runs first or last):

  limit       the plug-in's own decoder command, output to /dev/null
  plug-in     the library, loaded by bench/plugin_driver (Begin, ReadFrame
              into one host buffer, End), with contiguous rows and in the
              other layouts of LAYOUTS: bottom-up, 64 bytes after each row,
              rows on a pitch of the next multiple of 256 bytes above a
              row, each of the last two also bottom-up
  PyAV        bench/pyav_peer.py: decode + the same scale/pad/RGBA in process
  variants    the library built with other pipe sizes (--variant)
  pipe reads  bench/pipe_reader: the same command over the same pipe, read
              with row-sized reads and with 1 MiB reads

Ratios are taken per round against that round's limit, so a noisy moment
hits both sides of a ratio; the table shows their median and range, and
the median ratio to the 1 MiB pipe reader of the same round.
Writes results-<timestamp>.json and latest.json into --out.

--select REGEX keeps only the candidates whose names match (and the limit
and the 1 MiB reader, the references), e.g. to compare builds in one layout
with --variant and --variant-layouts.

Run with /usr/bin/python3; scripts/bench.sh prepares everything and calls it.
"""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

CLIPS = [  # name, width, height, seconds; 25 frames/s from testsrc2
    ("1080p", 1920, 1080, 10),
    ("360p", 640, 360, 20),
]
FRAME_RATE = 25

# The host's layouts beyond contiguous rows: name -> stride for a width.
LAYOUTS = {
    "bottom-up": lambda width: -width * 4,
    "padded 64 B": lambda width: width * 4 + 64,
    "padded 64 B bottom-up": lambda width: -(width * 4 + 64),
    "256-byte pitch": lambda width: (width * 4 // 256 + 1) * 256,
    "256-byte pitch bottom-up": lambda width: -(width * 4 // 256 + 1) * 256,
}
READER = "pipe, 1 MiB reads"


def make_clips(folder, specs=CLIPS):
    """Generates the H.264 clips of `specs` once; reuses them when present."""
    os.makedirs(folder, exist_ok=True)
    clips = []
    for name, width, height, seconds in specs:
        path = os.path.join(folder, f"testsrc2-{name}-{seconds}s.mp4")
        if not os.path.exists(path):
            print(f"bench: generating {path}", flush=True)
            source = f"testsrc2=size={width}x{height}:rate={FRAME_RATE}:duration={seconds}"
            partial = path + ".part.mp4"
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", partial], check=True)
            os.replace(partial, path)
        clips.append({"name": name, "path": path, "width": width, "height": height,
                      "frames": seconds * FRAME_RATE})
    return clips


def run_measured(argv, stdout):
    """Runs argv; returns (seconds, rusage of the child and its children, stdout text)."""
    started = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout)
    output = child.stdout.read() if stdout == subprocess.PIPE else b""
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - started
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError(f"{argv[0]} exited with {child.returncode}")
    return seconds, usage, output.decode()


def limit_candidate(tools):
    def run(clip):
        argv = subprocess.run([os.path.join(tools, "decoder_argv"), clip["path"], str(clip["width"]),
                               str(clip["height"])], check=True, capture_output=True, text=True).stdout.splitlines()
        seconds, usage, _ = run_measured(argv, subprocess.DEVNULL)
        return {"frames": clip["frames"], "seconds": seconds,
                "decoder_cpu_seconds": usage.ru_utime + usage.ru_stime,
                "decoder_context_switches": usage.ru_nvcsw + usage.ru_nivcsw,
                "decoder_peak_rss_kib": usage.ru_maxrss}
    return run


def json_candidate(make_argv):
    def run(clip):
        _, _, output = run_measured(make_argv(clip), subprocess.PIPE)
        return json.loads(output)
    return run


def size_args(clip):
    return [clip["path"], str(clip["width"]), str(clip["height"])]


def candidates(args):
    driver = os.path.join(args.tools, "plugin_driver")
    reader = os.path.join(args.tools, "pipe_reader")
    chosen = [
        ("limit", limit_candidate(args.tools)),
        ("plug-in", json_candidate(lambda c: [driver, args.library] + size_args(c))),
    ]
    for layout, stride in LAYOUTS.items():
        chosen.append((f"plug-in, {layout}", json_candidate(
            lambda c, stride=stride: [driver, args.library] + size_args(c) + [str(stride(c["width"]))])))
    chosen.append(("PyAV", json_candidate(
        lambda c: ["/usr/bin/python3", os.path.join(HERE, "pyav_peer.py")] + size_args(c))))
    strides = dict(LAYOUTS, contiguous=lambda width: width * 4)
    for variant in args.variant:
        label, library = variant.split("=", 1)
        for layout in args.variant_layouts.split(","):
            name = f"plug-in, {label}" if layout == "contiguous" else f"plug-in, {layout}, {label}"
            chosen.append((name, json_candidate(lambda c, lib=library, stride=strides[layout]:
                                                [driver, lib] + size_args(c) + [str(stride(c["width"]))])))
    pipe = str(args.reader_pipe_bytes)
    chosen.append(("pipe, row reads",
                   json_candidate(lambda c: [reader] + size_args(c) + [pipe, str(c["width"] * 4)])))
    chosen.append((READER, json_candidate(lambda c: [reader] + size_args(c) + [pipe, str(1 << 20)])))
    return [(name, make) for name, make in chosen if name in ("limit", READER) or re.search(args.select, name)]


def measure_rounds(clips, chosen, rounds, label=""):
    """Runs every candidate once per clip and round, the order rotating from
    round to round; returns {clip name: {candidate: [run, ...]}}."""
    runs = {clip["name"]: {name: [] for name, _ in chosen} for clip in clips}
    for round_number in range(rounds):
        order = chosen[round_number % len(chosen):] + chosen[:round_number % len(chosen)]
        print(f"bench: {label}round {round_number + 1}/{rounds}", flush=True)
        for clip in clips:
            for name, run in order:
                runs[clip["name"]][name].append(run(clip))
    return runs


def rates(clip, runs, reference_runs):
    """frames/s and the per-round ratios to the reference candidate."""
    fps = [r["frames"] / r["seconds"] for r in runs]
    ratios = [f / (r["frames"] / r["seconds"]) for f, r in zip(fps, reference_runs)]
    return {
        "fps_median": statistics.median(fps), "fps_min": min(fps), "fps_max": max(fps),
        "ratio_median": statistics.median(ratios), "ratio_min": min(ratios), "ratio_max": max(ratios),
        "frames_ok": all(r["frames"] == clip["frames"] for r in runs),
        "runs": runs,
    }


def summarise(clip, names, runs_by_name):
    summary = {}
    for name in names:
        runs = runs_by_name[name]
        frames = clip["frames"]
        entry = rates(clip, runs, runs_by_name["limit"])
        entry["reader_ratio_median"] = rates(clip, runs, runs_by_name[READER])["ratio_median"]
        for key in ("importer_cpu_seconds", "decoder_cpu_seconds",
                    "importer_context_switches", "decoder_context_switches"):
            if key in runs[0]:
                entry[key.replace("_seconds", "_ms") + "_per_frame"] = statistics.median(
                    r[key] / frames * (1000 if key.endswith("_seconds") else 1) for r in runs)
        if "end_read_ms" in runs[0]:  # the last ReadFrame, with its wait for the decoder's exit
            entry["end_read_ms_median"] = statistics.median(r["end_read_ms"] for r in runs)
        for key in ("peak_rss_kib", "decoder_peak_rss_kib", "allocations_in_begin", "allocations_in_loop"):
            if key in runs[0]:
                entry[key] = max(r[key] for r in runs)
        crcs = {r.get("last_frame_crc32") for r in runs} - {None}
        if crcs:
            entry["last_frame_crc32"] = sorted(crcs)
        if "gaps_intact" in runs[0]:
            entry["gaps_intact"] = all(r["gaps_intact"] for r in runs)
        summary[name] = entry
    return summary


def fmt(value, spec, missing="-"):
    return missing if value is None else format(value, spec)


def print_table(result):
    header = (f"{'clip':6} {'candidate':36} {'frames/s':>9} {'min-max':>13} {'ratio':>6} {'range':>11} "
              f"{'÷1MiB':>6} {'imp ms/f':>8} {'dec ms/f':>8} {'imp cs/f':>8} {'RSS MiB':>7} {'allocs':>6} "
              f"{'same':>4} {'gaps':>4}")
    print(header)
    print("-" * len(header))
    for clip in result["clips"]:
        reference = set(clip["candidates"][READER].get("last_frame_crc32", []))
        for name, c in clip["candidates"].items():
            crc = c.get("last_frame_crc32")
            same = "-" if crc is None else ("yes" if set(crc) == reference and len(crc) == 1 else "NO")
            rss = c.get("peak_rss_kib", c.get("decoder_peak_rss_kib"))
            gaps = "-" if "gaps_intact" not in c else ("kept" if c["gaps_intact"] else "HIT")
            print(f"{clip['name']:6} {name:36} {c['fps_median']:9.1f} "
                  f"{c['fps_min']:6.1f}-{c['fps_max']:<6.1f} {c['ratio_median']:6.2f} "
                  f"{c['ratio_min']:5.2f}-{c['ratio_max']:<5.2f} {c['reader_ratio_median']:6.2f} "
                  f"{fmt(c.get('importer_cpu_ms_per_frame'), '8.2f'):>8} "
                  f"{fmt(c.get('decoder_cpu_ms_per_frame'), '8.2f'):>8} "
                  f"{fmt(c.get('importer_context_switches_per_frame'), '8.1f'):>8} "
                  f"{rss / 1024:7.1f} {fmt(c.get('allocations_in_loop'), 'd'):>6} {same:>4} {gaps:>4}"
                  + ("" if c["frames_ok"] else "  FRAME COUNT WRONG"))
    print("ratio: frames/s over the limit's in the same round (median, range); ÷1MiB: median of the same "
          "over the 1 MiB pipe reader's;\nimp/dec ms/f: CPU time per frame of the importing process / the "
          "decoder child; imp cs/f: context switches of the importing process per frame;\nRSS: peak of the "
          "importing process (limit: of ffmpeg itself); allocs: heap allocations during the ReadFrame loop; "
          "same: last frame identical to the 1 MiB reader's;\ngaps: every byte between the host's rows kept "
          "(or HIT).")


# Pixels that are not square: a PAL 16:9 clip (720x576 stored, pixel
# aspect 64:45, MPEG-2) into a box of its display shape and into a smaller
# one. The plug-in's command resamples it once to its display shape; the
# plain fit ignores the pixel aspect (and at 1024x576 resamples nothing).
ANAMORPHIC_CLIP = ("pal-16x9", 720, 576, 20)
ANAMORPHIC_BOXES = [(1024, 576), (854, 480)]


def make_anamorphic_clip(folder):
    name, width, height, seconds = ANAMORPHIC_CLIP
    path = os.path.join(folder, f"{name}-{seconds}s.mpg")
    if not os.path.exists(path):
        print(f"bench: generating {path}", flush=True)
        os.makedirs(folder, exist_ok=True)
        source = f"testsrc2=size={width}x{height}:rate={FRAME_RATE}:duration={seconds},setsar=64/45"
        partial = path + ".part.mpg"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "mpeg2video",
                        "-q:v", "3", "-pix_fmt", "yuv420p", partial], check=True)
        os.replace(partial, path)
    return path, seconds * FRAME_RATE


# A phone's HDR recording: HEVC 10-bit with the HLG transfer and BT.2020
# primaries, tagged in its MOV (moov at the end), 3840x2160, converted by
# the plug-in at the box's size.
HDR_CLIP = ("hlg-2160p", 3840, 2160, 4)
HDR_BOXES = [(1280, 720), (640, 360)]


def make_hdr_clip(folder):
    name, width, height, seconds = HDR_CLIP
    path = os.path.join(folder, f"{name}-{seconds}s.mov")
    if not os.path.exists(path):
        print(f"bench: generating {path} (a few minutes)", flush=True)
        os.makedirs(folder, exist_ok=True)
        half = f"{width}x{height // 2}"
        # A colourful SDR pattern, made HDR as broadcasters do (BT.2408: SDR
        # white at 203 cd/m2).
        source = (f"testsrc2=size={half}:rate={FRAME_RATE}:duration={seconds},format=gbrp[a];"
                  f"smptehdbars=size={half}:rate={FRAME_RATE}:duration={seconds},"
                  "scale=in_color_matrix=bt709:in_range=tv,format=gbrp[b];[a][b]vstack,"
                  "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
                  "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:p=bt709:npl=203,format=gbrpf32le,"
                  "zscale=tin=linear:pin=bt709:t=linear:p=bt2020,"
                  "zscale=tin=linear:pin=bt2020:t=arib-std-b67:p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le")
        partial = path + ".part.mov"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx265",
                        "-preset", "ultrafast", "-crf", "18", "-x265-params", "log-level=error", "-pix_fmt",
                        "yuv420p10le", "-tag:v", "hvc1", "-color_primaries", "bt2020", "-color_trc", "arib-std-b67",
                        "-colorspace", "bt2020nc", "-color_range", "tv", "-movflags", "+write_colr", partial],
                       check=True)
        os.replace(partial, path)
    return path, seconds * FRAME_RATE


def hdr_main(args):
    """The plug-in's command for an HDR clip (fit and converted at the box's
    size) against the same command without the conversion, each alone
    (output to /dev/null) and read through a 1 MiB pipe, and the plug-in
    itself; ratios to the unconverted command of the same kind, per round."""
    path, frames = make_hdr_clip(args.clips)
    return compare_filters(args, path, frames, HDR_BOXES, "hdr", "unconverted command", "unconverted")


def anamorphic_main(args):
    """The plug-in's command against the plain fit on the anamorphic clip,
    each alone (output to /dev/null) and read through a 1 MiB pipe, and the
    plug-in itself; ratios to the plain fit of the same kind, per round."""
    path, frames = make_anamorphic_clip(args.clips)
    return compare_filters(args, path, frames, ANAMORPHIC_BOXES, "anamorphic", "plain fit", "plain")


def compare_filters(args, path, frames, box_sizes, label, reference_label, reference_filter):
    """The plug-in's command on one clip into each box, against the command
    with `reference_filter` (a decoder_argv filter name), alone and through
    a 1 MiB pipe, and the plug-in itself; ratios to the reference of the
    same kind, per round. Writes LABEL-latest.json."""
    boxes = [{"name": f"{w}x{h}", "path": path, "width": w, "height": h, "frames": frames} for w, h in box_sizes]
    argv_tool = os.path.join(args.tools, "decoder_argv")
    reader = os.path.join(args.tools, "pipe_reader")
    driver = os.path.join(args.tools, "plugin_driver")

    def alone(filter_name):
        def run(clip):
            argv = subprocess.run([argv_tool] + size_args(clip) + [filter_name], check=True, capture_output=True,
                                  text=True).stdout.splitlines()
            seconds, usage, _ = run_measured(argv, subprocess.DEVNULL)
            return {"frames": clip["frames"], "seconds": seconds, "decoder_peak_rss_kib": usage.ru_maxrss}
        return run

    def read(filter_name):
        return json_candidate(lambda c: [reader] + size_args(c) + [str(args.reader_pipe_bytes), str(1 << 20),
                                                                   filter_name])

    reference_alone = f"{reference_label}, alone"
    reference_read = f"{reference_label}, 1 MiB reads"
    chosen = [(reference_alone, alone(reference_filter)), ("plug-in command, alone", alone("plugin")),
              (reference_read, read(reference_filter)), ("plug-in command, 1 MiB reads", read("plugin")),
              ("plug-in", json_candidate(lambda c: [driver, args.library] + size_args(c)))]
    references = {"plug-in command, alone": reference_alone, "plug-in command, 1 MiB reads": reference_read,
                  "plug-in": reference_read}
    for variant in args.variant:  # other builds of the library, e.g. an earlier release
        variant_label, library = variant.split("=", 1)
        chosen.append((f"plug-in, {variant_label}",
                       json_candidate(lambda c, lib=library: [driver, lib] + size_args(c))))
        references[f"plug-in, {variant_label}"] = reference_read
    load_before = os.getloadavg()
    for clip in boxes:  # untimed warm-up
        chosen[0][1](clip)
    runs = measure_rounds(boxes, chosen, args.rounds, label + " ")
    print(f"{'box':9} {'candidate':34} {'frames/s':>9} {'min-max':>13} {'÷ref':>7} {'range':>11}")
    result = {"timestamp": datetime.datetime.now().strftime("%Y%m%d-%H%M%S"), "rounds": args.rounds,
              "clip": path, "reference": reference_label, "load_before": load_before, "boxes": []}
    for clip in boxes:
        box = {"box": clip["name"], "candidates": {}}
        for name, _ in chosen:
            reference = runs[clip["name"]][references.get(name, name)]
            entry = rates(clip, runs[clip["name"]][name], reference)
            box["candidates"][name] = entry
            print(f"{clip['name']:9} {name:34} {entry['fps_median']:9.1f} {entry['fps_min']:6.1f}-"
                  f"{entry['fps_max']:<6.1f} {entry['ratio_median']:7.2f} {entry['ratio_min']:5.2f}-"
                  f"{entry['ratio_max']:<5.2f}" + ("" if entry["frames_ok"] else "  FRAME COUNT WRONG"))
        result["boxes"].append(box)
    result["load_after"] = os.getloadavg()
    print(f"÷ref: frames/s over the {reference_label}'s of the same kind in the same round (the plug-in: over "
          f"the {reference_label} read with 1 MiB reads); load average {load_before[0]:.2f} before, "
          f"{result['load_after'][0]:.2f} after")
    os.makedirs(args.out, exist_ok=True)
    for name in (f"{label}-{result['timestamp']}.json", f"{label}-latest.json"):
        with open(os.path.join(args.out, name), "w") as out:
            json.dump(result, out, indent=1)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tools", required=True, help="folder of plugin_driver, pipe_reader, decoder_argv")
    parser.add_argument("--library", required=True, help="the libffmpeg_import.so under test")
    parser.add_argument("--variant", action="append", default=[], metavar="LABEL=LIBRARY",
                        help="another build of the library to compare, e.g. 'pipe 64 KiB=...so'")
    parser.add_argument("--variant-layouts", default="contiguous", metavar="LAYOUT,...",
                        help="the layouts each variant runs: contiguous, " + ", ".join(LAYOUTS))
    parser.add_argument("--select", default="", metavar="REGEX", help="run only the candidates it matches")
    parser.add_argument("--reader-pipe-bytes", type=int, default=1 << 20)
    parser.add_argument("--clips", required=True, help="folder for the generated clips")
    parser.add_argument("--out", required=True, help="folder for the JSON results")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--anamorphic", action="store_true",
                        help="only the anamorphic clip: the plug-in's command against the plain fit")
    parser.add_argument("--hdr", action="store_true",
                        help="only the 2160p HLG clip: the plug-in's command against the unconverted one")
    args = parser.parse_args()
    if args.anamorphic:
        return anamorphic_main(args)
    if args.hdr:
        return hdr_main(args)
    unknown = set(args.variant_layouts.split(",")) - set(LAYOUTS) - {"contiguous"}
    if unknown:
        parser.error("unknown layout: " + ", ".join(sorted(unknown)))

    clips = make_clips(args.clips)
    chosen = candidates(args)
    names = [name for name, _ in chosen]
    load_before = os.getloadavg()

    for clip in clips:  # untimed warm-up: page cache, ffmpeg's and Python's start-up files
        for name, run in chosen:
            if name in ("limit", "PyAV"):
                run(clip)
    runs = measure_rounds(clips, chosen, args.rounds)

    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    result = {
        "timestamp": stamp,
        "rounds": args.rounds,
        "machine": {"cpus": os.cpu_count(), "kernel": platform.release(),
                    "load_before": load_before, "load_after": os.getloadavg(),
                    "pipe_max_size": int(open("/proc/sys/fs/pipe-max-size").read())},
        "ffmpeg": subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.splitlines()[0],
        "clips": [dict(clip, candidates=summarise(clip, names, runs[clip["name"]])) for clip in clips],
    }
    print_table(result)
    os.makedirs(args.out, exist_ok=True)
    for name in (f"results-{stamp}.json", "latest.json"):
        with open(os.path.join(args.out, name), "w") as out:
            json.dump(result, out, indent=1)
    print(f"bench: wrote {os.path.join(args.out, f'results-{stamp}.json')} and latest.json "
          f"(load average {load_before[0]:.2f} before, {result['machine']['load_after'][0]:.2f} after)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
