#include "importer/clip/containers/mp4_tracks.h"

namespace ffmpeg_import {
namespace {

using namespace mp4;

constexpr std::uint32_t kTkhd = fourcc("tkhd");
constexpr std::uint32_t kTref = fourcc("tref");
constexpr std::uint32_t kChap = fourcc("chap");
constexpr std::uint32_t kMdia = fourcc("mdia");
constexpr std::uint32_t kHdlr = fourcc("hdlr");
constexpr std::uint32_t kMinf = fourcc("minf");
constexpr std::uint32_t kStbl = fourcc("stbl");
constexpr std::uint32_t kStsd = fourcc("stsd");
constexpr std::uint32_t kVide = fourcc("vide");
constexpr std::uint32_t kSoun = fourcc("soun");

// tkhd: version and flags, then the creation and modification times (32 or
// 64 bits, by the version), then track_ID.
constexpr std::size_t kTkhdIdAt = 12;
constexpr std::size_t kTkhdLongIdAt = 20;
constexpr std::uint32_t kTrackEnabled = 1;
// hdlr: version and flags, pre_defined (QuickTime's component type),
// handler_type.
constexpr std::size_t kHdlrBytes = 12;
// stsd: version and flags, entry_count.
constexpr std::size_t kStsdBytes = 8;
constexpr std::size_t kChapterIdBytes = 4;

// The video sample entries of ISO/IEC 14496-12/-15 and of the QuickTime
// codecs in common use, each one FFmpeg's MOV reader takes for video and
// not for audio: AVC, HEVC and Dolby Vision over them, AV1, VP8/VP9,
// MPEG-4 Part 2, H.263, MPEG-2, VC-1, (Motion) JPEG, JPEG 2000, PNG, TIFF,
// GIF, ProRes, DNxHD/HR, DV, CineForm, uncompressed 4:2:2, and
// QuickTime's own older codecs.
constexpr std::uint32_t kVideoEntries[] = {
    fourcc("avc1"), fourcc("avc2"), fourcc("avc3"), fourcc("avc4"), fourcc("hvc1"), fourcc("hev1"),
    fourcc("dvh1"), fourcc("dvhe"), fourcc("dva1"), fourcc("dvav"), fourcc("av01"), fourcc("vp08"),
    fourcc("vp09"), fourcc("mp4v"), fourcc("s263"), fourcc("h263"), fourcc("m2v1"), fourcc("mp2v"),
    fourcc("vc-1"), fourcc("jpeg"), fourcc("mjpa"), fourcc("mjpb"), fourcc("mjp2"), fourcc("png "),
    fourcc("tiff"), fourcc("gif "), fourcc("apch"), fourcc("apcn"), fourcc("apcs"), fourcc("apco"),
    fourcc("ap4h"), fourcc("ap4x"), fourcc("AVdn"), fourcc("AVdh"), fourcc("dvc "), fourcc("dvcp"),
    fourcc("dvpp"), fourcc("dv5n"), fourcc("dv5p"), fourcc("CFHD"), fourcc("2vuy"), fourcc("yuv2"),
    fourcc("v210"), fourcc("rle "), fourcc("smc "), fourcc("rpza"), fourcc("cvid"), fourcc("SVQ1"),
    fourcc("SVQ3"), fourcc("8BPS"),
};

// tkhd: the enabled flag and track_ID.
Walk read_tkhd(ClipBytes& clip, const Box& tkhd, TrakFacts* facts) {
    if (tkhd.end - tkhd.data < kTkhdIdAt + 4) return Walk::broken;
    const unsigned char* version = clip.exactly(tkhd.data, 4);
    if (version == nullptr) return Walk::broken;
    const bool enabled = (be32(version) & kTrackEnabled) != 0;
    const std::size_t id_at = version[0] == 1 ? kTkhdLongIdAt : kTkhdIdAt;
    if (tkhd.end - tkhd.data < id_at + 4) return Walk::broken;
    const unsigned char* id = clip.exactly(tkhd.data + id_at, 4);
    if (id == nullptr) return Walk::broken;
    facts->enabled = enabled;
    facts->id = be32(id);
    return Walk::on;
}

// The handler_type of the mdia's first hdlr: on with 0 where it has none.
Walk read_handler(ClipBytes& clip, const Box& mdia, std::uint32_t* handler) {
    Box hdlr;
    const Walk found = find_child(clip, mdia, kHdlr, &hdlr);
    if (found == Walk::broken) return found;
    if (found != Walk::done) return Walk::on;
    if (hdlr.end - hdlr.data < kHdlrBytes) return Walk::broken;
    const unsigned char* fields = clip.exactly(hdlr.data, kHdlrBytes);
    if (fields == nullptr) return Walk::broken;
    *handler = be32(fields + 8);
    return Walk::on;
}

// The type of the track's first sample entry: on with 0 where it has none.
Walk read_first_entry_type(ClipBytes& clip, const Box& mdia, std::uint32_t* type) {
    Box minf;
    Box stbl;
    Box stsd;
    if (const Walk walk = find_child(clip, mdia, kMinf, &minf); walk != Walk::done) return walk;
    if (const Walk walk = find_child(clip, minf, kStbl, &stbl); walk != Walk::done) return walk;
    if (const Walk walk = find_child(clip, stbl, kStsd, &stsd); walk != Walk::done) return walk;
    if (stsd.end - stsd.data < kStsdBytes) return Walk::broken;
    const unsigned char* fields = clip.exactly(stsd.data, kStsdBytes);
    if (fields == nullptr) return Walk::broken;
    if (be32(fields + 4) == 0) return Walk::on;
    Box entry;
    if (!read_box(clip, stsd.data + kStsdBytes, stsd.end, &entry)) return Walk::broken;
    *type = entry.type;
    return Walk::on;
}

}  // namespace

bool is_video_sample_entry(std::uint32_t type) noexcept {
    for (const std::uint32_t video : kVideoEntries)
        if (type == video) return true;
    return false;
}

Walk read_trak(ClipBytes& clip, const Box& trak, TrakFacts* facts) noexcept {
    bool seen_tkhd = false;
    bool has_mdia = false;
    Box mdia;
    const Walk walk = for_each_child(clip, trak, [&](const Box& child) {
        if (child.type == kTkhd) {
            // FFmpeg refuses a file whose trak has two.
            if (seen_tkhd) return Walk::broken;
            seen_tkhd = true;
            return read_tkhd(clip, child, facts);
        }
        if (child.type == kTref) {
            // Each chap box read replaces the list before it.
            return for_each_child(clip, child, [&](const Box& reference) {
                if (reference.type == kChap) {
                    facts->has_chapters = true;
                    facts->chapters = reference;
                }
                return Walk::on;
            });
        }
        if (child.type == kMdia && !has_mdia) {
            has_mdia = true;
            mdia = child;
        }
        return Walk::on;
    });
    if (walk == Walk::broken) return walk;
    if (!has_mdia) return Walk::done;
    std::uint32_t handler = 0;
    if (read_handler(clip, mdia, &handler) == Walk::broken) return Walk::broken;
    if (handler == kVide) {
        facts->video = true;
    } else if (handler != kSoun) {
        std::uint32_t entry = 0;
        if (read_first_entry_type(clip, mdia, &entry) == Walk::broken) return Walk::broken;
        facts->video = is_video_sample_entry(entry);
    }
    if (facts->video) facts->mdia = mdia;
    return Walk::done;
}

int VideoTracks::add(const TrakFacts& trak) noexcept {
    if (count_ < kMaxKept) kept_[count_] = {trak.id, trak.enabled, trak.mdia};
    else enabled_past_kept_ = enabled_past_kept_ || trak.enabled;
    return count_++;
}

void VideoTracks::set_chapters(const Box& chapters) noexcept {
    has_chapters_ = true;
    chapters_ = chapters;
}

VideoTracks::Choice VideoTracks::choose(ClipBytes& clip) const noexcept {
    const int kept = count_ < kMaxKept ? count_ : kMaxKept;
    // FFmpeg makes an attached picture of the first stream each chapter
    // reference names, where that stream is video.
    bool chapter[kMaxKept] = {};
    if (has_chapters_) {
        const std::uint64_t bytes = chapters_.end - chapters_.data;
        if (bytes > kMaxChapterBytes) return {};
        const std::size_t ids = static_cast<std::size_t>(bytes / kChapterIdBytes);
        const unsigned char* list = ids == 0 ? nullptr : clip.exactly(chapters_.data, ids * kChapterIdBytes);
        if (ids > 0 && list == nullptr) return {};
        for (std::size_t i = 0; i < ids; ++i) {
            const std::uint32_t id = be32(list + i * kChapterIdBytes);
            for (int track = 0; track < kept; ++track) {
                if (kept_[track].id != id) continue;
                chapter[track] = true;
                break;
            }
        }
    }
    int first = -1;
    int first_enabled = -1;
    int streams = 0;
    for (int track = 0; track < kept; ++track) {
        if (chapter[track]) continue;
        ++streams;
        if (first < 0) first = track;
        if (first_enabled < 0 && kept_[track].enabled) first_enabled = track;
    }
    // The track shown may lie past those kept: an enabled one, or the
    // first where every kept one is a chapter image.
    if (first_enabled < 0 && (enabled_past_kept_ || (first < 0 && count_ > kept))) return {};
    const int chosen = first_enabled >= 0 ? first_enabled : first;
    if (chosen < 0) return {};
    Choice choice;
    choice.known = true;
    choice.index = chosen;
    for (int track = 0; track < chosen; ++track) choice.stream += chapter[track] ? 0 : 1;
    // Those past the kept ones are taken for streams: at worst the command
    // names a track that is the only one.
    choice.several = streams + (count_ - kept) > 1;
    return choice;
}

}  // namespace ffmpeg_import
