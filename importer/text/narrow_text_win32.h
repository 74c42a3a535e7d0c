// Narrow texts (the clip's path, the decoder's) made wide exactly as
// CreateProcessA and the file functions make them: in the ANSI code page,
// or the OEM one after the host called SetFileApisToOEM.
#pragma once

#include <windows.h>

#include <cstddef>

namespace ffmpeg_import {

inline UINT narrow_code_page() noexcept { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

// False when the text does not fit `wide` or is not valid in the code page.
template <std::size_t capacity>
bool widen(const char* text, wchar_t (&wide)[capacity]) noexcept {
    return MultiByteToWideChar(narrow_code_page(), 0, text, -1, wide, static_cast<int>(capacity)) > 0;
}

}  // namespace ffmpeg_import
