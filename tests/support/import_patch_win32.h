// Replacing one function a loaded module imports, for the tests and the
// bench that watch or break what the DLL asks of the system: the module's
// import slot is pointed at a stand-in, which may call the original.
#pragma once

#include <windows.h>

namespace test_support {

// Points `module`'s import of `function` from `library` (as "kernel32.dll")
// at `replacement`. Returns what the slot held before, the function to
// call on to and to put back, or null when the module has no such import.
void* replace_import(HMODULE module, const char* library, const char* function, void* replacement);

}  // namespace test_support
