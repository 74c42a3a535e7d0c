#include "importer/clip/containers/matroska_header.h"

#include "importer/clip/codecs/codec_configuration.h"
#include "importer/clip/codecs/first_frame.h"
#include "importer/clip/containers/ebml_elements.h"
#include "importer/clip/containers/matroska_block.h"
#include "importer/clip/frame_colour.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace ffmpeg_import {
namespace {

using namespace ebml;

// Element IDs, as written: their length marker included.
constexpr std::uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t kDocTypeId = 0x4282;
constexpr std::uint32_t kSegmentId = 0x18538067;
constexpr std::uint32_t kSeekHeadId = 0x114D9B74;
constexpr std::uint32_t kSeekId = 0x4DBB;
constexpr std::uint32_t kSeekIdId = 0x53AB;
constexpr std::uint32_t kSeekPositionId = 0x53AC;
constexpr std::uint32_t kTracksId = 0x1654AE6B;
constexpr std::uint32_t kTrackEntryId = 0xAE;
constexpr std::uint32_t kTrackTypeId = 0x83;
constexpr std::uint32_t kCodecIdId = 0x86;
constexpr std::uint32_t kVideoId = 0xE0;
constexpr std::uint32_t kAlphaModeId = 0x53C0;
constexpr std::uint32_t kColourId = 0x55B0;
constexpr std::uint32_t kMatrixCoefficientsId = 0x55B1;
constexpr std::uint32_t kRangeId = 0x55B9;
constexpr std::uint32_t kTransferCharacteristicsId = 0x55BA;
constexpr std::uint32_t kPrimariesId = 0x55BB;
constexpr std::uint32_t kMaxCllId = 0x55BC;
constexpr std::uint32_t kMasteringMetadataId = 0x55D0;
constexpr std::uint32_t kLuminanceMaxId = 0x55D9;
constexpr std::uint32_t kTrackNumberId = 0xD7;
constexpr std::uint32_t kFlagDefaultId = 0x88;
constexpr std::uint32_t kCodecPrivateId = 0x63A2;
constexpr std::uint32_t kClusterId = 0x1F43B675;

// The Tracks' ID as a SeekHead names it: the ID's bytes.
constexpr unsigned char kTracksIdBytes[] = {0x16, 0x54, 0xAE, 0x6B};

constexpr std::uint64_t kVideoTrackType = 1;
constexpr std::uint64_t kAlphaInBlockAdditions = 1;  // AlphaMode 1

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNowhere = kNoLimit;

// The EBML header's DocType, once: "webm" or "matroska".
bool is_matroska(ClipBytes& clip, const Element& header) {
    bool seen = false;
    bool matroska = false;
    const bool well_formed = for_each_child(clip, header, [&](const Element& child) {
        if (child.id != kDocTypeId) return true;
        if (seen) return false;  // a second DocType: which one is meant?
        seen = true;
        bool webm = false;
        if (!read_string_is(clip, child, "webm", &webm) || !read_string_is(clip, child, "matroska", &matroska))
            return false;
        matroska = matroska || webm;
        return true;
    });
    return well_formed && matroska;
}

enum class Codec : unsigned char { missing, vp8, vp9, avc, hevc, av1, other };

// What one TrackEntry says.
struct Track {
    bool have_type = false;
    std::uint64_t type = 0;
    bool have_number = false;
    std::uint64_t number = 0;  // TrackNumber, as its blocks name it; 0 when none
    bool have_default = false;
    std::uint64_t flag_default = 1;  // FlagDefault: 1 where the entry has none
    Codec codec = Codec::missing;
    char codec_kind = '\0';  // the CodecID's first letter: V for video
    bool have_video = false;
    bool have_alpha_mode = false;
    std::uint64_t alpha_mode = 0;  // 0 when the Video element has none
    bool have_colour = false;
    Colour colour;
    Brightness brightness;       // the Colour element's MaxCLL and mastering peak
    bool have_codec_private = false;
    Element codec_private;
};

// One of the Colour element's code points, once: out of range (above 255)
// it is unspecified. False when malformed or repeated.
bool read_code_point(ClipBytes& clip, const Element& element, bool* seen, std::uint8_t* code_point) {
    std::uint64_t value = 0;
    if (*seen || !read_unsigned(clip, element, &value)) return false;
    *seen = true;
    *code_point = value <= 255 ? static_cast<std::uint8_t>(value) : Colour::kUnspecified;
    return true;
}

// MasteringMetadata's LuminanceMax, in cd/m2, rounded; 0 when it has
// none, or one out of any display's range. False when malformed.
bool read_mastering_peak(ClipBytes& clip, const Element& mastering, std::uint32_t* peak) {
    *peak = 0;
    return for_each_child(clip, mastering, [&](const Element& child) {
        if (child.id != kLuminanceMaxId) return true;
        double luminance = 0;
        if (!read_float(clip, child, &luminance)) return false;
        if (luminance >= 0.5 && luminance < 100000) *peak = static_cast<std::uint32_t>(luminance + 0.5);
        return true;
    });
}

// The Colour element: the code points of ISO/IEC 23091-4, and the Range
// (1 broadcast, 2 full; 0 and 3 say nothing we can use), and the clip's
// brightness: MaxCLL and its mastering display's LuminanceMax. Anything
// repeated or malformed in it leaves the colour unspecified and the
// brightness unknown.
Colour read_colour(ClipBytes& clip, const Element& element, Brightness* brightness) {
    Colour colour;
    bool seen[4] = {};
    std::uint8_t range = 0;
    Brightness said;
    bool seen_light = false;
    bool seen_mastering = false;
    const bool well_formed = for_each_child(clip, element, [&](const Element& child) {
        switch (child.id) {
            case kPrimariesId: return read_code_point(clip, child, &seen[0], &colour.primaries);
            case kTransferCharacteristicsId: return read_code_point(clip, child, &seen[1], &colour.transfer);
            case kMatrixCoefficientsId: return read_code_point(clip, child, &seen[2], &colour.matrix);
            case kRangeId: return read_code_point(clip, child, &seen[3], &range);
            case kMaxCllId: {
                std::uint64_t value = 0;
                if (seen_light || !read_unsigned(clip, child, &value)) return false;
                seen_light = true;
                said.max_content_light = value <= 0xFFFF ? static_cast<std::uint32_t>(value) : 0;
                return true;
            }
            case kMasteringMetadataId:
                if (seen_mastering) return false;
                seen_mastering = true;
                return read_mastering_peak(clip, child, &said.mastering_peak);
            default: return true;
        }
    });
    if (!well_formed) return {};
    colour.range = range == 1 ? Colour::Range::limited : range == 2 ? Colour::Range::full : Colour::Range::unknown;
    *brightness = said;
    return colour;
}

// The Video element: its AlphaMode, once, and its Colour, once.
bool read_video(ClipBytes& clip, const Element& video, Track& track) {
    return for_each_child(clip, video, [&](const Element& child) {
        if (child.id == kAlphaModeId) {
            if (track.have_alpha_mode || !read_unsigned(clip, child, &track.alpha_mode)) return false;
            track.have_alpha_mode = true;
        } else if (child.id == kColourId) {
            // A second Colour: which one is meant? Neither.
            if (track.have_colour) {
                track.colour = Colour{};
                track.brightness = Brightness{};
            } else {
                track.colour = read_colour(clip, child, &track.brightness);
            }
            track.have_colour = true;
        }
        return true;
    });
}

// False when the entry is malformed or repeats one of these elements.
bool read_track(ClipBytes& clip, const Element& entry, Track& track) {
    const bool well_formed = for_each_child(clip, entry, [&](const Element& child) {
        if (child.id == kTrackTypeId) {
            if (track.have_type || !read_unsigned(clip, child, &track.type)) return false;
            track.have_type = true;
        } else if (child.id == kCodecIdId) {
            if (track.codec != Codec::missing) return false;
            track.codec = Codec::other;
            if (child.end > child.data) {
                const unsigned char* kind = clip.exactly(child.data, 1);
                if (kind == nullptr) return false;
                track.codec_kind = static_cast<char>(kind[0]);
            }
            constexpr struct {
                std::string_view id;
                Codec codec;
            } kCodecs[] = {{"V_VP8", Codec::vp8},           {"V_VP9", Codec::vp9}, {"V_MPEG4/ISO/AVC", Codec::avc},
                           {"V_MPEGH/ISO/HEVC", Codec::hevc}, {"V_AV1", Codec::av1}};
            for (const auto& known : kCodecs) {
                bool is = false;
                if (!read_string_is(clip, child, known.id, &is)) return false;
                if (is) track.codec = known.codec;
            }
        } else if (child.id == kFlagDefaultId) {
            if (track.have_default || !read_unsigned(clip, child, &track.flag_default)) return false;
            track.have_default = true;
        } else if (child.id == kTrackNumberId) {
            // Once; a number of 0 is none a block can name.
            if (track.have_number || !read_unsigned(clip, child, &track.number)) return false;
            track.have_number = true;
        } else if (child.id == kCodecPrivateId) {
            if (track.have_codec_private) return false;
            track.have_codec_private = true;
            track.codec_private = child;
        } else if (child.id == kVideoId) {
            if (track.have_video || !read_video(clip, child, track)) return false;
            track.have_video = true;
        }
        return true;
    });
    return well_formed;
}

// Whether FFmpeg makes a video stream of the entry: TrackType 1 and a
// CodecID that says video (its first letter V). An entry of another type,
// without a type or a CodecID, or whose CodecID contradicts its type is
// no stream at all, or no video one.
bool is_video_stream(const Track& track) {
    return track.have_type && track.type == kVideoTrackType && track.codec != Codec::missing &&
           track.codec_kind == 'V';
}

AlphaCodec alpha_of(const Track& track) {
    if (track.alpha_mode != kAlphaInBlockAdditions) return AlphaCodec::none;
    if (track.codec == Codec::vp8) return AlphaCodec::vp8;
    if (track.codec == Codec::vp9) return AlphaCodec::vp9;
    return AlphaCodec::none;
}

VideoCodec video_codec_of(Codec codec) {
    switch (codec) {
        case Codec::avc: return VideoCodec::h264;
        case Codec::hevc: return VideoCodec::hevc;
        case Codec::av1: return VideoCodec::av1;
        case Codec::vp9: return VideoCodec::vp9;
        default: return VideoCodec::other;
    }
}

// What the Tracks tell, and what the first video track's stream and
// container say, for its first frame to be read where they leave it
// unknown.
struct TracksFacts {
    MatroskaFacts facts;
    std::uint64_t track_number = 0;
    CodecConfiguration configuration;
    Colour container;
    Brightness container_brightness;
};

// What the video track says: its CodecPrivate read as the codec's
// configuration record, as far as the window holds it (VP9's holds no
// colour), and its Colour element.
void describe_video_track(ClipBytes& clip, const Track& track, TracksFacts* tracks) {
    ByteSpan record;
    if (track.have_codec_private && track.codec != Codec::vp9) {
        std::size_t got = 0;
        const std::uint64_t size = track.codec_private.end - track.codec_private.data;
        const unsigned char* bytes = clip.view(
            track.codec_private.data,
            static_cast<std::size_t>(std::min<std::uint64_t>(size, ClipBytes::kWindowBytes)), &got);
        if (bytes != nullptr) record = {bytes, got};
    }
    tracks->configuration = read_codec_configuration(video_codec_of(track.codec), record);
    tracks->facts.alpha = alpha_of(track);
    tracks->container = track.colour;
    tracks->container_brightness = track.brightness;
    tracks->track_number = track.number;
}

// The Tracks element, read whole: of the video streams FFmpeg makes of its
// entries, the first flagged default (FlagDefault, 1 where absent), else
// the first, decides. Every TrackEntry is read, so a damaged one after it
// still says nothing, and any other video track is seen.
TracksFacts read_tracks(ClipBytes& clip, const Element& tracks) {
    int video_tracks = 0;
    int chosen_stream = 0;
    bool default_seen = false;
    Track chosen;  // the first, until one flagged default shows
    const bool well_formed = for_each_child(clip, tracks, [&](const Element& child) {
        if (child.id != kTrackEntryId) return true;
        Track track;
        if (!read_track(clip, child, track)) return false;
        if (!is_video_stream(track)) return true;
        if (video_tracks == 0 || (!default_seen && track.flag_default != 0)) {
            chosen = track;
            chosen_stream = video_tracks;
            default_seen = track.flag_default != 0;
        }
        ++video_tracks;
        return true;
    });
    if (!well_formed) return {};
    TracksFacts facts;
    if (video_tracks > 0) describe_video_track(clip, chosen, &facts);
    facts.facts.several_video_tracks = video_tracks > 1;
    facts.facts.video_stream = chosen_stream;
    return facts;
}

// Where the SeekHead says the Tracks are, from the Segment's data, or
// kNowhere. A SeekHead that is damaged, or names the Tracks twice, tells
// nothing.
std::uint64_t tracks_position(ClipBytes& clip, const Element& seek_head) {
    std::uint64_t found = kNowhere;
    const bool well_formed = for_each_child(clip, seek_head, [&](const Element& seek) {
        if (seek.id != kSeekId) return true;
        bool have_id = false;
        bool names_tracks = false;
        bool have_position = false;
        std::uint64_t position = 0;
        const bool seek_well_formed = for_each_child(clip, seek, [&](const Element& field) {
            if (field.id == kSeekIdId) {
                if (have_id) return false;
                have_id = true;
                const std::uint64_t size = field.end - field.data;
                const unsigned char* id =
                    size == sizeof kTracksIdBytes ? clip.exactly(field.data, sizeof kTracksIdBytes) : nullptr;
                names_tracks = id != nullptr && std::memcmp(id, kTracksIdBytes, sizeof kTracksIdBytes) == 0;
            } else if (field.id == kSeekPositionId) {
                if (have_position || !read_unsigned(clip, field, &position)) return false;
                have_position = true;
            }
            return true;
        });
        if (!seek_well_formed) return false;
        if (!names_tracks || !have_position) return true;
        if (found != kNowhere) return false;
        found = position;
        return true;
    });
    return well_formed ? found : kNowhere;
}

// The Segment's top-level elements in order, up to the Tracks. The walk
// stops at the first Cluster (the pictures begin there, and Clusters are
// many) and at an element of unknown size (nothing after it can be found
// by its size); the SeekHead's word then says where the Tracks are.
// `*resume`: where a walk on to the first Cluster goes on from (the
// Cluster itself where the walk met it), or kNowhere.
TracksFacts read_segment(ClipBytes& clip, const Element& segment, std::uint64_t* resume) {
    std::uint64_t tracks_at = kNowhere;
    *resume = kNowhere;
    for (std::uint64_t at = segment.data; at < segment.end;) {
        Element child;
        if (!read_element(clip, at, segment.end, &child)) break;
        if (child.id == kClusterId) *resume = at;
        if (child.unknown || child.id == kClusterId) break;
        if (child.id == kTracksId) {
            *resume = child.end;
            return read_tracks(clip, child);
        }
        if (child.id == kSeekHeadId && tracks_at == kNowhere) {
            const std::uint64_t position = tracks_position(clip, child);
            if (position < segment.end - segment.data) tracks_at = segment.data + position;
        }
        at = child.end;
    }
    Element tracks;
    if (tracks_at == kNowhere || !read_element(clip, tracks_at, segment.end, &tracks) || tracks.unknown ||
        tracks.id != kTracksId)
        return {};
    return read_tracks(clip, tracks);
}

}  // namespace

