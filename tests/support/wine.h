// Whether the Windows tests run under Wine, for the few behaviours Wine
// cannot reproduce.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {

inline bool running_under_wine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace test_support
