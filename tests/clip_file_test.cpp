// Reading a clip's first bytes: a regular file up to the buffer, and
// nothing at all from what is not one. A FIFO or a named pipe whose writer
// waits for FFmpeg must not even be opened: the open would release (or
// take the one connection of) a writer meant for FFmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "importer/clip_file.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#endif

namespace {

using ffmpeg_import::process::read_clip_start;

TEST(ClipFile, ReadsTheFirstBytesOfARegularFileAndNothingElse) {
    std::string contents;
    for (int i = 0; i < 5000; ++i) contents += static_cast<char>(i * 7);
    const std::string clip = test_support::temp_path("clip") + ".webm";
    test_support::write_file(clip, contents);
    unsigned char buffer[4096];
    ASSERT_EQ(read_clip_start(clip.c_str(), buffer, sizeof buffer), sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sizeof buffer), contents.substr(0, sizeof buffer));
    unsigned char roomy[8192];
    ASSERT_EQ(read_clip_start(clip.c_str(), roomy, sizeof roomy), contents.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(roomy), contents.size()), contents);

    const std::string empty = test_support::temp_path("empty") + ".gif";
    test_support::write_file(empty, "");
    EXPECT_EQ(read_clip_start(empty.c_str(), buffer, sizeof buffer), 0u);
    EXPECT_EQ(read_clip_start((clip + ".missing").c_str(), buffer, sizeof buffer), 0u);
    EXPECT_EQ(read_clip_start(test_support::temp_dir().c_str(), buffer, sizeof buffer), 0u);
#ifdef _WIN32
    EXPECT_EQ(read_clip_start("NUL", buffer, sizeof buffer), 0u);
#else
    EXPECT_EQ(read_clip_start("/dev/zero", buffer, sizeof buffer), 0u);
#endif
}

#ifdef _WIN32

// A named pipe's server waiting for its one client: the read must leave
// the connection to the one it is meant for.
TEST(ClipFile, NeverConnectsToANamedPipe) {
    const std::string name = "\\\\.\\pipe\\ffmpeg_import_clip_" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1,
                                     4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    OVERLAPPED connect{};
    connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_FALSE(ConnectNamedPipe(server, &connect));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    unsigned char buffer[64];
    for (const std::string& path : {name, std::string("\\\\?\\pipe\\ffmpeg_import_clip_") +
                                               std::to_string(GetCurrentProcessId())})
        EXPECT_EQ(read_clip_start(path.c_str(), buffer, sizeof buffer), 0u) << path;
    EXPECT_EQ(WaitForSingleObject(connect.hEvent, 200), static_cast<DWORD>(WAIT_TIMEOUT))
        << "a client connected to the pipe";
    CancelIoEx(server, &connect);
    DWORD ignored = 0;
    GetOverlappedResult(server, &connect, &ignored, TRUE);
    CloseHandle(connect.hEvent);
    CloseHandle(server);
}

#else

// A writer blocked opening a FIFO until a reader comes: the read must not
// be that reader.
TEST(ClipFile, NeverOpensAFifo) {
    const std::string fifo = test_support::temp_path("fifo") + ".mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writer_opened{false};
    std::atomic<pid_t> writer_id{0};
    std::thread writer([&] {
        writer_id = gettid();
        const int fd = open(fifo.c_str(), O_WRONLY);  // blocks until a reader opens
        writer_opened = true;
        if (fd >= 0) close(fd);
    });
    // Until the writer waits inside its open (openat, 257 on x86-64):
    // before that, a reader that came and went would go unnoticed.
    for (int i = 0; i < 500; ++i) {
        const std::string call =
            writer_id != 0 ? test_support::read_file("/proc/self/task/" + std::to_string(writer_id) + "/syscall") : "";
        if (call.rfind("257 ", 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    unsigned char buffer[64];
    EXPECT_EQ(read_clip_start(fifo.c_str(), buffer, sizeof buffer), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(writer_opened) << "the FIFO was opened for reading";
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets a waiting writer go
    writer.join();
    if (release >= 0) close(release);
}

#endif

}  // namespace
