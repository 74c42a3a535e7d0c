// The constant failure texts that FovraPluginLastError() hands out. They
// live as long as the library is loaded, so hosts may keep the pointers.
#pragma once

namespace ffmpeg_import::text {

inline constexpr char kNone[] = "";
inline constexpr char kOutOfMemory[] = "out of memory";
inline constexpr char kBadHostApi[] = "bad host api";
inline constexpr char kBadArguments[] = "bad arguments";
inline constexpr char kBadSessionOrFrame[] = "bad session or frame";
inline constexpr char kStartFailed[] = "could not start ffmpeg - is it installed / on PATH?";
inline constexpr char kPipeFailed[] = "CreatePipe failed";
inline constexpr char kTruncatedFrame[] = "the stream ended mid-frame - ffmpeg likely failed";
inline constexpr char kDecoderFailed[] = "ffmpeg failed - the clip could not be read to its end";
// A read of the decoder's output failed for another reason than its end.
inline constexpr char kReadFailed[] = "reading ffmpeg's output failed";
inline constexpr char kSizeMismatch[] = "frame buffer isn't the size Begin was given";

}  // namespace ffmpeg_import::text
