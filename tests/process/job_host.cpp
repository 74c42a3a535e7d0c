// job_host: a host for the tests of what becomes of decoders when their
// host dies. It loads ffmpeg_import.dll by path as a host does and does
// what the test asks on its standard input, one command a line, answering
// each (but crash and exit) with one line on its standard output:
//
//   begin THREADS SESSIONS SCENARIO
//       SESSIONS sessions of the fake decoder playing SCENARIO on each of
//       THREADS threads, all let go at once; never ended. "begun N": how
//       many began.
//   job
//       "job JOBS IN CHILDREN": the job handles in this process that are
//       not its own (see own_job), how many of its live child processes run
//       in the first of them, and how many it has.
//   own_job
//       puts this process in a job of its own that lets no child break
//       away, as some launchers and sandboxes run a host: "own_job ok", or
//       "own_job failed ERROR".
//   import FRAMES SEED SCENARIO
//       one whole import of a 16x6 clip: "import RIGHT END HANDLES
//       CHILDREN", the frames that held their pattern, the final status,
//       and the handles and child processes it left behind.
//   start_inheriting
//       starts a program that lives a minute with handle inheritance on,
//       as hosts start helpers and tools: "started", or "start failed"
//       and the error.
//   unload
//       FreeLibrary, with the sessions still open: "unloaded".
//   crash
//       dies of an access violation.
//   exit
//       returns from main with the sessions still open (so does the end of
//       its input).
//
// usage: job_host DLL FAKE_DECODER
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/support/open_handles.h"
#include "tests/support/start_retry_win32.h"
#include "tools/fake_decoder/access_violation.h"
#include "tools/fake_decoder/frame_pattern.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 6;

struct Host {
    HMODULE library = nullptr;
    const ImporterTable* importer = nullptr;
    std::string decoder;
    HANDLE own_job = nullptr;
};

StatusCode begin(const Host& host, const std::string& scenario, Session** session) {
    ParamValue values[2];
    std::memset(values, 0, sizeof values);
    values[0].kind = PARAM_NUMBER;  // start 0
    values[1].kind = PARAM_PATH;
    std::strncpy(values[1].text, host.decoder.c_str(), sizeof values[1].text - 1);
    return host.importer->Begin(scenario.c_str(), kWidth, kHeight, 0.0f, values, 2, session);
}

void answer(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string begin_on_threads(const Host& host, int threads, int sessions, const std::string& scenario) {
    std::atomic<int> waiting{threads};
    std::atomic<int> begun{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int s = 0; s < sessions; ++s) {
                Session* session = nullptr;
                if (begin(host, scenario, &session) == STATUS_OK) ++begun;  // never ended
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return "begun " + std::to_string(begun.load());
}

// Job handles are found by asking each handle of the table for a job's
// accounting, which only a job has.
std::vector<HANDLE> library_jobs(const Host& host) {
    std::vector<HANDLE> jobs;
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
        if (handle != host.own_job &&
            QueryInformationJobObject(handle, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                      nullptr))
            jobs.push_back(handle);
    }
    return jobs;
}

std::string describe_jobs(const Host& host) {
    const std::vector<HANDLE> jobs = library_jobs(host);
    int in_job = 0;
    int children = 0;
    for (long id : test_support::child_process_ids()) {
        HANDLE child = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(id));
        if (child == nullptr) continue;
        DWORD code = 0;
        if (GetExitCodeProcess(child, &code) && code == STILL_ACTIVE) {
            ++children;
            BOOL in = FALSE;
            if (!jobs.empty() && IsProcessInJob(child, jobs.front(), &in) && in) ++in_job;
        }
        CloseHandle(child);
    }
    return "job " + std::to_string(jobs.size()) + " " + std::to_string(in_job) + " " + std::to_string(children);
}

std::string join_own_job(Host& host) {
    host.own_job = CreateJobObjectW(nullptr, nullptr);  // no limits: no child may break away
    if (host.own_job == nullptr || !AssignProcessToJobObject(host.own_job, GetCurrentProcess()))
        return "own_job failed " + std::to_string(GetLastError());
    return "own_job ok";
}

std::string import_clip(const Host& host, const std::string& scenario, int frames, unsigned seed) {
    const long handles = test_support::open_handle_count();
    const int children = test_support::child_process_count();
    Session* session = nullptr;
    StatusCode status = begin(host, scenario, &session);
    int right = 0;
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    FrameBuffer frame{pixels.data(), kWidth, kHeight, kWidth * 4, 0};
    for (int index = 0; status == STATUS_OK; ++index) {
        status = host.importer->ReadFrame(session, &frame);
        bool holds = status == STATUS_OK && index < frames;
        for (std::size_t i = 0; holds && i < pixels.size(); ++i)
            holds = pixels[i] == fake_decoder::pattern_byte(seed, static_cast<unsigned>(index), i);
        if (holds) ++right;
    }
    host.importer->End(session);
    return "import " + std::to_string(right) + " " + std::to_string(status) + " " +
           std::to_string(test_support::open_handle_count() - handles) + " " +
           std::to_string(test_support::child_process_count() - children);
}

// Every inheritable handle of the host passes to it.
std::string start_inheriting(const Host& host) {
    std::string command = "\"" + host.decoder + "\" --linger 60000";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const DWORD error = test_support::start_retrying("an inheriting program", [&] {
        std::string line = command;  // CreateProcessA may write into it
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                              &startup, &started);
    });
    if (error != ERROR_SUCCESS) return "start failed " + std::to_string(error);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return "started";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: job_host DLL FAKE_DECODER\n");
        return 2;
    }
    // A crash ends the process at once: no error box. (Wine starts its
    // debugger whatever the mode; scripts/wine-server.sh names none.)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    _setmode(_fileno(stdout), _O_BINARY);
    Host host;
    host.decoder = argv[2];
    host.library = LoadLibraryA(argv[1]);
    auto get_table = host.library != nullptr ? reinterpret_cast<FovraPluginGetTableFn>(reinterpret_cast<void*>(
                                                   GetProcAddress(host.library, "FovraPluginGetTable")))
                                             : nullptr;
    host.importer = get_table != nullptr ? get_table(KIND_VIDEO_IMPORT) : nullptr;
    if (host.importer == nullptr) {
        std::fprintf(stderr, "job_host: cannot load %s\n", argv[1]);
        return 1;
    }

    // "NAME [N M] [PATH]": the path is the rest of the line.
    char line[2048];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char name[32] = {};
        int numbers[2] = {};
        int name_end = 0;
        int path_start = 0;
        std::sscanf(line, "%31s%n", name, &name_end);
        std::sscanf(line + name_end, " %d %d %n", &numbers[0], &numbers[1], &path_start);
        const std::string command = name;
        const std::string path = line + name_end + path_start;
        if (command == "begin") {
            answer(begin_on_threads(host, numbers[0], numbers[1], path));
        } else if (command == "import") {
            answer(import_clip(host, path, numbers[0], static_cast<unsigned>(numbers[1])));
        } else if (command == "job") {
            answer(describe_jobs(host));
        } else if (command == "own_job") {
            answer(join_own_job(host));
        } else if (command == "start_inheriting") {
            answer(start_inheriting(host));
        } else if (command == "unload") {
            FreeLibrary(host.library);
            answer("unloaded");
        } else if (command == "crash") {
            fake_decoder::crash_with_access_violation();
        } else if (command == "exit") {
            break;
        } else {
            answer("unknown " + command);
        }
    }
    return 0;
}
