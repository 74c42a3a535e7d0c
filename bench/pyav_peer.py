"""The in-process peer: PyAV decodes the clip and runs the same filter
chain the plug-in's command asks of FFmpeg (scale to fit, pad to the exact
size with a transparent border, RGBA), then copies each picture into one
preallocated host buffer, as the plug-in's ReadFrame fills the host's.

Run with Debian's /usr/bin/python3 (python3-av). Prints one JSON object.

usage: pyav_peer.py CLIP WIDTH HEIGHT
"""
import json
import resource
import sys
import time
import zlib

import av
import av.filter


def build_graph(stream, width, height):
    # The same chain as the decoder command's -vf, ending in format=rgba as
    # FFmpeg's own -pix_fmt rgba does, so scale converts to RGBA itself.
    graph = av.filter.Graph()
    chain = [
        graph.add_buffer(template=stream),
        graph.add("scale", "iw*sar:ih"),
        graph.add("scale", f"{width}:{height}:force_original_aspect_ratio=decrease"),
        graph.add("pad", f"{width}:{height}:(ow-iw)/2:(oh-ih)/2:color=black@0.0"),
        graph.add("format", "rgba"),
        graph.add("buffersink"),
    ]
    for source, target in zip(chain, chain[1:]):
        source.link_to(target)
    graph.configure()
    return graph


def copy_into(host, frame, row_bytes):
    plane = frame.planes[0]
    source = memoryview(plane)
    if plane.line_size == row_bytes:
        host[:] = source[: len(host)]
        return
    for row in range(frame.height):
        start = row * plane.line_size
        host[row * row_bytes : (row + 1) * row_bytes] = source[start : start + row_bytes]


def drain(graph, host, row_bytes):
    delivered = 0
    while True:
        try:
            frame = graph.pull()
        except (av.BlockingIOError, av.EOFError):
            return delivered
        copy_into(host, frame, row_bytes)
        delivered += 1


def own_peak_rss_kib():
    # ru_maxrss would carry over the high-water mark of the process that
    # exec'd this one; VmHWM belongs to this process image alone.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def main():
    clip, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    row_bytes = width * 4
    host = memoryview(bytearray(row_bytes * height))

    started = time.perf_counter()
    with av.open(clip) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"  # frame and slice threads, as the ffmpeg program uses
        graph = build_graph(stream, width, height)
        frames = 0
        for frame in container.decode(stream):
            graph.push(frame)
            frames += drain(graph, host, row_bytes)
        graph.push(None)
        frames += drain(graph, host, row_bytes)
    seconds = time.perf_counter() - started

    usage = resource.getrusage(resource.RUSAGE_SELF)
    print(json.dumps({
        "frames": frames,
        "seconds": seconds,
        "importer_cpu_seconds": usage.ru_utime + usage.ru_stime,
        "peak_rss_kib": own_peak_rss_kib(),
        "last_frame_crc32": zlib.crc32(host),
    }))


if __name__ == "__main__":
    main()
