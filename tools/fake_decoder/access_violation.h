// A crash for real: a write to address 0, an access violation (SIGSEGV on
// POSIX) that nothing handles, so the system's own crash handling runs.
//
// The address is read from a volatile, so the compiler cannot see that it
// is null: a plain `*(int*)nullptr = 1` is undefined behaviour, which GCC
// is free to drop, and did, leaving the abort() after it to end the
// process with exit code 3 instead.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace fake_decoder {

[[noreturn]] inline void crash_with_access_violation() {
    volatile std::uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    std::abort();  // not reached
}

}  // namespace fake_decoder
