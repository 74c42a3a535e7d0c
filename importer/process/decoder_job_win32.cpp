#include "importer/process/decoder_job_win32.h"

#include <atomic>

#include "importer/process/process.h"

namespace ffmpeg_import::process {
namespace {

// The one job of the library, or null before the first decoder. Written
// once by whichever Begin creates it first; Begins on other threads may
// race to create it, and no lock may be held in a Begin.
constinit std::atomic<HANDLE> the_job{nullptr};
static_assert(std::atomic<HANDLE>::is_always_lock_free);

// A new job that ends its members when its last handle closes, ends a
// member that crashes at once (no error box: Windows shows one to a
// crashed program, also to one without a window, and until someone closes
// it the decoder lives on holding its pipe, so ReadFrame would wait), and
// lets their children break away. Not inheritable: a handle in any other
// process would keep the decoders alive after the host.
HANDLE create_decoder_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                              JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// The job, created by the first call. Two first Begins may each create
// one: the first to publish its job wins, the other closes its own, which
// holds no process yet.
HANDLE decoder_job() {
    HANDLE job = the_job.load(std::memory_order_acquire);
    if (job != nullptr) return job;
    HANDLE created = create_decoder_job();
    if (created == nullptr) return nullptr;
    if (the_job.compare_exchange_strong(job, created, std::memory_order_acq_rel, std::memory_order_acquire))
        return created;
    CloseHandle(created);
    return job;
}

}  // namespace

bool join_decoder_job(HANDLE process) noexcept {
    HANDLE job = decoder_job();
    return job != nullptr && AssignProcessToJobObject(job, process);
}

bool resume_decoder(HANDLE process, HANDLE thread) noexcept {
    if (ResumeThread(thread) != static_cast<DWORD>(-1)) return true;
    const DWORD error = GetLastError();
    TerminateProcess(process, 1);
    WaitForSingleObject(process, kExitGraceMilliseconds);
    SetLastError(error);  // the caller reports why the start failed
    return false;
}

void close_decoder_job() noexcept {
    HANDLE job = the_job.exchange(nullptr, std::memory_order_acq_rel);
    if (job != nullptr) CloseHandle(job);
}

}  // namespace ffmpeg_import::process
