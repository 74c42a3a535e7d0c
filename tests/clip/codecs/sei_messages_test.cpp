// The SEI messages FFmpeg's H.264 and HEVC decoders attach to a frame:
// mastering display, content light level and the alternative transfer
// characteristics, among other messages, each replacing what an earlier
// one said, and read as FFmpeg reads them: a message cut, or one of these
// too short for its fields, ends the unit's messages; a mastering display
// whose luminances FFmpeg finds out of range says it has no peak.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "importer/clip/codecs/hevc_parameters.h"
#include "importer/clip/codecs/sei_messages.h"
#include "tests/clip/codecs/codec_records.h"

namespace {

using ffmpeg_import::ByteSpan;
using ffmpeg_import::SeiWord;
using test_support::alternative_transfer;
using test_support::be;
using test_support::Bytes;
using test_support::joined;
using test_support::light_level;
using test_support::mastering;
using test_support::sei_nal;
using test_support::sei_rbsp;

ByteSpan span(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

// What was said: "-" for a field no message said.
std::string describe(const SeiWord& w) {
    auto field = [](bool said, std::uint32_t value) { return said ? std::to_string(value) : std::string("-"); };
    return "MaxCLL " + field(w.brightness.light_said, w.brightness.max_content_light) + ", mastering " +
           field(w.brightness.mastering_said, w.brightness.mastering_peak) + ", transfer " +
           field(w.transfer_said, w.preferred_transfer);
}

SeiWord read(const Bytes& rbsp) {
    SeiWord word;
    ffmpeg_import::read_sei_messages(span(rbsp), &word);
    return word;
}

TEST(SeiMessages, WhatEachMessageSaysInTheOrderGiven) {
    const Bytes user_data(600, 0x41);
    // A display of 4000 cd/m2 whose minimum is `minimum` ten-thousandths.
    auto display = [](std::uint32_t peak, std::uint32_t minimum) {
        Bytes payload = mastering(peak);
        const Bytes low = be(minimum, 4);
        std::copy(low.begin(), low.end(), payload.end() - 4);
        return payload;
    };
    struct Case {
        const char* name;
        Bytes rbsp;
        const char* said;
    };
    const Case cases[] = {
        {"light level and mastering display", sei_rbsp({{144, light_level(4000)}, {137, mastering(40000000)}}),
         "MaxCLL 4000, mastering 4000, transfer -"},
        {"HLG preferred", sei_rbsp({{147, alternative_transfer(18)}}), "MaxCLL -, mastering -, transfer 18"},
        {"after a long user data message (type 5, size over 255)",
         sei_rbsp({{5, user_data}, {137, mastering(10000000)}, {144, light_level(1200)}, {147, {16}}}),
         "MaxCLL 1200, mastering 1000, transfer 16"},
        {"a type past 255 first", sei_rbsp({{300, Bytes(4, 1)}, {144, light_level(700)}}),
         "MaxCLL 700, mastering -, transfer -"},
        {"a later message replaces an earlier one",
         sei_rbsp({{144, light_level(500)}, {147, {18}}, {144, light_level(900)}, {147, {14}}}),
         "MaxCLL 900, mastering -, transfer 14"},
        {"MaxCLL 0 is said", sei_rbsp({{144, light_level(0)}}), "MaxCLL 0, mastering -, transfer -"},
        {"a peak of 1000.5 cd/m2, rounded up", sei_rbsp({{137, mastering(10005000)}}),
         "MaxCLL -, mastering 1001, transfer -"},
        {"a peak under 5 cd/m2: a display without luminance", sei_rbsp({{137, mastering(0x00000300)}}),
         "MaxCLL -, mastering 0, transfer -"},
        {"a peak over 10000 cd/m2", sei_rbsp({{137, mastering(100000001)}}), "MaxCLL -, mastering 0, transfer -"},
        {"a minimum over 5 cd/m2", sei_rbsp({{137, display(40000000, 50001)}}), "MaxCLL -, mastering 0, transfer -"},
        {"a minimum of 5 cd/m2", sei_rbsp({{137, display(40000000, 50000)}}), "MaxCLL -, mastering 4000, transfer -"},
        {"a mastering display too short ends the messages",
         sei_rbsp({{144, light_level(300)}, {137, Bytes(20, 1)}, {147, {18}}}), "MaxCLL 300, mastering -, transfer -"},
        {"a light level too short", sei_rbsp({{144, Bytes(3, 1)}, {147, {18}}}), "MaxCLL -, mastering -, transfer -"},
        {"a transfer of no bytes", sei_rbsp({{147, {}}, {144, light_level(300)}}), "MaxCLL -, mastering -, transfer -"},
        {"longer payloads than the fields", sei_rbsp({{144, joined({light_level(800), Bytes(5, 9)})}, {147, {18, 1}}}),
         "MaxCLL 800, mastering -, transfer 18"},
        {"a payload past the unit's end says nothing", Bytes{147, 1, 18, 144, 30, 0x02, 0x58, 0x01, 0x90},
         "MaxCLL -, mastering -, transfer 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(read(test_support::escaped(c.rbsp))), c.said);
    }
}

// Cut anywhere, each message says all it says or nothing.
TEST(SeiMessages, CutAnywhereAMessageSaysAllOrNothing) {
    const Bytes rbsp =
        test_support::escaped(sei_rbsp({{137, mastering(40000000)}, {147, {18}}, {144, light_level(4000)}}));
    for (std::size_t length = 0; length <= rbsp.size(); ++length) {
        SCOPED_TRACE(length);
        const SeiWord word = read(Bytes(rbsp.begin(), rbsp.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_TRUE(!word.brightness.mastering_said || word.brightness.mastering_peak == 4000);
        EXPECT_TRUE(!word.brightness.light_said || word.brightness.max_content_light == 4000);
        EXPECT_TRUE(!word.transfer_said || word.preferred_transfer == 18);
        // In order: a later message only after every earlier one.
        EXPECT_TRUE(!word.transfer_said || word.brightness.mastering_said);
        EXPECT_TRUE(!word.brightness.light_said || word.transfer_said);
    }
}

// FFmpeg tags the frames with any preferred transfer it has a name for,
// 0 to 18, but 2 (unspecified).
TEST(SeiMessages, WhichPreferredTransfersReplaceTheVuis) {
    for (int transfer : {0, 1, 2, 3, 14, 16, 18, 19, 255}) {
        const SeiWord word = read(sei_rbsp({{147, alternative_transfer(transfer)}}));
        EXPECT_EQ(word.replaces_transfer(), transfer <= 18 && transfer != 2) << transfer;
    }
    EXPECT_FALSE(SeiWord{}.replaces_transfer());
}

// HEVC: prefix SEI units only; FFmpeg reads none of these messages in a
// suffix SEI.
TEST(SeiMessages, HevcPrefixUnitsOnly) {
    const auto messages = {std::pair<int, Bytes>{144, light_level(2000)}, std::pair<int, Bytes>{147, {18}}};
    SeiWord prefix;
    ffmpeg_import::read_hevc_sei(span(sei_nal(messages, 39)), &prefix);
    EXPECT_EQ(describe(prefix), "MaxCLL 2000, mastering -, transfer 18");
    SeiWord suffix;
    ffmpeg_import::read_hevc_sei(span(sei_nal(messages, 40)), &suffix);
    EXPECT_EQ(describe(suffix), "MaxCLL -, mastering -, transfer -");
}

}  // namespace
