#!/usr/bin/env bash
# Checks the codec readers (H.264, HEVC, AV1, VP9) against the records and
# first frames of real clips made by Debian's ffmpeg (x264, x265, libaom,
# SVT-AV1, libvpx), and writes them as the codec fuzz targets' seeds
# (tests/fuzz/corpus/{h264_parameters,hevc_parameters,av1_sequence,
# vp9_config,vp9_frame_header,sei_messages,first_frame}/). Run by hand
# after changing a reader or to refresh the seeds; not part of
# scripts/test.sh.
#
# What the readers make of each clip's record and first frame must be what
# ffprobe reports for its first frame, whose decoder reads the same: its
# primaries, transfer and matrix where the reader says the stream
# describes them (else ffprobe must say unknown), its range where the
# reader says the stream gives one; and the brightness of an HDR10 clip
# the peak its encoder was given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$root/build/codec-seeds"
corpus="$root/tests/fuzz/corpus"
mkdir -p "$work" "$corpus"/{h264_parameters,hevc_parameters,av1_sequence,vp9_config,vp9_frame_header,sei_messages,first_frame}
cd "$work"

cat > probe.cpp <<'EOF_PROBE'
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "importer/clip/codecs/codec_configuration.h"
#include "importer/clip/codecs/first_frame.h"

using namespace ffmpeg_import;

