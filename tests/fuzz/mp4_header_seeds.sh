#!/usr/bin/env bash
# Checks the MP4/MOV header reader against real clips made by Debian's
# ffmpeg, and writes their headers as the fuzz target's seeds
# (tests/fuzz/corpus/mp4_header/). Run by hand after changing the reader or
# to refresh the seeds; not part of scripts/test.sh.
#
# Each clip's colour must match what ffprobe reports for the video stream
# the command decodes (V:N, N the reader's video stream, which must be the
# first flagged default, or the first where none is): its primaries,
# transfer and matrix always, its range where the reader knows one (an nclc
# box, or no colr box at all, says nothing of the range, and ffprobe may
# then report the one the bitstream gives). A colour must settle exactly
# where the moov ends, and be unknown on every shorter cut.
#
# FFmpeg 5.1 writes a colr box, nclx in MP4 and nclc in MOV, only when the
# primaries, the transfer and the matrix are all tagged; with
# -movflags +write_colr it writes one for an untagged clip too (2/2/2).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$root/build/mp4-header-seeds"
seeds="$root/tests/fuzz/corpus/mp4_header"
mkdir -p "$work" "$seeds"
cd "$work"

# A probe: the colour on the whole file, and the shortest cut from which on
# every longer cut gives that same colour.
cat > probe.cpp <<'EOF_PROBE'
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "importer/clip/containers/mp4_header.h"

using namespace ffmpeg_import;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto answer = [&](std::size_t n) {
            MemoryClip memory(all.data(), n);
            ClipBytes clip(memory);
            return read_mp4_header(clip).colour;
        };
        auto same = [](const Colour& a, const Colour& b) {
            return a.primaries == b.primaries && a.transfer == b.transfer && a.matrix == b.matrix && a.range == b.range;
        };
        MemoryClip whole(all.data(), all.size());
        ClipBytes whole_clip(whole);
        const int stream = read_mp4_header(whole_clip).video_stream;
        const Colour full = answer(all.size());
        std::size_t settled = all.size();
        while (settled > 0 && same(answer(settled - 1), full)) --settled;
        const char* range = full.range == Colour::Range::full      ? "full"
                             : full.range == Colour::Range::limited ? "limited"
                                                                    : "unknown";
        std::printf("%d %d %d %s %zu %d\n", full.primaries, full.transfer, full.matrix, range, settled, stream);
    }
}
EOF_PROBE
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -I"$root" probe.cpp \
  $(find "$root/importer/clip" -name '*.cpp' ! -name '*_win32.cpp') -o probe

lavfi=(-f lavfi -i testsrc2=size=64x64:rate=10:duration=0.5)
sine=(-f lavfi -i sine=frequency=440:duration=0.5)
make_clip() {  # name, then ffmpeg's output options
    local name="$1"
    shift
    ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" "$@" "$name"
}
hevc10=(-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 -colorspace bt2020nc)
bt709=(-color_primaries bt709 -color_trc bt709 -colorspace bt709)
make_clip hevc10_hlg.mov "${hevc10[@]}" -color_trc arib-std-b67
make_clip hevc10_hlg_faststart.mp4 "${hevc10[@]}" -color_trc arib-std-b67 -tag:v hvc1 -movflags +faststart
make_clip hevc10_pq.mp4 "${hevc10[@]}" -color_trc smpte2084
make_clip h264_bt709.mp4 -c:v libx264 "${bt709[@]}"
make_clip h264_bt709_full_range.mp4 -c:v libx264 "${bt709[@]}" -color_range pc
make_clip h264_bt709.mov -c:v libx264 "${bt709[@]}"
make_clip h264_untagged.mp4 -c:v libx264
make_clip h264_untagged_write_colr.mp4 -c:v libx264 -movflags +write_colr
make_clip vp9_bt709.mp4 -c:v libvpx-vp9 "${bt709[@]}"
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" "${sine[@]}" -map 1:a -map 0:v -c:a aac -c:v libx264 \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc audio_then_h264_pq.mp4
# FFmpeg's MOV writer ends a DNxHD entry with 4 zero bytes, as Avid's do.
make_clip dnxhr_hqx_hlg.mov -vf scale=256:144 -c:v dnxhd -profile:v dnxhr_hqx -pix_fmt yuv422p10le \
  -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -movflags +write_colr
# 8 audio tracks before the video, each with sample tables larger than the
# reader's window (12 s of AAC), as broadcast and camera MOVs carry them.
ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:duration=12 -c:a aac twelve_seconds.m4a
audio_maps=()
for _ in $(seq 8); do audio_maps+=(-map 1:a); done
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -i twelve_seconds.m4a "${audio_maps[@]}" -map 0:v -c:a copy \
  "${hevc10[@]}" -color_trc arib-std-b67 -tag:v hvc1 many_audio_then_hevc10_hlg.mov
# Two video tracks: the first decides.
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -f lavfi -i testsrc2=size=96x64:rate=10:duration=0.5 \
  -map 0:v -map 1:v -c:v libx264 -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc \
  two_video_tracks.mp4
