// The boundary as a host sees it: the built library loaded by path, its
// exports found by name, the records read as bytes at their offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "abi/plugin_abi.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/loaded_plugin.h"

namespace {

using test_support::LoadedPlugin;

template <typename T>
T read_at(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

int log_calls = 0;
void count_log(const char*, const char*) { ++log_calls; }

TEST(LoadedLibrary, ExportsBehaveAsAHostExpects) {
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded());
    auto get_info = plugin.find<FovraPluginGetInfoFn>("FovraPluginGetInfo");
    auto get_table = plugin.find<FovraPluginGetTableFn>("FovraPluginGetTable");
    auto init = plugin.find<FovraPluginInitFn>("FovraPluginInit");
    auto last_error = plugin.find<FovraPluginLastErrorFn>("FovraPluginLastError");
    auto shutdown = plugin.find<FovraPluginShutdownFn>("FovraPluginShutdown");
    ASSERT_TRUE(get_info && get_table && init && last_error && shutdown);

    // Before any other call: an empty text, not null.
    ASSERT_NE(last_error(), nullptr);
    EXPECT_STREQ(last_error(), "");

    const PluginInfo* info = get_info();
    EXPECT_EQ(info, get_info());
    EXPECT_EQ(read_at<uint32_t>(info, 0), 40u);
    EXPECT_EQ(read_at<uint32_t>(info, 4), 5u);
    EXPECT_EQ(read_at<uint32_t>(info, 8), 6u);
    EXPECT_EQ(read_at<uint32_t>(info, 12), 0u);
    EXPECT_STREQ(read_at<const char*>(info, 16), "zul.ffmpeg_import");
    EXPECT_STREQ(read_at<const char*>(info, 24), "Video (ffmpeg)");
    EXPECT_STREQ(read_at<const char*>(info, 32), "1.0");

    // Shutdown without Init is harmless; Init refuses a short record.
    shutdown();
    HostApi api{};
    api.size = 39;
    EXPECT_EQ(init(&api), 2);
    EXPECT_STREQ(last_error(), "bad host api");
    api.size = 40;
    EXPECT_EQ(init(&api), 0);
    EXPECT_STREQ(last_error(), "bad host api");  // a success never clears it

    const ImporterTable* table = get_table(info->kind);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(read_at<uint32_t>(table, 0), 56u);
    shutdown();
}

TEST(EntryPoints, InitRefusesBadRecordsAndKeepsThePreviousHost) {
    // Refusals leave the host in force: Begin still logs through it.
    HostApi good{};
    good.size = 40;
    good.log = count_log;
    ASSERT_EQ(FovraPluginInit(&good), 0);

    HostApi short_record{};
    short_record.size = 39;
    HostApi zero_record{};
    const HostApi* const refused[] = {nullptr, &short_record, &zero_record};
    for (const HostApi* bad : refused) {
        EXPECT_EQ(FovraPluginInit(bad), 2);
        EXPECT_STREQ(FovraPluginLastError(), "bad host api");
    }

    // A larger record is accepted and replaces the previous one.
    struct BiggerHostApi {
        HostApi base;
        char more[64];
    } bigger{};
    bigger.base.size = sizeof bigger;
    EXPECT_EQ(FovraPluginInit(&bigger.base), 0);
    EXPECT_EQ(FovraPluginInit(&good), 0);

    log_calls = 0;
    test_support::Settings settings(test_support::fake_decoder_path());
    const ImporterTable* table = FovraPluginGetTable(KIND_VIDEO_IMPORT);
    Session* session = nullptr;
    ASSERT_EQ(table->Begin(test_support::scenario("frames 0\n").c_str(), 8, 8, 0.0f, settings.values, 2, &session), 0);
    table->End(session);
    EXPECT_EQ(log_calls, 1);
    FovraPluginShutdown();
}

TEST(ImporterTable, DescribesTheImporter) {
    const ImporterTable* table = FovraPluginGetTable(6);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, FovraPluginGetTable(6));
    EXPECT_EQ(table->size, 56u);

    const char* before = FovraPluginLastError();
    for (int32_t kind : {5, 7, 0, -1}) EXPECT_EQ(FovraPluginGetTable(kind), nullptr) << kind;
    EXPECT_EQ(FovraPluginLastError(), before);

    // Slot order: the six operations at bytes 8..48.
    EXPECT_EQ(read_at<FovraGetExtensionsFn>(table, 8), table->GetExtensions);
    EXPECT_EQ(read_at<FovraBeginFn>(table, 32), table->Begin);
    EXPECT_EQ(read_at<FovraEndFn>(table, 48), table->End);
    EXPECT_STREQ(table->GetExtensions(), "mp4;mkv;mov;avi;webm;gif");

    ASSERT_EQ(table->GetParamCount(), 2);
    const ParamDesc* params = table->GetParams();
    struct Expected {
        const char* key;
        const char* label;
        uint32_t kind;
        double min, max, default_number;
        const char* default_text;
    };
    const Expected expected[2] = {{"start", "Start (seconds)", 1, 0.0, 86400.0, 0.0, nullptr},
                                  {"host.ffmpeg", "ffmpeg path", 5, 0.0, 0.0, 0.0, "ffmpeg"}};
    for (int i = 0; i < 2; ++i) {
        const unsigned char* record = reinterpret_cast<const unsigned char*>(params) + 64 * i;
        EXPECT_STREQ(read_at<const char*>(record, 0), expected[i].key);
        EXPECT_STREQ(read_at<const char*>(record, 8), expected[i].label);
        EXPECT_EQ(read_at<uint32_t>(record, 16), expected[i].kind);
        EXPECT_EQ(read_at<uint32_t>(record, 20), 0u);
        EXPECT_EQ(read_at<double>(record, 24), expected[i].min);
        EXPECT_EQ(read_at<double>(record, 32), expected[i].max);
        EXPECT_EQ(read_at<double>(record, 40), expected[i].default_number);
        EXPECT_EQ(read_at<uint64_t>(record, 48), 0u);
        const char* text = read_at<const char*>(record, 56);
        if (expected[i].default_text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            EXPECT_STREQ(text, expected[i].default_text);
        }
    }
}

}  // namespace
