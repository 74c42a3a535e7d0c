// The job object that keeps every decoder from outliving the host.
//
// A decoder that is writing finds its pipe broken the moment the host
// dies; one that is not (still opening a clip on a stalled share, seeking
// far into a long file, waiting on an input) would live on, holding its
// clip open. So the plug-in puts all its decoders in one job that kills
// its members when its last handle closes. Only the host process holds
// that handle, never inheritably: however the host ends (a crash, a kill
// from Task Manager, an exit without End), the system closes it, and every
// decoder still running ends with it. The decoder's own children are left
// out of the job (silent breakaway), as they would be without one.
//
// A decoder that crashes dies at once with its exception's code: the job
// makes its members die on an unhandled exception (Windows sets
// SEM_NOGPFAULTERRORBOX in each), where the error box ("... has stopped
// working") would keep a crashed decoder alive, and the host's ReadFrame
// waiting, until someone closed it. A decoder outside the job keeps the
// error mode it inherits from the host.
//
// A decoder joins while its first thread is still suspended, so it runs no
// instruction of its own outside the job, and is resumed only then. A host
// that itself runs in a job that refuses ours gets its decoder outside the
// job, as before: that is not a failure of Begin. (Windows 7 nests no
// jobs; later Windows refuses when a job sets UI limits, as some sandboxes
// do, or when ours already holds decoders born outside the host's job.)
#pragma once

#include <windows.h>

namespace ffmpeg_import::process {

// Puts a decoder started suspended into the job, creating the job on the
// first call that needs it. False when the job could not be created or the
// system refused: the decoder then runs outside it.
bool join_decoder_job(HANDLE process) noexcept;

// Lets a decoder started suspended run. When that fails it is terminated
// rather than left suspended for ever (holding its pipe end and its clip),
// and false is returned, with GetLastError() saying why ResumeThread
// failed: the start has failed, its handles are the caller's to close.
bool resume_decoder(HANDLE process, HANDLE thread) noexcept;

// Closes the job, which ends every decoder still in it. For unloading the
// library only: a later join creates a new job.
void close_decoder_job() noexcept;

}  // namespace ffmpeg_import::process
