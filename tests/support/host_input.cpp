#include "tests/support/host_input.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace test_support {

#ifdef _WIN32

HostInputPipe::HostInputPipe(const std::string& bytes) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};  // as a console host's input would be
    CreatePipe(&read_end_, &write_end_, &inherit, 4096);
    DWORD wrote = 0;
    WriteFile(write_end_, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    saved_ = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, read_end_);
}

HostInputPipe::~HostInputPipe() {
    SetStdHandle(STD_INPUT_HANDLE, saved_);
    CloseHandle(read_end_);
    CloseHandle(write_end_);
}

long HostInputPipe::bytes_waiting() const {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr)) return -1;
    return static_cast<long>(available);
}

#else

HostInputPipe::HostInputPipe(const std::string& bytes) {
    int ends[2];
    if (pipe(ends) != 0) return;  // plain pipe(): not close-on-exec, like a shell's
    read_end_ = ends[0];
    write_end_ = ends[1];
    if (write(write_end_, bytes.data(), bytes.size()) < 0) return;
    saved_ = dup(STDIN_FILENO);
    dup2(read_end_, STDIN_FILENO);
}

HostInputPipe::~HostInputPipe() {
    if (saved_ >= 0) {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    close(read_end_);
    close(write_end_);
}

long HostInputPipe::bytes_waiting() const {
    int available = 0;
    if (ioctl(read_end_, FIONREAD, &available) != 0) return -1;
    return available;
}

#endif

}  // namespace test_support
