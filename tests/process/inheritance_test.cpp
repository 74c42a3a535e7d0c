// What a decoder inherits: only its own pipe end and the standard handles
// it is given. A session started while another session's write end is open
// must not keep that end alive, and the host's own standard handles (null,
// closed, not inheritable) must never make Begin fail or leak.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "abi/plugin_abi.h"
#include "importer/process/process.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using namespace ffmpeg_import;
using test_support::Frame;
using test_support::Settings;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

Session* begin_fake(const std::string& script, int width = 8, int height = 4) {
    return test_support::begin_scenario(script, width, height);
}

TEST(Inheritance, AnotherSessionsChildDoesNotHoldOurWriteEnd) {
    // A pipe exactly as a session has it between creating it and starting
    // its child; meanwhile another session starts a long-lived decoder.
    process::Pipe ours;
    ASSERT_TRUE(process::create_pipe(&ours));
    Session* other = begin_fake("hang\n");
    ASSERT_NE(other, nullptr);
    process::close_pipe_end(ours.write_end);

    // Our writer is gone, so the read must end now, not when the other
    // decoder exits.
    const auto start = std::chrono::steady_clock::now();
    auto reader = std::async(std::launch::async, [&] {
        char byte;
        process::ReadResult got = process::read_pipe(ours.read_end, nullptr, &byte, 1);
        return std::make_pair(got, std::chrono::steady_clock::now() - start);
    });
    if (reader.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        importer().End(other);  // the failing case: release the reader
        other = nullptr;
    }
    auto [got, took] = reader.get();
    EXPECT_EQ(got.outcome, process::ReadOutcome::ended);
    EXPECT_LT(std::chrono::duration<double>(took).count(), 1.0)
        << "the other session's decoder inherited our write end";
    importer().End(other);
    process::close_pipe_end(ours.read_end);
}

// Begin with the host's standard handles replaced, then restored.
class HostStandardHandles : public testing::Test {
protected:
    void expect_sessions_work() {
        const long handles = test_support::open_handle_count();
        for (int round = 0; round < 3; ++round) {
            Session* session = begin_fake("frames 2\nseed 1\nstderr 100\n");
            ASSERT_NE(session, nullptr);
            Frame frame(8, 4);
            for (unsigned i = 0; i < 2; ++i) {
                ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
                EXPECT_TRUE(frame.holds_pattern(1, i));
            }
            EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), 4);
            importer().End(session);
        }
        EXPECT_EQ(test_support::open_handle_count(), handles);
    }
};

#ifdef _WIN32

TEST_F(HostStandardHandles, NullStandardHandles) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    expect_sessions_work();
    SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
    expect_sessions_work();
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_ERROR_HANDLE, error);
}

TEST_F(HostStandardHandles, NonInheritableStandardErrorStillReachesTheDecoder) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));  // not inheritable
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, write_end);
    expect_sessions_work();
    SetStdHandle(STD_ERROR_HANDLE, error);
    CloseHandle(write_end);
    // The decoders' diagnostics arrived on the host's standard error.
    char text[512];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(read_end, text, sizeof text, &got, nullptr));
    EXPECT_GT(got, 0u);
    EXPECT_EQ(text[0], 'e');
    CloseHandle(read_end);
}

#else

TEST_F(HostStandardHandles, ClosedStandardDescriptors) {
    // A daemon-like host with stdin and stdout closed: the pipe gets the
    // lowest free descriptors, which must not collide with the child's 0/1.
    int saved_input = dup(STDIN_FILENO);
    int saved_output = dup(STDOUT_FILENO);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    expect_sessions_work();
    dup2(saved_input, STDIN_FILENO);
    dup2(saved_output, STDOUT_FILENO);
    close(saved_input);
    close(saved_output);
}

#endif

}  // namespace
