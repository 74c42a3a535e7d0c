#!/usr/bin/env bash
# Checks the clip header readers against real clips made by Debian's ffmpeg,
# and writes their headers as the fuzz target's seeds
# (tests/fuzz/corpus/matroska_header/). Run by hand after changing the
# readers or to refresh the seeds; not part of scripts/test.sh.
#
# Each clip's answer must match what ffprobe reports for the video stream
# the command decodes (V:N, N the reader's video stream: its codec and its
# alpha_mode tag, and whether it is flagged default, or the first where
# none is) and the GIF format; a Matroska clip's answer must settle exactly
# where its Tracks element ends, and be none on every shorter cut.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$root/build/matroska-header-seeds"
seeds="$root/tests/fuzz/corpus/matroska_header"
mkdir -p "$work" "$seeds"
cd "$work"

# A probe: the answer on the whole file, and the shortest cut from which on
# every longer cut gives that same answer.
cat > probe.cpp <<'EOF_PROBE'
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "importer/clip/inspect_clip.h"

using namespace ffmpeg_import;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto answer = [&](std::size_t n) {
            MemoryClip clip(all.data(), n);
            return inspect_clip(clip);
        };
        const ClipFacts full = answer(all.size());
        std::size_t settled = all.size();
        while (settled > 0) {
            const ClipFacts shorter = answer(settled - 1);
            if (shorter.gif != full.gif || shorter.alpha != full.alpha) break;
            --settled;
        }
        const char* alpha = full.alpha == AlphaCodec::vp8 ? "vp8" : full.alpha == AlphaCodec::vp9 ? "vp9" : "none";
        std::printf("%d %s %zu %d\n", full.gif ? 1 : 0, alpha, settled, full.video_stream);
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
make_clip vp9_alpha.webm -vf format=yuva420p -c:v libvpx-vp9
make_clip vp8_alpha.webm -vf format=yuva420p -c:v libvpx -auto-alt-ref 0
make_clip vp9_alpha.mkv -vf format=yuva420p -c:v libvpx-vp9
make_clip vp9_opaque.webm -c:v libvpx-vp9
make_clip h264.mkv -c:v libx264
make_clip animation.gif
# Streamed, as to a pipe: a Segment and Clusters of unknown size.
ffmpeg -nostdin -loglevel error "${lavfi[@]}" -vf format=yuva420p -c:v libvpx-vp9 -f webm pipe:1 > vp9_alpha_streamed.webm
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" "${sine[@]}" -map 1:a -map 0:v -c:a libopus \
  -vf format=yuva420p -c:v libvpx-vp9 audio_then_vp9_alpha.webm
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -f lavfi -i testsrc2=size=128x128:rate=10:duration=0.5 \
  -map 0 -map 1 -c:v:0 libvpx-vp9 -pix_fmt:v:0 yuva420p -c:v:1 libx264 vp9_alpha_then_h264.mkv
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -f lavfi -i testsrc2=size=64x64:rate=10:duration=0.5 \
  -map 0 -map 1 -c:v:0 libvpx-vp9 -c:v:1 libvpx-vp9 -pix_fmt:v:1 yuva420p vp9_opaque_then_vp9_alpha.webm
# Headers that push the first Cluster far past the Tracks: space kept for
# the Cues, an attachment, a long title, many chapters.
alpha=(-vf format=yuva420p -c:v libvpx-vp9)
make_clip vp9_alpha_cues_space.webm "${alpha[@]}" -reserve_index_space 50k
head -c 40000 /dev/urandom > attachment.bin
make_clip vp9_alpha_attachment.mkv "${alpha[@]}" -attach attachment.bin -metadata:s:t mimetype=application/octet-stream
make_clip vp9_alpha_title.webm "${alpha[@]}" -metadata title="$(head -c 20000 /dev/zero | tr '\0' t)"
{ echo ";FFMETADATA1"; for i in $(seq 0 199); do printf '[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=Chapter %d\n' "$((i * 2))" "$((i * 2 + 2))" "$i"; done; } > chapters.txt
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -i chapters.txt -map 0 -map_chapters 1 "${alpha[@]}" vp9_alpha_chapters.mkv
# The track a player shows: an opaque first track flagged not default, the
# one with alpha after it; and a first track FFmpeg makes no stream of (its
# CodecID an audio one's in a video entry).
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -f lavfi -i testsrc2=size=64x64:rate=10:duration=0.5 \
  -map 0 -map 1 -c:v:0 libvpx-vp9 -c:v:1 libvpx-vp9 -pix_fmt:v:1 yuva420p -disposition:v:0 0 \
  -disposition:v:1 default vp9_opaque_not_default_then_vp9_alpha.webm
ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" -f lavfi -i testsrc2=size=64x64:rate=10:duration=0.5 \
  -map 0 -map 1 -c:v:0 libx264 -c:v:1 libvpx-vp9 -pix_fmt:v:1 yuva420p -write_crc32 0 audio_codec_then_vp9_alpha.mkv
