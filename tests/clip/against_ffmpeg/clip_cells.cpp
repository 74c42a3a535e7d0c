#include "tests/clip/against_ffmpeg/clip_cells.h"

#include "tests/clip/against_ffmpeg/stream_metadata.h"
#include "tests/clip/against_ffmpeg/track_packaging.h"
#include "tests/support/temp_dir.h"

namespace clip_vs_ffmpeg {
namespace {

using Range = Colour::Range;

constexpr int kWidth = 64;
constexpr int kHeight = 64;

// What each source says, apart enough that a value shows where it came
// from.
constexpr Hdr10 kContainerPeak{1100, 1200};
constexpr Hdr10 kConfigurationPeak{2100, 2200};
constexpr Hdr10 kFramePeak{4100, 4200};

Colour colour(int primaries, int transfer, int matrix, Range range) {
    Colour c;
    c.primaries = static_cast<std::uint8_t>(primaries);
    c.transfer = static_cast<std::uint8_t>(transfer);
    c.matrix = static_cast<std::uint8_t>(matrix);
    c.range = range;
    return c;
}
const Colour kPq = colour(9, 16, 9, Range::limited);
const Colour kHlgFull = colour(9, 18, 9, Range::full);
const Colour kSdrFull = colour(1, 1, 1, Range::full);
const Colour kSdr = colour(1, 1, 1, Range::limited);

StreamTags tags(const Colour& c) { return {true, c.primaries, c.transfer, c.matrix, c.range == Range::full}; }

const char* codec_name(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264: return "h264";
        case VideoCodec::hevc: return "hevc";
        case VideoCodec::av1: return "av1";
        case VideoCodec::vp9: return "vp9";
        default: return "other";
    }
}
const char* container_name(Container container) {
    const char* names[] = {"mp4", "mov", "mkv", "webm"};
    return names[static_cast<int>(container)];
}
const char* colour_name(ColourSource source) {
    const char* names[] = {"ContainerOnly", "StreamOnly",     "BothAgree",  "BothDiffer",
                           "Sei147",        "Sei147InRecord", "InBandOnly", "InBandContainerDiffers"};
    return names[static_cast<int>(source)];
}
const char* peak_name(PeakSource source) {
    const char* names[] = {"NoPeak",    "ContainerPeak",         "ConfigurationPeak",
                           "FramePeak", "ContainerAndFramePeak", "ConfigurationAndFramePeak"};
    return names[static_cast<int>(source)];
}
const char* layout_name(Layout layout) {
    const char* names[] = {"Single", "FirstDefault", "SecondDefault", "BothDefault",
                           "Cover",  "ChapterImage", "AudioFirst"};
    return names[static_cast<int>(layout)];
}

bool nal_codec(VideoCodec codec) { return codec == VideoCodec::h264 || codec == VideoCodec::hevc; }

bool matroska(Container container) { return container == Container::mkv || container == Container::webm; }

// The case's main track: its stream, where its parameter sets and
// messages go, and what its container says.
Track main_track(const Cell& cell, const std::string& folder) {
    StreamTags stream;  // silent
    std::optional<Colour> container;
    Packaging packaging;
    switch (cell.colour) {
        case ColourSource::container_only: container = kHlgFull; break;
        case ColourSource::stream_only: stream = tags(kPq); break;
        case ColourSource::both_agree:
            stream = tags(kPq);
            container = kPq;
            break;
        case ColourSource::both_differ:
            stream = tags(kPq);
            container = kSdrFull;
            break;
        case ColourSource::sei_147:
            stream = tags(colour(9, 14, 9, Range::limited));
            packaging.first_sample_messages.push_back(alternative_transfer_sei(cell.codec, 18));
            break;
        case ColourSource::sei_147_in_record:
            stream = tags(colour(9, 14, 9, Range::limited));
            packaging.record_messages.push_back(alternative_transfer_sei(cell.codec, 18));
            break;
        case ColourSource::in_band_only:
            stream = tags(colour(9, 18, 9, Range::limited));
            packaging.parameter_sets_in_record = false;
            break;
        case ColourSource::in_band_container_differs:
            stream = tags(kSdr);
            container = kPq;
            packaging.parameter_sets_in_record = false;
            break;
    }
    Brightness container_peak;
    auto in_stream = [&](const Hdr10& peak, std::vector<Bytes>* messages) {
        if (cell.codec == VideoCodec::av1) {
            for (const Bytes& obu : av1_hdr10_obus(peak)) messages->push_back(obu);
        } else {
            messages->push_back(hdr10_sei(cell.codec, peak));
        }
    };
    const bool container_said = cell.peak == PeakSource::container || cell.peak == PeakSource::container_and_frame;
    if (container_said) container_peak = {kContainerPeak.max_cll, kContainerPeak.mastering_peak};
    if (cell.peak == PeakSource::configuration || cell.peak == PeakSource::configuration_and_frame)
        in_stream(kConfigurationPeak, &packaging.record_messages);
    if (cell.peak == PeakSource::first_frame || cell.peak == PeakSource::container_and_frame ||
        cell.peak == PeakSource::configuration_and_frame)
        in_stream(kFramePeak, &packaging.first_sample_messages);

    Track track = packaged_track(encoded_stream(cell.codec, stream, kWidth, kHeight, folder), packaging);
    track.colour = container;
    track.brightness = container_peak;
    return track;
}

// The other video track of the layouts with two: SDR BT.709, tagged so in
// stream and container, of another size.
Track other_track(const Cell& cell, const std::string& folder) {
    const VideoCodec codec = cell.container == Container::webm ? VideoCodec::vp9 : VideoCodec::h264;
    Track track = packaged_track(encoded_stream(codec, tags(kSdr), 48, 32, folder), {});
    track.colour = kSdr;
    return track;
}

Track audio_track() {
    Track track;
    track.audio = true;
    for (int i = 0; i < 20; ++i) track.samples.emplace_back(400, 0);  // 25 ms of silence
    return track;
}

// What the file says of `track`'s colour, as the container can say it.
Colour container_word(const Track& track, Container container) {
    if (!matroska(container) && track.codec == VideoCodec::vp9)
        return track.colour.value_or(colour(2, 2, 2, Range::limited));  // vpcC always says a range
    if (!track.colour) return Colour{};
    Colour said = *track.colour;
    if (container == Container::mov) said.range = Range::unknown;  // nclc has no range
    return said;
}

}  // namespace

