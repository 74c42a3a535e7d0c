#!/usr/bin/env bash
# Checks inspect_clip_start against real clips made by Debian's ffmpeg, and
# writes their first bytes as the fuzz target's seeds
# (tests/fuzz/corpus/clip_start/). Run by hand after changing the reader or
# to refresh the seeds; not part of scripts/test.sh.
#
# Each clip's answer on its first 16 KiB must match what ffprobe reports for
# the first video stream (its codec and its alpha_mode tag) and the GIF
# format; a Matroska clip's answer must settle exactly where its first
# Cluster's ID ends, and be none on every shorter cut.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$root/build/clip-start-seeds"
seeds="$root/tests/fuzz/corpus/clip_start"
mkdir -p "$work" "$seeds"
cd "$work"

# A probe: the answer on the first 16 KiB, and the shortest cut from which on
# every longer cut gives that same answer.
cat > probe.cpp <<'EOF'
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "importer/clip_start.h"

using namespace ffmpeg_import;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t size = all.size() < kClipStartBytes ? all.size() : kClipStartBytes;
        auto answer = [&](std::size_t n) {
            std::vector<unsigned char> cut(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
            return inspect_clip_start(cut.data(), n);
        };
        const ClipStart full = answer(size);
        std::size_t settled = size;
        while (settled > 0) {
            const ClipStart shorter = answer(settled - 1);
            if (shorter.gif != full.gif || shorter.alpha != full.alpha) break;
            --settled;
        }
        const char* alpha = full.alpha == AlphaCodec::vp8 ? "vp8" : full.alpha == AlphaCodec::vp9 ? "vp9" : "none";
        std::printf("%d %s %zu\n", full.gif ? 1 : 0, alpha, settled);
    }
}
EOF
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -I"$root" \
  probe.cpp "$root/importer/clip_start.cpp" -o probe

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

# What ffprobe says: "gif alpha" (alpha: the first video stream's codec when
# its alpha_mode tag is 1, else none).
expected() {
    local format codec alpha_mode
    format="$(ffprobe -loglevel error -show_entries format=format_name -of csv=p=0 "$1")"
    codec="$(ffprobe -loglevel error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$1")"
    alpha_mode="$(ffprobe -loglevel error -select_streams v:0 -show_entries stream_tags=alpha_mode -of csv=p=0 "$1")"
    local gif=0 alpha=none
    [ "$format" = gif ] && gif=1
    if [ "$alpha_mode" = 1 ] && { [ "$codec" = vp8 ] || [ "$codec" = vp9 ]; }; then alpha="$codec"; fi
    echo "$gif $alpha"
}

failed=0
for clip in vp9_alpha.webm vp9_alpha_streamed.webm vp8_alpha.webm vp9_alpha.mkv vp9_opaque.webm h264.mkv \
            audio_then_vp9_alpha.webm vp9_alpha_then_h264.mkv vp9_opaque_then_vp9_alpha.webm animation.gif; do
    read -r gif alpha settled < <(./probe "$clip")
    want="$(expected "$clip")"
    # Where the first Cluster's ID ends (Matroska), and the seed's length:
    # up to a few bytes past it, or the first 2 KiB of a GIF.
    cluster_end="$(python3 -c "import sys; d=open(sys.argv[1],'rb').read(16384); i=d.find(bytes.fromhex('1f43b675')); print(i+4 if i>=0 else -1)" "$clip")"
    verdict=ok
    [ "$gif $alpha" = "$want" ] || verdict="WRONG (ffprobe: $want)"
    if [ "$alpha" != none ] && [ "$settled" != "$cluster_end" ]; then verdict="settles at $settled, not $cluster_end"; fi
    [ "$verdict" = ok ] || failed=1
    printf '%-32s %6s bytes  gif=%s alpha=%-4s  settles at %5s, first Cluster ID ends at %5s  %s\n' \
      "$clip" "$(stat -c %s "$clip")" "$gif" "$alpha" "$settled" "$cluster_end" "$verdict"
    if [ "$cluster_end" -gt 0 ]; then length=$((cluster_end + 12)); else length=2048; fi
    head -c "$length" "$clip" > "$seeds/${clip%.*}_${clip##*.}"
done
exit "$failed"
