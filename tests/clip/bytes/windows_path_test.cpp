// Which full Windows paths the header readers never open: a named pipe or
// a device, however the path spells it. Pure text work, so the table runs
// on both builds; only the Windows build opens files by it.
#include "importer/clip/bytes/windows_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
    const wchar_t* path;
    bool refused;
};

const PathCase kCases[] = {
    // Files on a drive or a share, in every spelling that reaches one.
    {L"C:\\clips\\a.mp4", false},
    {L"c:/clips/a.mp4", false},
    {L"\\\\server\\share\\a.mp4", false},
    {L"//server/share/a.mp4", false},
    {L"\\\\?\\C:\\clips\\a.mp4", false},
    {L"\\\\.\\C:\\clips\\a.mp4", false},
    {L"\\\\?\\UNC\\server\\share\\a.mp4", false},
    {L"\\\\server\\pipes\\a.mp4", false},
    {L"\\\\server\\mypipe\\a.mp4", false},
    {L"\\\\server\\share\\pipe\\a.mp4", false},
    {L"C:\\pipe\\a.mp4", false},
    {L"\\\\pipe\\share\\a.mp4", false},
    // Named pipes through the local device namespace.
    {L"\\\\.\\pipe\\x", true},
    {L"\\\\?\\pipe\\x", true},
    {L"//./pipe/x", true},
    {L"\\??\\pipe\\x", true},
    {L"\\??\\C:\\clips\\a.mp4", true},
    // Named pipes through a UNC path: any server, any case, either slash.
    {L"\\\\server\\pipe\\x", true},
    {L"\\\\localhost\\pipe\\x", true},
    {L"\\\\127.0.0.1\\pipe\\x", true},
    {L"\\\\LOCALHOST\\PIPE\\x", true},
    {L"\\\\server\\Pipe", true},
    {L"//server/pipe/x", true},
    {L"\\\\server/pipe\\x", true},
    {L"\\\\server\\\\pipe\\x", true},
    {L"\\\\server\\pipe.\\x", true},
    {L"\\\\server\\pipe \\x", true},
    {L"\\\\server\\IPC$\\x", true},
    {L"\\\\?\\UNC\\server\\pipe\\x", true},
    {L"\\\\?\\unc\\localhost\\PIPE\\x", true},
    {L"\\\\?\\UNC/server/pipe/x", true},
    {L"//?/UNC/server/pipe/x", true},
    // Other devices and namespaces.
    {L"\\\\.\\NUL", true},
    {L"\\\\.\\UNC\\server\\share\\a.mp4", true},
    {L"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\x", true},
    {L"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\a.mp4", true},
    {L"\\\\.\\PhysicalDrive0", true},
};

std::string narrow(const wchar_t* path) {
    std::string text;
    for (; *path != L'\0'; ++path) text += static_cast<char>(*path);
    return text;
}

TEST(WindowsPath, PipesAndDevicesAreRefusedHoweverSpelled) {
    for (const PathCase& c : kCases)
        EXPECT_EQ(ffmpeg_import::is_pipe_or_device_path(c.path), c.refused) << narrow(c.path);
}

}  // namespace
