#!/usr/bin/env python3
"""How long Begin takes for clips whose headers cost the most to read.

Makes, once, two PQ HEVC clips of about 1 GB in CLIPS:

  - an MP4 with its moov at the end, after 1 GB of media data (the chunk
    offsets moved to match), saying nothing of its brightness but in the
    SEI of its first sample, which Begin then reads where stco puts it;
  - an mkvmerge MKV of an x265 stream with a 1 GB attachment between its
    Tracks and its first Cluster, its brightness only in its first frame,
    which Begin reads there.

and times Begin (bench/begin_time.cpp) on each with each LIBRARY: ROUNDS
warm starts, and ROUNDS_COLD cold ones (the clip's pages dropped from the
cache before each). Prints a table and writes OUT/begin-latest.json.

usage: begin_bench.py --tools DIR --library LABEL=PATH [--library ...] --clips DIR --out DIR
"""
import argparse
import json
import os
import struct
import subprocess
import sys

GIB = 1 << 30
HDR10 = ("master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(40000000,50):"
         "max-cll=4000,400")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *args], check=True)


def pq_stream(path):
    """A few frames of PQ HEVC, the colour and brightness in the stream only."""
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=1", "-c:v", "libx265", "-preset",
           "ultrafast", "-x265-params",
           "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:" + HDR10,
           "-pix_fmt", "yuv420p10le", "-f", "hevc", path)


def moov_last_mp4(stream, path):
    """The stream in an MP4, 1 GB of free space before its media data."""
    small = path + ".small.mp4"
    # No -movflags: FFmpeg writes the moov after the mdat.
    ffmpeg("-i", stream, "-c", "copy", "-tag:v", "hvc1", small)
    data = bytearray(open(small, "rb").read())
    moov = data.find(b"moov") - 4
    gap = GIB
    # Every chunk offset moves by the gap.
    at = data.find(b"stco", moov)
    count = struct.unpack(">I", data[at + 8:at + 12])[0]
    for i in range(count):
        field = at + 12 + 4 * i
        struct.pack_into(">I", data, field, struct.unpack(">I", data[field:field + 4])[0] + gap)
    ftyp_end = struct.unpack(">I", data[0:4])[0]
    with open(path, "wb") as out:
        out.write(data[:ftyp_end])
        # A free box of 64-bit size, its data left sparse.
        out.write(struct.pack(">I4sQ", 1, b"free", gap))
        out.seek(gap - 16, os.SEEK_CUR)
        out.write(data[ftyp_end:])
    os.remove(small)


def attached_mkv(stream, path):
    """mkvmerge of the stream, a 1 GB attachment before its first Cluster."""
    blob = path + ".attachment.bin"
    with open(blob, "wb") as out:
        out.truncate(GIB)
    subprocess.run(["mkvmerge", "-q", "-o", path, "--attachment-mime-type", "application/octet-stream",
                    "--attach-file", blob, stream], check=True)
    os.remove(blob)


def begin_times(tool, library, clip, rounds, cold):
    args = [tool, library, clip, str(rounds)] + (["--drop-cache"] if cold else [])
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--library", action="append", required=True, metavar="LABEL=PATH")
    parser.add_argument("--clips", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--rounds-cold", type=int, default=30)
    args = parser.parse_args()
    os.makedirs(args.clips, exist_ok=True)
    stream = os.path.join(args.clips, "begin pq.hevc")
    clips = {"1 GB MP4, moov at the end": os.path.join(args.clips, "begin pq 1gb moov last.mp4"),
             "1 GB mkvmerge MKV": os.path.join(args.clips, "begin pq 1gb mkvmerge.mkv")}
    if not all(os.path.exists(path) for path in clips.values()):
        print("begin bench: making the clips", file=sys.stderr)
        pq_stream(stream)
        moov_last_mp4(stream, clips["1 GB MP4, moov at the end"])
        attached_mkv(stream, clips["1 GB mkvmerge MKV"])
    tool = os.path.join(args.tools, "begin_time")
    results = []
    print(f"{'clip':30} {'library':12} {'warm median ms':>15} {'cold median ms':>15}")
    for name, clip in clips.items():
        for labelled in args.library:
            label, library = labelled.split("=", 1)
            warm = begin_times(tool, library, clip, args.rounds, False)
            cold = begin_times(tool, library, clip, args.rounds_cold, True)
            results.append({"clip": name, "bytes": os.path.getsize(clip), "library": label, "warm": warm,
                            "cold": cold})
            print(f"{name:30} {label:12} {warm['begin_ms_median']:15.2f} {cold['begin_ms_median']:15.2f}")
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "begin-latest.json"), "w") as out:
        json.dump(results, out, indent=2)


if __name__ == "__main__":
    main()