python3 - audio_codec_then_vp9_alpha.mkv <<'EOF_PY'
import sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'V_MPEG4/ISO/AVC')
open(sys.argv[1], 'wb').write(data[:at] + b'A' + data[at + 1:])
EOF_PY

# What ffprobe says: "gif alpha" (alpha: the codec of video stream V:$2
# when its alpha_mode tag is 1, else none), and whether that stream is the
# one a player shows: the first flagged default, else the first.
expected() {
    local format codec alpha_mode defaults shown
    format="$(ffprobe -loglevel error -show_entries format=format_name -of csv=p=0 "$1")"
    codec="$(ffprobe -loglevel error -select_streams "V:$2" -show_entries stream=codec_name -of csv=p=0 "$1")"
    alpha_mode="$(ffprobe -loglevel error -select_streams "V:$2" -show_entries stream_tags=alpha_mode -of csv=p=0 "$1")"
    defaults="$(ffprobe -loglevel error -select_streams V -show_entries stream_disposition=default -of csv=p=0 "$1")"
    shown="$(awk '$1 == 1 { print NR - 1; found = 1; exit } END { if (!found) print 0 }' <<< "$defaults")"
    [ "$format" = gif ] || [ "$shown" = "$2" ] || { echo "the stream shown is V:$shown"; return; }
    local gif=0 alpha=none
    [ "$format" = gif ] && gif=1
    if [ "$alpha_mode" = 1 ] && { [ "$codec" = vp8 ] || [ "$codec" = vp9 ]; }; then alpha="$codec"; fi
    echo "$gif $alpha"
}

failed=0
for clip in vp9_alpha.webm vp9_alpha_streamed.webm vp8_alpha.webm vp9_alpha.mkv vp9_opaque.webm h264.mkv \
            audio_then_vp9_alpha.webm vp9_alpha_then_h264.mkv vp9_opaque_then_vp9_alpha.webm animation.gif \
            vp9_alpha_cues_space.webm vp9_alpha_attachment.mkv vp9_alpha_title.webm vp9_alpha_chapters.mkv \
            vp9_opaque_not_default_then_vp9_alpha.webm audio_codec_then_vp9_alpha.mkv; do
    read -r gif alpha settled stream < <(./probe "$clip")
    want="$(expected "$clip" "$stream")"
    # Where the Tracks element ends (Matroska), and the seed's length: up
    # to the first Cluster's ID and a few bytes past it, or the first 2 KiB
    # of a GIF.
    read -r tracks_end cluster_end < <(python3 - "$clip" <<'EOF_PY'
import sys
data = open(sys.argv[1], 'rb').read()
def vint(at):
    first = data[at]
    length = next(n for n in range(1, 9) if first & (0x80 >> (n - 1)))
    value = first & (0xFF >> length)
    for b in data[at + 1:at + length]:
        value = value << 8 | b
    return value, length
# The Tracks element, not a SeekHead's SeekID naming it (53 AB 84 before it).
tracks = data.find(bytes.fromhex('1654ae6b'))
while tracks >= 3 and data[tracks - 3:tracks] == bytes.fromhex('53ab84'):
    tracks = data.find(bytes.fromhex('1654ae6b'), tracks + 1)
cluster = data.find(bytes.fromhex('1f43b675'))
if tracks < 0:
    print(-1, cluster + 4 if cluster >= 0 else -1)
else:
    size, length = vint(tracks + 4)
    print(tracks + 4 + length + size, cluster + 4 if cluster >= 0 else -1)
EOF_PY
)
    verdict=ok
    [ "$gif $alpha" = "$want" ] || verdict="WRONG (ffprobe: $want)"
    if [ "$alpha" != none ] && [ "$settled" != "$tracks_end" ]; then verdict="settles at $settled, not $tracks_end"; fi
    [ "$verdict" = ok ] || failed=1
    printf '%-44s %7s bytes  gif=%s alpha=%-4s V:%s  settles at %6s, Tracks end at %6s  %s\n' \
      "$clip" "$(stat -c %s "$clip")" "$gif" "$alpha" "$stream" "$settled" "$tracks_end" "$verdict"
    if [ "$cluster_end" -gt 0 ]; then length=$((cluster_end + 12)); else length=2048; fi
    [ "$length" -le 65536 ] || length=65536
    head -c "$length" "$clip" > "$seeds/${clip%.*}_${clip##*.}"
done
exit "$failed"
