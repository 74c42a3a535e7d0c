#include "importer/clip/containers/mp4_header.h"

#include <cstdint>

#include "importer/clip/codecs/first_frame.h"
#include "importer/clip/containers/mp4_boxes.h"
#include "importer/clip/containers/mp4_sample_entry.h"
#include "importer/clip/containers/mp4_tracks.h"
#include "importer/clip/frame_colour.h"

// The walk follows fixed paths: file > moov > trak, and in each trak its
// tkhd, tref > chap and mdia > hdlr (mp4_tracks.h); in a video track to be
// read, mdia > minf > stbl > stsd > sample entry > colr. No box is entered
// unless it is the next one on them, so the walk is never deeper than
// eight boxes, however deeply a file nests its own, and it has no
// recursion. Every box header read is
// a step of the clip's budget, and every box is jumped over by its size, so
// the work is bounded too.

namespace ffmpeg_import {
namespace {

using namespace mp4;

constexpr std::uint32_t kFtyp = fourcc("ftyp");
constexpr std::uint32_t kMoov = fourcc("moov");
constexpr std::uint32_t kMdat = fourcc("mdat");
constexpr std::uint32_t kWide = fourcc("wide");
constexpr std::uint32_t kFree = fourcc("free");
constexpr std::uint32_t kSkip = fourcc("skip");
constexpr std::uint32_t kPnot = fourcc("pnot");
constexpr std::uint32_t kTrak = fourcc("trak");
constexpr std::uint32_t kMinf = fourcc("minf");
constexpr std::uint32_t kStbl = fourcc("stbl");
constexpr std::uint32_t kStsd = fourcc("stsd");
constexpr std::uint32_t kStco = fourcc("stco");
constexpr std::uint32_t kCo64 = fourcc("co64");
constexpr std::uint32_t kStsz = fourcc("stsz");

// stsd: version and flags, entry_count.
constexpr std::size_t kStsdBytes = 8;
// A sample entry's reserved bytes and data_reference_index (8), then the
// VisualSampleEntry's fields (70), before its child boxes. QuickTime's image
// description has the same 78 bytes.
constexpr std::uint64_t kVisualSampleEntryBytes = 78;
// stco and co64: version and flags, entry_count, then the chunk offsets
// (u32 or u64); stsz: version and flags, sample_size (0 when each sample
// has its own), sample_count, then the sizes (u32).
constexpr std::size_t kTableHeaderBytes = 8;
constexpr std::size_t kStszHeaderBytes = 12;

// Where the track's first sample lies: the first chunk's offset, and the
// first sample's size. Empty when the tables do not say.
struct FirstSample {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The first chunk's offset from stco or co64, and the first sample's size
// from stsz, among the tables that follow the sample description
// (`tables`: the stbl's children after the stsd), mostly within the window
// the walk over the description left.
FirstSample read_first_sample(ClipBytes& clip, const Box& tables) {
    FirstSample first;
    bool have_offset = false;
    bool have_size = false;
    for_each_child(clip, tables, [&](const Box& table) {
        if ((table.type == kStco || table.type == kCo64) && !have_offset) {
            const std::size_t entry = table.type == kStco ? 4 : 8;
            if (table.end - table.data < kTableHeaderBytes + entry) return Walk::on;
            const unsigned char* bytes = clip.exactly(table.data, kTableHeaderBytes + entry);
            if (bytes == nullptr || be32(bytes + 4) == 0) return Walk::on;
            first.offset = entry == 4 ? be32(bytes + kTableHeaderBytes) : be64(bytes + kTableHeaderBytes);
            have_offset = true;
        } else if (table.type == kStsz && !have_size) {
            if (table.end - table.data < kStszHeaderBytes) return Walk::on;
            const unsigned char* bytes = clip.exactly(table.data, kStszHeaderBytes);
            if (bytes == nullptr || be32(bytes + 8) == 0) return Walk::on;
            first.size = be32(bytes + 4);
            if (first.size == 0 && table.end - table.data >= kStszHeaderBytes + 4) {
                const unsigned char* size = clip.exactly(table.data + kStszHeaderBytes, 4);
                first.size = size != nullptr ? be32(size) : 0;
            }
            have_size = first.size != 0;
        }
        return have_offset && have_size ? Walk::done : Walk::on;
    });
    return have_offset && have_size ? first : FirstSample{};
}

// What the first sample entry of the track whose media box is `mdia`
// says, and where its first sample lies: the tables beside the sample
// description lie within the window the walk just read. False when a box
// on the way is damaged, or the track has no sample description.
bool read_track(ClipBytes& clip, const Box& mdia, SampleEntryFacts* entry_facts, FirstSample* first) {
    Box minf;
    Box stbl;
    Box stsd;
    if (find_child(clip, mdia, kMinf, &minf) != Walk::done || find_child(clip, minf, kStbl, &stbl) != Walk::done ||
        find_child(clip, stbl, kStsd, &stsd) != Walk::done || stsd.end - stsd.data < kStsdBytes)
        return false;
    const unsigned char* fields = clip.exactly(stsd.data, kStsdBytes);
    if (fields == nullptr || be32(fields + 4) == 0) return false;
    Box entry;
    if (!read_box(clip, stsd.data + kStsdBytes, stsd.end, &entry) || entry.end - entry.data < kVisualSampleEntryBytes)
        return false;
    if (!read_sample_entry(clip, {entry.type, entry.data + kVisualSampleEntryBytes, entry.end}, entry_facts))
        return false;
    *first = read_first_sample(clip, {stbl.type, stsd.end, stbl.end});
    return true;
}

// One video track's sample entry and first sample, read while the walk's
// window holds them.
struct TrackRead {
    int index = -1;  // among the video traks; -1 for none
    bool read = false;
    SampleEntryFacts entry;
    FirstSample first;
};

// Every trak is looked at, as FFmpeg makes a stream of each (mp4_tracks.h);
// of the video tracks, the sample entries of the first and of the first
// enabled one are read on the way, one of which is nearly always the track
// shown. False when no video track shows before a box is damaged or the
// budget spent, or the choice among them cannot be made. A damaged trak
// after a video track leaves the choice among those before it, and counts
// as more video: the command then names the track whose entry was read.
bool read_video_tracks(ClipBytes& clip, const Box& moov, SampleEntryFacts* entry, FirstSample* first,
                       int* video_stream, bool* several_video_tracks) {
    VideoTracks tracks;
    TrackRead reads[2];  // the first video track, and the first enabled one after it
    bool seen_enabled = false;
    const Walk walk = for_each_child(clip, moov, [&](const Box& trak) {
        if (trak.type != kTrak) return Walk::on;
        clip.grant_read();
        TrakFacts facts;
        if (read_trak(clip, trak, &facts) == Walk::broken) return Walk::broken;
        if (facts.has_chapters) tracks.set_chapters(facts.chapters);
        if (!facts.video) return Walk::on;
        const int index = tracks.add(facts);
        const bool first_enabled = facts.enabled && !seen_enabled;
        seen_enabled = seen_enabled || facts.enabled;
        TrackRead* read = index == 0 ? &reads[0] : first_enabled ? &reads[1] : nullptr;
        if (read != nullptr) {
            read->index = index;
            read->read = read_track(clip, facts.mdia, &read->entry, &read->first);
        }
        return Walk::on;
    });
    if (tracks.count() == 0) return false;
    const VideoTracks::Choice choice = tracks.choose(clip);
    if (!choice.known) return false;
    const TrackRead* chosen = nullptr;
    for (const TrackRead& read : reads)
        if (read.index == choice.index) chosen = &read;
    if (chosen != nullptr) {
        if (chosen->read) {
            *entry = chosen->entry;
            *first = chosen->first;
        }
    } else if (!read_track(clip, tracks.trak(choice.index).mdia, entry, first)) {
        *entry = SampleEntryFacts{};
        *first = FirstSample{};
    }
    *video_stream = choice.stream;
    *several_video_tracks = choice.several || walk == Walk::broken;
    return true;
}

// MP4 files begin with ftyp, and so do QuickTime files written since. Older
// QuickTime files have none and begin with the movie or its media data, or
// with the wide, free or skip box kept as room for a 64-bit size, or with
// pnot, the reference to a preview.
bool begins_mp4(std::uint32_t type) {
    return type == kFtyp || type == kMoov || type == kMdat || type == kWide || type == kFree || type == kSkip ||
           type == kPnot;
}

}  // namespace

Mp4Facts read_mp4_header(ClipBytes& clip) noexcept {
    const Box file{0, 0, clip.size()};
    Box first_box;
    Box moov;
    if (!read_box(clip, 0, file.end, &first_box) || !begins_mp4(first_box.type) ||
        find_child(clip, file, kMoov, &moov) != Walk::done)
        return {};
    Mp4Facts facts;
    SampleEntryFacts entry;
    FirstSample first;
    if (!read_video_tracks(clip, moov, &entry, &first, &facts.video_stream, &facts.several_video_tracks)) return {};
    read_configuration(clip, &entry);
    // Where the record leaves what the first frame carries unknown, that
    // frame says it: one more bounded read, where stco and stsz put it.
    if (first.size != 0 && first_frame_needed(entry.configuration, entry.container)) {
        read_first_frame(clip, first.offset, first.size, &entry.configuration);
        facts.first_sample_read = true;
    }
    facts.colour = frame_colour(entry.container, stream_colour(entry.configuration));
    facts.brightness = frame_brightness(entry.brightness, stream_brightness(entry.configuration));
    return facts;
}

}  // namespace ffmpeg_import
