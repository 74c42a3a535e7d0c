// Looking at this process and its children from the outside (the counts
// of handles and children are in tests/support/open_handles.h): which
// decoders are alive, whether one has gone for good, how it ended, and how
// much memory this process holds.
#pragma once

#include <cstddef>
#include <vector>

namespace reliability {

// Holds on to one child from before End until after it, so the test can
// tell that it is gone and how it ended, even once End has released it.
class ChildWatch {
public:
    explicit ChildWatch(long id);
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // True when the process no longer exists (on Linux: exited and reaped,
    // so not even a zombie is left).
    bool gone() const;
    // The exit code it ended with on Windows; -1 where it cannot be seen
    // (Linux, where End itself reaps the child).
    long exit_code() const;

private:
    long id_;
    void* handle_ = nullptr;  // Windows: a handle opened before End
};

// Bytes of memory this process holds: resident set on Linux, committed
// private bytes on Windows (the page-file figure, which Wine fills in).
std::size_t process_memory_bytes();

// Linux: true when this process has no child left to reap (waitpid says
// ECHILD). Windows has no zombies: always true.
bool no_unreaped_children();

}  // namespace reliability
