// The host's own standard input, replaced for a test by a pipe that holds
// a few bytes: what a host started by a script or pipeline has. Restored
// when the object goes. Under Wine the pipe is a Windows pipe (a Unix pipe
// handed to Wine does not behave like one).
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

class HostInputPipe {
public:
    explicit HostInputPipe(const std::string& bytes);
    ~HostInputPipe();
    HostInputPipe(const HostInputPipe&) = delete;
    HostInputPipe& operator=(const HostInputPipe&) = delete;

    // Bytes still waiting in the pipe, or -1 if that cannot be told.
    long bytes_waiting() const;

private:
#ifdef _WIN32
    void* read_end_ = nullptr;
    void* write_end_ = nullptr;
    void* saved_ = nullptr;
#else
    int read_end_ = -1;
    int write_end_ = -1;
    int saved_ = -1;
#endif
};

}  // namespace test_support