std::vector<unsigned char> file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record and a first frame: what the decoder would tag the frame with.
int main(int argc, char** argv) {
    const std::string kind = argv[1];
    const std::vector<unsigned char> record = file(argv[2]);
    std::vector<unsigned char> frame = file(argv[3]);
    const VideoCodec codec = kind == "avcC" ? VideoCodec::h264 : kind == "hvcC" ? VideoCodec::hevc
                           : kind == "av1C" ? VideoCodec::av1 : VideoCodec::vp9;
    CodecConfiguration read = read_codec_configuration(codec, {record.data(), record.size()});
    MemoryClip memory(frame.data(), frame.size());
    ClipBytes clip(memory);
    read_first_frame(clip, 0, frame.size(), &read);
    const StreamColour c = stream_colour(read);
    const StreamBrightness b = stream_brightness(read);
    if (c.described) std::printf("%d %d %d", c.primaries, c.transfer, c.matrix);
    else std::printf("- - -");
    std::printf(" %s %u %u\n", c.ranged ? (c.full_range ? "full" : "limited") : "-", b.max_content_light,
                b.mastering_peak);
}
EOF_PROBE
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -I"$root" probe.cpp \
  "$root"/importer/clip/codecs/*.cpp "$root"/importer/clip/frame_colour.cpp "$root"/importer/clip/bytes/clip_bytes.cpp \
  -o probe

lavfi=(-f lavfi -i testsrc2=size=64x64:rate=10:duration=0.3)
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
make_clip h264_bt2020_atc_hlg.mp4 -c:v libx264 -pix_fmt yuv420p10le \
  -x264-params colorprim=bt2020:transfer=bt2020-10:colormatrix=bt2020nc:alternative-transfer=arib-std-b67
make_clip h264_pq_hdr10_sei.mp4 -c:v libx264 -pix_fmt yuv420p10le \
  -x264-params "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:mastering-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(40000000,50):cll=4000,400"
make_clip hevc_bt2020_atc_hlg.mp4 -c:v libx265 -tag:v hvc1 -pix_fmt yuv420p10le \
  -x265-params "log-level=error:colorprim=bt2020:transfer=bt2020-10:colormatrix=bt2020nc:atc-sei=18"
make_clip hevc_hev1_in_band.mp4 -c:v libx265 -tag:v hev1 -pix_fmt yuv420p10le \
  -x265-params "log-level=error:repeat-headers=1:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc"
make_clip av1_svt_hdr10.mp4 -c:v libsvtav1 -pix_fmt yuv420p10le -svtav1-params \
  "mastering-display=G(0.2650,0.6900)B(0.1500,0.0600)R(0.6800,0.3200)WP(0.3127,0.3290)L(4000.0,0.0050):content-light=4000,400:color-primaries=9:transfer-characteristics=16:matrix-coefficients=9"
make_clip vp9_444_bt709.mp4 -c:v libvpx-vp9 -pix_fmt yuv444p -color_primaries bt709 -color_trc bt709 -colorspace bt709
make_clip vp9_rgb.mp4 -c:v libvpx-vp9 -pix_fmt gbrp
# hev1 without parameter sets in its hvcC: the first sample's own.
python3 - <<'EOF_PY'
import struct
data = open('hevc_hev1_in_band.mp4', 'rb').read()
at = data.find(b'hvcC') - 4
size = struct.unpack('>I', data[at:at + 4])[0]
record = bytearray(data[at + 8:at + 8 + 23])
record[22] = 0
kept = 8 + 23
data = data[:at] + struct.pack('>I', kept) + b'hvcC' + bytes(record) + struct.pack('>I', size - kept) + b'free' + \
    bytes(size - kept - 8) + data[at + size:]
open('hevc_hev1_in_band.mp4', 'wb').write(data)
EOF_PY

# The record of a clip's first sample entry, and its first sample; the
# seeds of each unit of that sample the targets read on their own.
extract() {  # clip, box type, record file, sample file, target
    python3 - "$@" "$corpus" <<'EOF_PY'
import os, struct, sys
clip, kind, record_path, sample_path, target, corpus = sys.argv[1:7]
name = os.path.splitext(os.path.basename(clip))[0]
data = open(clip, 'rb').read()
at = data.find(kind.encode())
size = struct.unpack('>I', data[at - 4:at])[0]
record = data[at + 4:at - 4 + size]
open(record_path, 'wb').write(record)
# The first sample: the first chunk's offset (stco) and the first size (stsz).
stco = data.find(b'stco')
offset = struct.unpack('>I', data[stco + 12:stco + 16])[0]
stsz = data.find(b'stsz')
sample_size, count = struct.unpack('>II', data[stsz + 8:stsz + 16])
if sample_size == 0:
    sample_size = struct.unpack('>I', data[stsz + 16:stsz + 20])[0]
sample = data[offset:offset + sample_size]
open(sample_path, 'wb').write(sample)
codec = {'avcC': 0, 'hvcC': 1, 'av1C': 2, 'vpcC': 3}[kind]
open(f'{corpus}/first_frame/{name}', 'wb').write(bytes([codec]) + struct.pack('>H', len(record)) + record + sample)
def seed(folder, suffix, payload):
    open(f'{corpus}/{folder}/{name}_{suffix}', 'wb').write(payload)
if kind in ('avcC', 'hvcC'):
    at, n = 0, 0
    while at + 4 <= len(sample):
        length = struct.unpack('>I', sample[at:at + 4])[0]
        nal = sample[at + 4:at + 4 + length]
        at += 4 + length
        n += 1
        header = 1 if kind == 'avcC' else 2
        unit = nal[0] & 0x1F if kind == 'avcC' else (nal[0] >> 1) & 0x3F
        is_sei = unit == (6 if kind == 'avcC' else 39)
        # A slice's data, a long user data message: their start is seed enough.
        seed(target, f'nal{n}_type{unit}', nal[:64] if len(nal) > 600 else nal)
        if is_sei:
            seed('sei_messages', f'sei{n}', nal[header:])
elif kind == 'av1C':
    at, n = 0, 0
    while at < len(sample):
        header = sample[at]
        kind_of = (header >> 3) & 15
        at += 2 if header & 4 else 1
        length, shift = 0, 0
        while True:
            byte = sample[at]
            at += 1
            length |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        if kind_of == 5:
            n += 1
            seed(target, f'metadata{n}', sample[at:at + length])
        if kind_of == 6:
            break
        at += length
else:
    open(f'{corpus}/vp9_frame_header/{name}', 'wb').write(sample[:16])
EOF_PY
}

declare -A code=([bt709]=1 [unknown]=2 [bt470bg]=5 [smpte170m]=6 [bt2020]=9 [bt2020nc]=9 [smpte2084]=16
                 [arib-std-b67]=18 [gbr]=0 [bt2020-10]=14)
declare -A range_of=([tv]=limited [pc]=full [unknown]=-)
failed=0
printf '%-32s %-5s %-22s %-22s %s\n' clip box reader ffprobe verdict
for clip in h264_baseline h264_high10_hlg_full h264_444_jvt_matrix h264_fields h264_bt2020_atc_hlg h264_pq_hdr10_sei \
            hevc_main10_pq_hdr10 hevc_scaling_lists_layers hevc_422_no_vui hevc_444_full hevc_bt2020_atc_hlg \
            hevc_hev1_in_band av1_pq av1_untagged av1_mono av1_svt_hdr10 vp9_hlg vp9_bt709_full vp9_444_bt709 vp9_rgb; do
    case "$clip" in
        h264*) kind=avcC target=h264_parameters ;;
        hevc*) kind=hvcC target=hevc_parameters ;;
        av1*) kind=av1C target=av1_sequence ;;
        vp9*) kind=vpcC target=vp9_config ;;
    esac
    extract "$clip.mp4" "$kind" "$corpus/$target/$clip" "$clip.sample" "$target"
    read -r primaries transfer matrix range max_cll mastering < <(./probe "$kind" "$corpus/$target/$clip" "$clip.sample")
    # The first frame as FFmpeg's decoder tags it.
    declare -A probed=()
    while IFS='=' read -r key value; do probed[$key]="$value"; done < <(
        ffprobe -loglevel error -select_streams v:0 -read_intervals '%+#1' \
          -show_entries frame=color_primaries,color_transfer,color_space,color_range -of default=nw=1 "$clip.mp4")
    want="${code[${probed[color_primaries]}]:-?} ${code[${probed[color_transfer]}]:-?} ${code[${probed[color_space]}]:-?}"
    verdict=ok
    if [ "$primaries" = - ]; then
        [ "$want" = "2 2 2" ] || verdict="WRONG: the stream describes $want"
    else
        # A code point the stream leaves unsaid (2) is the container's.
        for i in 1 2 3; do
            mine=$(echo "$primaries $transfer $matrix" | cut -d' ' -f$i)
            theirs=$(echo "$want" | cut -d' ' -f$i)
            [ "$mine" = 2 ] || [ "$mine" = "$theirs" ] || verdict=WRONG
        done
    fi
    if [ "$range" != - ] && [ "$range" != "${range_of[${probed[color_range]}]:-?}" ]; then verdict="WRONG range"; fi
    case "$clip" in
        *hdr10*) [ "$max_cll $mastering" = "4000 4000" ] || verdict="WRONG brightness" ;;
    esac
    [ "$verdict" = ok ] || failed=1
    printf '%-32s %-5s %-22s %-22s %s\n' "$clip" "$kind" "$primaries/$transfer/$matrix $range $max_cll/$mastering" \
      "${want// //} ${range_of[${probed[color_range]}]:-?}" "$verdict"
done
exit "$failed"