std::string cell_name(const Cell& cell) {
    return std::string(codec_name(cell.codec)) + "_" + container_name(cell.container) + "_" + colour_name(cell.colour) +
           "_" + peak_name(cell.peak) + "_" + layout_name(cell.layout);
}

bool cell_fits(const Cell& cell) {
    const VideoCodec codec = cell.codec;
    if (cell.container == Container::webm && (codec == VideoCodec::h264 || codec == VideoCodec::hevc)) return false;
    if ((cell.colour == ColourSource::sei_147) && !nal_codec(codec)) return false;
    if (cell.colour == ColourSource::sei_147_in_record && codec != VideoCodec::hevc) return false;
    if ((cell.colour == ColourSource::in_band_only || cell.colour == ColourSource::in_band_container_differs) &&
        codec == VideoCodec::vp9)
        return false;
    const bool configuration =
        cell.peak == PeakSource::configuration || cell.peak == PeakSource::configuration_and_frame;
    if (configuration && codec != VideoCodec::hevc && codec != VideoCodec::av1) return false;
    const bool frame = cell.peak == PeakSource::first_frame || cell.peak == PeakSource::container_and_frame ||
                       cell.peak == PeakSource::configuration_and_frame;
    if (frame && codec == VideoCodec::vp9) return false;
    if (cell.layout == Layout::chapter_image && matroska(cell.container)) return false;
    if (cell.layout == Layout::audio_first && !matroska(cell.container)) return false;
    return true;
}

std::vector<Cell> small_matrix() {
    using C = ColourSource;
    using P = PeakSource;
    using L = Layout;
    const VideoCodec h264 = VideoCodec::h264, hevc = VideoCodec::hevc, av1 = VideoCodec::av1, vp9 = VideoCodec::vp9;
    return {
        {hevc, Container::mkv, C::sei_147, P::none, L::single},
        {h264, Container::mp4, C::sei_147, P::none, L::single},
        {hevc, Container::mp4, C::sei_147_in_record, P::none, L::single},
        {hevc, Container::mp4, C::in_band_container_differs, P::none, L::single},
        {h264, Container::mov, C::in_band_only, P::none, L::single},
        {av1, Container::mkv, C::in_band_only, P::none, L::single},
        {hevc, Container::mp4, C::container_only, P::none, L::single},
        {h264, Container::mkv, C::container_only, P::container, L::single},
        {vp9, Container::webm, C::both_differ, P::container, L::single},
        {vp9, Container::mp4, C::container_only, P::none, L::single},
        {vp9, Container::mov, C::both_agree, P::none, L::single},
        {av1, Container::mp4, C::both_differ, P::none, L::single},
        {av1, Container::mkv, C::stream_only, P::first_frame, L::single},
        {h264, Container::mkv, C::stream_only, P::first_frame, L::single},
        {hevc, Container::mkv, C::stream_only, P::container_and_frame, L::single},
        {hevc, Container::mp4, C::stream_only, P::configuration_and_frame, L::single},
        {hevc, Container::mp4, C::both_agree, P::configuration, L::single},
        {av1, Container::mp4, C::both_agree, P::configuration, L::single},
        {h264, Container::mp4, C::both_agree, P::none, L::second_default},
        {hevc, Container::mkv, C::stream_only, P::none, L::first_default},
        {vp9, Container::webm, C::stream_only, P::none, L::both_default},
        {hevc, Container::mov, C::both_agree, P::container, L::chapter_image},
        {av1, Container::webm, C::stream_only, P::first_frame, L::audio_first},
        {hevc, Container::mkv, C::stream_only, P::first_frame, L::audio_first},
        {h264, Container::mkv, C::both_differ, P::container, L::cover},
    };
}