# The track a player shows: the second of two enabled, the first not (its
# colour another); the same, the first under the auxv handler; a chapter
# image first, the video it names second.
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -f lavfi -i testsrc2=size=96x64:rate=10:duration=0.5 \
  -map 0:v -map 1:v -c:v libx264 -color_primaries:v:0 bt709 -color_trc:v:0 bt709 -colorspace:v:0 bt709 \
  -color_primaries:v:1 bt2020 -color_trc:v:1 arib-std-b67 -colorspace:v:1 bt2020nc \
  -disposition:v:0 0 -disposition:v:1 default second_video_track_enabled.mp4
# A box of the file changed in place (sizes kept, or the moov's and the
# trak's grown, the moov last so that no chunk offset moves).
patch_boxes() {  # file, then what to change: handler INDEX TYPE | chapter INDEX CHAPTER_INDEX
    python3 - "$@" <<'EOF_PY'
import struct, sys
path, what = sys.argv[1], sys.argv[2:]
data = bytearray(open(path, 'rb').read())
def children(start, end, kind):
    found, at = [], start
    while at + 8 <= end:
        size = struct.unpack('>I', data[at:at + 4])[0]
        if size < 8: break
        if data[at + 4:at + 8] == kind: found.append((at, size))
        at += size
    return found
moov = children(0, len(data), b'moov')[0]
traks = children(moov[0] + 8, moov[0] + moov[1], b'trak')
def child(box, kind): return children(box[0] + 8, box[0] + box[1], kind)[0]
if what[0] == 'handler':
    hdlr = child(child(traks[int(what[1])], b'mdia'), b'hdlr')
    data[hdlr[0] + 16:hdlr[0] + 20] = what[2].encode()
elif what[0] == 'chapter':
    assert moov[0] + moov[1] == len(data)
    tkhd = child(traks[int(what[2])], b'tkhd')
    chapter_id = struct.unpack('>I', data[tkhd[0] + 20:tkhd[0] + 24])[0]
    tref = struct.pack('>I4sI4sI', 20, b'tref', 12, b'chap', chapter_id)
    trak = traks[int(what[1])]
    data[trak[0] + trak[1]:trak[0] + trak[1]] = tref
    struct.pack_into('>I', data, trak[0], trak[1] + len(tref))
    struct.pack_into('>I', data, moov[0], moov[1] + len(tref))
open(path, 'wb').write(data)
EOF_PY
}
cp second_video_track_enabled.mp4 auxv_then_video_track_enabled.mp4
patch_boxes auxv_then_video_track_enabled.mp4 handler 0 auxv
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -f lavfi -i testsrc2=size=96x64:rate=10:duration=0.5 \
  -map 0:v -map 1:v -c:v libx264 -color_primaries:v:0 bt709 -color_trc:v:0 bt709 -colorspace:v:0 bt709 \
  -color_primaries:v:1 bt2020 -color_trc:v:1 arib-std-b67 -colorspace:v:1 bt2020nc chapter_image_first.mp4
patch_boxes chapter_image_first.mp4 chapter 1 0
# A bad box after the colr of a stream that says no colour itself: FFmpeg
# keeps the colr (a size of 4 ends the entry's children, a size past the
# entry is cut at its end).
make_clip h264_plain.mp4 -c:v libx264
ffmpeg -nostdin -y -loglevel error -i h264_plain.mp4 -c copy -color_primaries bt2020 -color_trc arib-std-b67 \
  -colorspace bt2020nc -color_range tv -movflags +write_colr h264_colr_only.mp4
for bad in 4 1000; do
    python3 - h264_colr_only.mp4 "h264_pasp_of_size_${bad}_after_colr.mp4" "$bad" <<'EOF_PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
pasp = data.find(b'pasp', data.find(b'colr')) - 4
data[pasp:pasp + 4] = int(sys.argv[3]).to_bytes(4, 'big')
open(sys.argv[2], 'wb').write(data)
EOF_PY
done

# What ffprobe says of video stream V:$2, as code points (the names
# ffprobe prints for those used here) and a range; or which stream is the
# one a player shows, where V:$2 is not.
declare -A code=([bt709]=1 [unknown]=2 [bt470bg]=5 [smpte170m]=6 [bt2020]=9 [bt2020nc]=9 [bt2020-10]=14
                 [smpte2084]=16 [arib-std-b67]=18)
declare -A range_of=([tv]=limited [pc]=full [unknown]=unknown)
expected() {
    local key value primaries transfer matrix range
    while IFS='=' read -r key value; do
        case "$key" in
            color_primaries) primaries="$value" ;;
            color_transfer) transfer="$value" ;;
            color_space) matrix="$value" ;;
            color_range) range="$value" ;;
        esac
    done < <(ffprobe -loglevel error -select_streams "V:$2" \
               -show_entries stream=color_primaries,color_transfer,color_space,color_range -of default=nw=1 "$1")
    local defaults shown
    defaults="$(ffprobe -loglevel error -select_streams V -show_entries stream_disposition=default -of csv=p=0 "$1")"
    shown="$(awk '$1 == 1 { print NR - 1; found = 1; exit } END { if (!found) print 0 }' <<< "$defaults")"
    [ "$shown" = "$2" ] || { echo "shown V:$shown"; return; }
    echo "${code[$primaries]:-?$primaries} ${code[$transfer]:-?$transfer} ${code[$matrix]:-?$matrix} ${range_of[$range]:-?$range}"
}

