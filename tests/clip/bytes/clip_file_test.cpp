// Reading a clip's header: a regular file, at any offset, and nothing at
// all from what is not one. A FIFO or a named pipe whose writer waits for
// FFmpeg must not even be opened: the open would release (or take the one
// connection of) a writer meant for FFmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "importer/clip/bytes/clip_file.h"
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

using ffmpeg_import::ClipFile;

// What the clip file gives: the bytes at `offset` up to `capacity`, or
// nothing when it does not open.
std::string read_clip(const std::string& path, std::uint64_t offset = 0, std::size_t capacity = 4096) {
    ClipFile file(path.c_str());
    if (!file.is_open()) return "";
    std::string bytes(capacity, '\0');
    bytes.resize(file.read_at(offset, reinterpret_cast<unsigned char*>(bytes.data()), capacity));
    return bytes;
}

TEST(ClipFile, ReadsARegularFileAnywhereAndNothingElse) {
    std::string contents;
    for (int i = 0; i < 5000; ++i) contents += static_cast<char>(i * 7);
    const std::string clip = test_support::temp_path("clip") + ".webm";
    test_support::write_file(clip, contents);
    {
        ClipFile file(clip.c_str());
        ASSERT_TRUE(file.is_open());
        EXPECT_EQ(file.size(), contents.size());
    }
    EXPECT_EQ(read_clip(clip), contents.substr(0, 4096));
    EXPECT_EQ(read_clip(clip, 3000, 1000), contents.substr(3000, 1000));
    EXPECT_EQ(read_clip(clip, 4500, 1000), contents.substr(4500)) << "what there is before the end";
    EXPECT_EQ(read_clip(clip, 5000, 10), "");
    EXPECT_EQ(read_clip(clip, ~std::uint64_t{0} - 5, 10), "");

    const std::string empty = test_support::temp_path("empty") + ".gif";
    test_support::write_file(empty, "");
    EXPECT_TRUE(ClipFile(empty.c_str()).is_open());
    EXPECT_EQ(read_clip(empty), "");
    EXPECT_FALSE(ClipFile((clip + ".missing").c_str()).is_open());
    EXPECT_FALSE(ClipFile(test_support::temp_dir().c_str()).is_open());
#ifdef _WIN32
    EXPECT_FALSE(ClipFile("NUL").is_open());
#else
    EXPECT_FALSE(ClipFile("/dev/zero").is_open());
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
    const std::string pipe = "ffmpeg_import_clip_" + std::to_string(GetCurrentProcessId());
    for (const std::string& path : {name, "\\\\?\\pipe\\" + pipe, "//./pipe/" + pipe, "\\\\.\\PIPE\\" + pipe})
        EXPECT_FALSE(ClipFile(path.c_str()).is_open()) << path;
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
    EXPECT_FALSE(ClipFile(fifo.c_str()).is_open());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(writer_opened) << "the FIFO was opened for reading";
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets a waiting writer go
    writer.join();
    if (release >= 0) close(release);
}

#endif

}  // namespace
