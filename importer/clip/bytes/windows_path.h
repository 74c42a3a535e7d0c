// Which full Windows paths the header readers must never open: those that
// reach a named pipe or a device rather than a file. Opening a named pipe
// takes its one connection from FFmpeg or from the pipe's owner.
//
// Pure text work on a path as GetFullPathNameW returns it (separators
// are judged as Windows judges them, '\' and '/' alike), so it is built
// and tested on every platform; only the Windows clip file uses it.
#pragma once

namespace ffmpeg_import {

// True for:
// - the device namespaces "\\.\" and "\\?\", except a drive behind
//   either ("\\?\C:\...") or a share behind "\\?\UNC\";
// - the NT namespace "\??\", which the file functions pass on untouched;
// - a UNC path whose share is "pipe" or "IPC$" ("\\server\pipe\x",
//   "\\?\UNC\localhost\PIPE\x"): the redirector hands such a name to the
//   server's named pipes. Letter case, and dots and spaces at the share's
//   end (which Windows drops), do not matter.
bool is_pipe_or_device_path(const wchar_t* full_path) noexcept;

}  // namespace ffmpeg_import
