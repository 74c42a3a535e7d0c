// What putting a child in a job costs at its start: ROUNDS starts of a
// child that exits at once (this program), in rotating order, each way
// timed from CreateProcess to the moment the parent has a running child:
//
//   plain                     CreateProcess, as the DLL started decoders
//                             before they had a job
//   suspended, assign, resume CREATE_SUSPENDED, AssignProcessToJobObject,
//                             ResumeThread: what the DLL does
//   job list attribute        PROC_THREAD_ATTRIBUTE_JOB_LIST (Windows 10
//                             and later): the system assigns it
//
// and the two extra calls of the second way alone, and creating the job.
//
// usage: start_methods [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "clock.h"

namespace {

// Not in the headers for Windows 7, which the build targets.
const DWORD_PTR kJobListAttribute = ProcThreadAttributeValue(13, FALSE, TRUE, FALSE);

HANDLE create_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

double median_ms(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds.empty() ? 0.0 : seconds[seconds.size() / 2] * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--exit") return 0;
    const int rounds = argc == 2 ? std::atoi(argv[1]) : 60;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);

    double before = bench::seconds_now();
    HANDLE job = create_job();
    const double creating = bench::seconds_now() - before;

    const char* names[] = {"plain", "suspended, assign, resume", "job list attribute"};
    std::vector<double> starts[3];
    std::vector<double> assign_resume;
    alignas(std::max_align_t) unsigned char storage[256];
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage);
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const int way = (turn + round) % 3;
            std::string command = "\"" + std::string(self) + "\" --exit";
            STARTUPINFOEXA startup{};
            startup.StartupInfo.cb = sizeof startup;
            DWORD flags = CREATE_NO_WINDOW;
            if (way == 1) flags |= CREATE_SUSPENDED;
            if (way == 2) {
                SIZE_T bytes = sizeof storage;
                if (!InitializeProcThreadAttributeList(attributes, 1, 0, &bytes) ||
                    !UpdateProcThreadAttribute(attributes, 0, kJobListAttribute, &job, sizeof job, nullptr, nullptr)) {
                    std::fprintf(stderr, "start_methods: no job list attribute here\n");
                    return 1;
                }
                startup.lpAttributeList = attributes;
                flags |= EXTENDED_STARTUPINFO_PRESENT;
            }
            PROCESS_INFORMATION started{};
            before = bench::seconds_now();
            if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                &startup.StartupInfo, &started)) {
                std::fprintf(stderr, "start_methods: %s cannot start (%lu)\n", names[way], GetLastError());
                return 1;
            }
            const double created = bench::seconds_now();
            if (way == 1) {
                AssignProcessToJobObject(job, started.hProcess);
                ResumeThread(started.hThread);
            }
            const double running = bench::seconds_now();
            if (way == 1) assign_resume.push_back(running - created);
            if (way == 2) DeleteProcThreadAttributeList(attributes);
            starts[way].push_back(running - before);
            WaitForSingleObject(started.hProcess, INFINITE);
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        }
    }
    for (int way = 0; way < 3; ++way) std::printf("%-26s median %7.3f ms\n", names[way], median_ms(starts[way]));
    std::printf("%-26s median %7.3f ms\n", "  of which assign, resume", median_ms(assign_resume));
    std::printf("%-26s        %7.3f ms (once)\n", "creating the job", creating * 1000.0);
    CloseHandle(job);
    return 0;
}
