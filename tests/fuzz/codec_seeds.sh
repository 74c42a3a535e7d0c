#!/usr/bin/env bash
# Checks the codec readers (H.264, HEVC, AV1, VP9) against the records of
# real clips made by Debian's ffmpeg (x264, x265, libaom, libvpx), and
# writes those records as the codec fuzz targets' seeds
# (tests/fuzz/corpus/{h264_parameters,hevc_parameters,av1_sequence,
# vp9_config}/). Run by hand after changing a reader or to refresh the
# seeds; not part of scripts/test.sh.
#
# Each record's colour must be what ffprobe reports for the stream, whose
# decoder reads the same parameters: its primaries, transfer and matrix
# where the reader says the stream describes them (else ffprobe must say
# unknown), its range where the reader says the stream gives one; and an
# HEVC record's brightness the SEI x265 was given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$root/build/codec-seeds"
corpus="$root/tests/fuzz/corpus"
mkdir -p "$work" "$corpus"/{h264_parameters,hevc_parameters,av1_sequence,vp9_config}
cd "$work"

cat > probe.cpp <<'EOF_PROBE'
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "importer/clip/codecs/codec_configuration.h"

using namespace ffmpeg_import;

int main(int argc, char** argv) {
    const std::string kind = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const VideoCodec codec = kind == "avcC" ? VideoCodec::h264 : kind == "hvcC" ? VideoCodec::hevc
                           : kind == "av1C" ? VideoCodec::av1 : VideoCodec::vp9;
    const CodecConfiguration read = read_codec_configuration(codec, {bytes.data(), bytes.size()});
    const StreamColour& c = read.colour;
    if (c.described) std::printf("%d %d %d", c.primaries, c.transfer, c.matrix);
    else std::printf("- - -");
    std::printf(" %s %u %u\n", c.ranged ? (c.full_range ? "full" : "limited") : "-", read.brightness.max_content_light,
                read.brightness.mastering_peak);
}
EOF_PROBE
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -I"$root" probe.cpp \
  "$root"/importer/clip/codecs/{codec_configuration,bit_reader,vui_colour,h264_parameters,hevc_parameters,av1_sequence,vp9_config}.cpp \
  -o probe

lavfi=(-f lavfi -i testsrc2=size=64x48:rate=10:duration=0.3)
make_clip() {  # name, then ffmpeg's output options
    local name="$1"
    shift
    ffmpeg -nostdin -y -loglevel error "${lavfi[@]}" "$@" "$name"
}
hdr10=":master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(40000000,50):max-cll=4000,400"
make_clip h264_baseline.mp4 -c:v libx264 -profile:v baseline -pix_fmt yuv420p
make_clip h264_high10_hlg_full.mp4 -c:v libx264 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 \
  -colorspace bt2020nc -color_range pc
make_clip h264_444_jvt_matrix.mp4 -c:v libx264 -pix_fmt yuv444p10le -x264-params cqm=jvt \
  -color_primaries bt709 -color_trc bt709 -colorspace bt709
make_clip h264_fields.mp4 -c:v libx264 -flags +ildct -x264-params colorprim=smpte170m:transfer=smpte170m:colormatrix=smpte170m
make_clip hevc_main10_pq_hdr10.mp4 -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p10le \
  -x265-params "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc$hdr10"
make_clip hevc_scaling_lists_layers.mp4 -c:v libx265 -tag:v hvc1 \
  -x265-params "log-level=error:scaling-list=default:temporal-layers=1:colorprim=bt709:transfer=bt709:colormatrix=bt709"
make_clip hevc_422_no_vui.mp4 -c:v libx265 -tag:v hvc1 -pix_fmt yuv422p10le -x265-params log-level=error
make_clip hevc_444_full.mp4 -c:v libx265 -tag:v hvc1 -pix_fmt yuv444p10le \
  -x265-params "log-level=error:range=full:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc"
make_clip av1_pq.mp4 -c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 \
  -colorspace bt2020nc