std::vector<Cell> wide_matrix() {
    // Every colour and peak source in a single track; the other layouts
    // with the sources that tell a wrong track from the right one.
    auto layout_worth = [](const Cell& cell) {
        if (cell.layout == Layout::single) return true;
        const bool colour = cell.colour == ColourSource::stream_only || cell.colour == ColourSource::both_differ ||
                            cell.colour == ColourSource::in_band_only;
        const bool peak =
            cell.peak == PeakSource::none || cell.peak == PeakSource::container || cell.peak == PeakSource::first_frame;
        return colour && peak;
    };
    std::vector<Cell> cells;
    for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc, VideoCodec::av1, VideoCodec::vp9})
        for (int container = 0; container <= static_cast<int>(Container::webm); ++container)
            for (int colour = 0; colour <= static_cast<int>(ColourSource::in_band_container_differs); ++colour)
                for (int peak = 0; peak <= static_cast<int>(PeakSource::configuration_and_frame); ++peak)
                    for (int layout = 0; layout <= static_cast<int>(Layout::audio_first); ++layout) {
                        const Cell cell{codec, static_cast<Container>(container), static_cast<ColourSource>(colour),
                                        static_cast<PeakSource>(peak), static_cast<Layout>(layout)};
                        if (cell_fits(cell) && layout_worth(cell)) cells.push_back(cell);
                    }
    return cells;
}

MadeClip make_clip(const Cell& cell, const std::string& folder) {
    ClipLayout clip;
    Track main = main_track(cell, folder);
    switch (cell.layout) {
        case Layout::single: clip.tracks = {main}; break;
        case Layout::first_default: {
            Track other = other_track(cell, folder);
            other.default_track = false;
            clip.tracks = {main, other};
            break;
        }
        case Layout::second_default: {
            Track other = other_track(cell, folder);
            other.default_track = false;
            clip.tracks = {other, main};
            break;
        }
        case Layout::both_default: clip.tracks = {other_track(cell, folder), main}; break;
        case Layout::cover:
            clip.tracks = {main};
            clip.cover_png = cover_png(folder);
            break;
        case Layout::chapter_image: {
            Track chapter = other_track(cell, folder);
            chapter.default_track = false;
            chapter.chapter_image = true;
            clip.tracks = {chapter, main};
            break;
        }
        case Layout::audio_first: clip.tracks = {audio_track(), main}; break;
    }

    MadeClip made;
    made.path = folder + "/" + cell_name(cell) + "." + container_name(cell.container);
    const Bytes bytes = matroska(cell.container) ? write_matroska(clip, cell.container == Container::webm)
                                                 : write_mp4(clip, cell.container == Container::mov);
    test_support::write_file(made.path, std::string(bytes.begin(), bytes.end()));

    // The shown track among FFmpeg's V streams.
    std::vector<const Track*> shown_candidates;
    for (const Track& track : clip.tracks)
        if (!track.audio && !track.chapter_image) shown_candidates.push_back(&track);
    std::size_t shown = 0;
    for (std::size_t i = shown_candidates.size(); i-- > 0;)
        if (shown_candidates[i]->default_track) shown = i;
    made.shown_stream = static_cast<int>(shown);
    const Track& track = *shown_candidates[shown];
    made.container_colour = container_word(track, cell.container);
    made.container_brightness = track.brightness;
    const bool main_shown = track.samples == main.samples;
    made.h264_frame_brightness = main_shown && cell.codec == VideoCodec::h264 &&
                                 (cell.peak == PeakSource::first_frame || cell.peak == PeakSource::container_and_frame);
    return made;
}

}  // namespace clip_vs_ffmpeg