# Where the moov ends, the colr boxes' types, and the seed: the clip's
# top-level boxes with the mdat's data cut to 16 bytes (its size made to
# match), everything else as it is.
layout() {
    python3 - "$1" "$2" <<'EOF_PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
seed = b''
moov_end = -1
at = 0
while at + 8 <= len(data):
    size, kind = struct.unpack('>I4s', data[at:at + 8])
    header = 8
    if size == 1:
        size, header = struct.unpack('>Q', data[at + 8:at + 16])[0], 16
    elif size == 0:
        size = len(data) - at
    if kind == b'moov':
        moov_end = at + size
    if kind == b'mdat':
        seed += struct.pack('>I4s', 8 + 16, kind) + data[at + header:at + header + 16]
    else:
        seed += data[at:at + size]
    at += size
open(sys.argv[2], 'wb').write(seed)
types = []
find = data.find(b'colr')
while find >= 0:
    types.append(data[find + 4:find + 8].decode('latin-1'))
    find = data.find(b'colr', find + 1)
print(moov_end, ','.join(types) or 'none')
EOF_PY
}

failed=0
printf '%-40s %6s %-12s %-20s %-20s %-8s %s\n' clip bytes colr reader ffprobe settles verdict
for clip in hevc10_hlg.mov hevc10_hlg_faststart.mp4 hevc10_pq.mp4 h264_bt709.mp4 h264_bt709_full_range.mp4 \
            h264_bt709.mov h264_untagged.mp4 h264_untagged_write_colr.mp4 vp9_bt709.mp4 audio_then_h264_pq.mp4 \
            dnxhr_hqx_hlg.mov many_audio_then_hevc10_hlg.mov two_video_tracks.mp4 second_video_track_enabled.mp4 \
            auxv_then_video_track_enabled.mp4 chapter_image_first.mp4 h264_pasp_of_size_4_after_colr.mp4 \
            h264_pasp_of_size_1000_after_colr.mp4; do
    seed="$seeds/${clip%.*}_${clip##*.}"
    read -r moov_end colr_types < <(layout "$clip" "$seed")
    read -r primaries transfer matrix range settled stream < <(./probe "$clip")
    read -r want_primaries want_transfer want_matrix want_range <<< "$(expected "$clip" "$stream")"
    verdict=ok
    if [ "$primaries $transfer $matrix" != "$want_primaries $want_transfer $want_matrix" ] ||
       { [ "$range" != unknown ] && [ "$range" != "$want_range" ]; }; then
        verdict=WRONG
    fi
    if [ "$primaries $transfer $matrix $range" != "2 2 2 unknown" ] && [ "$settled" != "$moov_end" ]; then
        verdict="settles at $settled, not at the moov's end $moov_end"
    fi
    # The seed keeps the boxes the reader reads: the same colour.
    read -r seed_primaries seed_transfer seed_matrix seed_range _ < <(./probe "$seed")
    [ "$seed_primaries $seed_transfer $seed_matrix $seed_range" = "$primaries $transfer $matrix $range" ] ||
        verdict="the seed reads otherwise"
    [ "$verdict" = ok ] || failed=1
    printf '%-40s %6s %-12s %-20s %-20s %-8s %s\n' "$clip" "$(stat -c %s "$clip")" "$colr_types" \
      "$primaries/$transfer/$matrix $range" "$want_primaries/$want_transfer/$want_matrix $want_range" "$settled" "$verdict"
done
# A QuickTime file from before ftyp: the MOV's seed without it.
python3 - "$seeds/h264_bt709_mov" "$seeds/h264_bt709_mov_without_ftyp" <<'EOF_PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
size, kind = struct.unpack('>I4s', data[:8])
assert kind == b'ftyp'
open(sys.argv[2], 'wb').write(data[size:])
EOF_PY
read -r primaries transfer matrix range _ < <(./probe "$seeds/h264_bt709_mov_without_ftyp")
verdict=ok
# nclc says no range; the SPS does, as in the MOV with its ftyp.
[ "$primaries/$transfer/$matrix $range" = "1/1/1 limited" ] || { verdict=WRONG; failed=1; }
printf '%-36s %6s %-12s %-20s %-20s %-8s %s\n' "(seed) h264_bt709_mov_without_ftyp" \
  "$(stat -c %s "$seeds/h264_bt709_mov_without_ftyp")" nclc "$primaries/$transfer/$matrix $range" "1/1/1 limited" - "$verdict"
exit "$failed"