MatroskaFacts read_matroska_header(ClipBytes& clip) noexcept {
    Element header;
    if (!read_element(clip, 0, clip.size(), &header) || header.unknown || header.id != kEbmlHeaderId ||
        !is_matroska(clip, header))
        return {};
    // The Segment follows the EBML header at once. Its size may be unknown
    // (streamed WebM, browser recordings among them) or larger than the
    // file (a recording still being written): it reaches the file's end.
    MatroskaFacts facts;
    facts.is_matroska = true;
    Element segment;
    if (!read_element(clip, header.end, kNoLimit, &segment) || segment.id != kSegmentId) return facts;
    if (segment.end > clip.size()) segment.end = clip.size();
    if (segment.data > segment.end) return facts;
    std::uint64_t resume = kNowhere;
    TracksFacts tracks = read_segment(clip, segment, &resume);
    facts.alpha = tracks.facts.alpha;
    facts.several_video_tracks = tracks.facts.several_video_tracks;
    facts.video_stream = tracks.facts.video_stream;
    // Where the CodecPrivate leaves what the first frame carries unknown,
    // that frame says it: its track's first block.
    Element frame;
    if (tracks.track_number != 0 && resume != kNowhere &&
        first_frame_needed(tracks.configuration, tracks.container) &&
        find_first_frame(clip, segment, resume, tracks.track_number, &frame))
        read_first_frame(clip, frame.data, frame.end - frame.data, &tracks.configuration);
    facts.colour = frame_colour(tracks.container, stream_colour(tracks.configuration));
    facts.brightness = frame_brightness(tracks.container_brightness, stream_brightness(tracks.configuration));
    return facts;
}

}  // namespace ffmpeg_import
