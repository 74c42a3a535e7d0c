// What unloading the DLL does: it stops the decoders of sessions the host
// never ended.
//
// Such sessions can never be ended once the library's code is gone, so
// their decoders would run on with nobody to stop them, each holding its
// clip open, until the host exits. Closing the decoders' job at unload
// ends them, and frees the job's handle, which a host that loads and
// unloads the plug-in again and again would otherwise collect. Sessions
// ended before are not touched: their decoders have left the job.
//
// Only for FreeLibrary (`reserved` null). At process exit the other
// threads are already gone and the system closes the job itself, which
// ends the decoders just the same. Loading does nothing.
//
// It lives here, beside the job, rather than with the exports in plugin/:
// the importer builds on plugin/ (its state and status texts), so plugin/
// includes nothing of the importer's.
#include <windows.h>

#include "importer/process/decoder_job_win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ffmpeg_import::process::close_decoder_job();
    return TRUE;
}