make_clip av1_untagged.mp4 -c:v libaom-av1 -cpu-used 8
make_clip av1_mono.mp4 -c:v libaom-av1 -cpu-used 8 -pix_fmt gray
make_clip vp9_hlg.mp4 -c:v libvpx-vp9 -profile:v 2 -pix_fmt yuv420p10le -color_primaries bt2020 \
  -color_trc arib-std-b67 -colorspace bt2020nc
make_clip vp9_bt709_full.mp4 -c:v libvpx-vp9 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range pc

# The record of a clip's first sample entry, and its first sample.
extract() {  # clip, box type, record file, sample file
    python3 - "$@" <<'EOF_PY'
import struct, sys
clip, kind, record_path, sample_path = sys.argv[1:5]
data = open(clip, 'rb').read()
at = data.find(kind.encode())
size = struct.unpack('>I', data[at - 4:at])[0]
open(record_path, 'wb').write(data[at + 4:at - 4 + size])
# The first sample: the first chunk's offset (stco) and the first size (stsz).
stco = data.find(b'stco')
offset = struct.unpack('>I', data[stco + 12:stco + 16])[0]
stsz = data.find(b'stsz')
sample_size, count = struct.unpack('>II', data[stsz + 8:stsz + 16])
if sample_size == 0:
    sample_size = struct.unpack('>I', data[stsz + 16:stsz + 20])[0]
open(sample_path, 'wb').write(data[offset:offset + sample_size])
EOF_PY
}

declare -A code=([bt709]=1 [unknown]=2 [bt470bg]=5 [smpte170m]=6 [bt2020]=9 [bt2020nc]=9 [smpte2084]=16
                 [arib-std-b67]=18 [gbr]=0)
declare -A range_of=([tv]=limited [pc]=full [unknown]=-)
failed=0
printf '%-32s %-5s %-22s %-22s %s\n' clip box reader ffprobe verdict
for clip in h264_baseline h264_high10_hlg_full h264_444_jvt_matrix h264_fields hevc_main10_pq_hdr10 \
            hevc_scaling_lists_layers hevc_422_no_vui hevc_444_full av1_pq av1_untagged av1_mono vp9_hlg \
            vp9_bt709_full; do
    case "$clip" in
        h264*) kind=avcC target=h264_parameters ;;
        hevc*) kind=hvcC target=hevc_parameters ;;
        av1*) kind=av1C target=av1_sequence ;;
        vp9*) kind=vpcC target=vp9_config ;;
    esac
    extract "$clip.mp4" "$kind" "$corpus/$target/$clip" "$clip.sample"
    read -r primaries transfer matrix range max_cll mastering < <(./probe "$kind" "$corpus/$target/$clip")
    declare -A probed=()
    while IFS='=' read -r key value; do probed[$key]="$value"; done < <(
        ffprobe -loglevel error -select_streams v:0 \
          -show_entries stream=color_primaries,color_transfer,color_space,color_range -of default=nw=1 "$clip.mp4")
    want="${code[${probed[color_primaries]}]:-?} ${code[${probed[color_transfer]}]:-?} ${code[${probed[color_space]}]:-?}"
    verdict=ok
    if [ "$primaries" = - ]; then
        [ "$want" = "2 2 2" ] || verdict="WRONG: the stream describes $want"
    else
        [ "$primaries $transfer $matrix" = "$want" ] || verdict=WRONG
    fi
    if [ "$range" != - ] && [ "$range" != "${range_of[${probed[color_range]}]:-?}" ]; then verdict="WRONG range"; fi
    if [ "$clip" = hevc_main10_pq_hdr10 ] && [ "$max_cll $mastering" != "4000 4000" ]; then verdict="WRONG brightness"; fi
    [ "$verdict" = ok ] || failed=1
    printf '%-32s %-5s %-22s %-22s %s\n' "$clip" "$kind" "$primaries/$transfer/$matrix $range $max_cll/$mastering" \
      "${want// //} ${range_of[${probed[color_range]}]:-?}" "$verdict"
    # An HEVC clip's first access unit seeds the SEI and access unit paths.
    [ "$kind" = hvcC ] && cp "$clip.sample" "$corpus/$target/${clip}_first_sample"
done
exit "$failed"
