// Puts a function of the test in place of one the test executable imports
// from a system DLL, by rewriting the executable's import address table.
// The library's code is linked into the tests, so its calls to that
// function go through the same slot: a test can then step in at a moment
// it could not otherwise reach (between two calls inside Begin, say).
#pragma once

#include <windows.h>

namespace test_support {

class ImportHook {
public:
    // Replaces `function` imported from `dll` (case ignored) by
    // `replacement`; installed() says whether the slot was found.
    ImportHook(const char* dll, const char* function, void* replacement);
    ~ImportHook();  // puts the original back
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    bool installed() const { return slot_ != nullptr; }
    // The function that was in the slot, to call through.
    void* original() const { return original_; }

private:
    ULONG_PTR* slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace test_support
