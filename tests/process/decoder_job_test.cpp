// No decoder outlives its host (Windows): every decoder runs in the
// plug-in's job, which the system closes when the host goes, however it
// goes, and with it ends every decoder still running. A host that itself
// runs in a job that refuses ours still imports, with its decoders outside.
//
// A separate host program (job_host.cpp) is killed, crashes, exits or
// unloads the library with sessions open; the DLL's own imports are
// replaced to slow, refuse or break the steps of a start.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/support/child_watchdog.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/import_patch_win32.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/open_handles.h"
#include "tests/support/start_retry_win32.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Frame;
using test_support::LoadedPlugin;
using test_support::scenario;

constexpr int kWidth = 16;
constexpr int kHeight = 6;

// Decoders blocked on an input that never delivers: they write nothing for
// a minute, so no broken pipe tells them that their reader has gone. Each
// marks that it runs: under Wine, a console program killed while it starts
// can leave its console host behind, holding the test's output open.
class SilentDecoders {
public:
    SilentDecoders() : folder_(test_support::temp_path("started")) {
        CreateDirectoryA(folder_.c_str(), nullptr);
        scenario_ = scenario("mark_started " + folder_ + "\ndelay_ms 60000\n");
    }
    const std::string& scenario_path() const { return scenario_; }

    // True once `count` of them run, within 30 s.
    bool running(int count) const {
        for (int tries = 0; tries < 600; ++tries) {
            if (started() >= count) return true;
            Sleep(50);
        }
        return false;
    }

private:
    int started() const {
        int count = 0;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++count;
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return count;
    }

    std::string folder_;
    std::string scenario_;
};

// 1 when `process` runs in `job`, 0 when not, -1 when that cannot be told.
int job_member(HANDLE process, HANDLE job) {
    BOOL in = FALSE;
    if (!IsProcessInJob(process, job, &in)) return -1;
    return in ? 1 : 0;
}

// Processes opened while their ids are sure, so they can be waited for
// after their parent has gone; ended when the test is over, whatever it saw.
class Watched {
public:
    explicit Watched(const std::vector<long>& ids) {
        for (long id : ids) {
            HANDLE process =
                OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(id));
            if (process != nullptr) handles_.push_back(process);
        }
    }
    ~Watched() {
        for (HANDLE process : handles_) {
            TerminateProcess(process, 9);
            CloseHandle(process);
        }
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    const std::vector<HANDLE>& handles() const { return handles_; }

    // Seconds until every one has ended, or -1 if some still run after
    // `milliseconds`.
    double seconds_until_gone(int milliseconds) const {
        const auto start = std::chrono::steady_clock::now();
        for (HANDLE process : handles_) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            const long left = milliseconds - static_cast<long>(spent.count());
            if (left < 0 || WaitForSingleObject(process, static_cast<DWORD>(left)) != WAIT_OBJECT_0) return -1.0;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    int running() const {
        int count = 0;
        for (HANDLE process : handles_) count += WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? 1 : 0;
        return count;
    }

private:
    std::vector<HANDLE> handles_;
};

// job_host, run with its commands on a pipe and its answers on another.
class JobHost {
public:
    JobHost() {
        const std::string folder = test_support::fake_decoder_path().substr(
            0, test_support::fake_decoder_path().find_last_of('\\') + 1);
        std::string command = "\"" + folder + "job_host.exe\" \"" + folder + "ffmpeg_import.dll\" \"" +
                              test_support::fake_decoder_path() + "\"";
        HANDLE input_read = nullptr;
        HANDLE output_write = nullptr;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&input_read, &input_, &inherit, 0)) return;
        if (!CreatePipe(&output_, &output_write, &inherit, 0)) return;
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        HANDLE error = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only its own ends: no other process of the test may hold them.
        HANDLE lent[3] = {input_read, output_write, error};
        alignas(std::max_align_t) unsigned char storage[128];
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage);
        SIZE_T bytes = sizeof storage;
        InitializeProcThreadAttributeList(attributes, 1, 0, &bytes);
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, lent, sizeof lent, nullptr,
                                  nullptr);
        STARTUPINFOEXA startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input_read;
        startup.StartupInfo.hStdOutput = output_write;
        startup.StartupInfo.hStdError = error;
        startup.lpAttributeList = attributes;
        PROCESS_INFORMATION started{};
        // No console: under Wine a console child killed can leave its
        // console host behind, holding the test's output.
        if (test_support::start_retrying("job_host", [&] {
                std::string line = command;  // CreateProcessA may write into it
                return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                      &startup.StartupInfo, &started);
            }) == ERROR_SUCCESS) {
            CloseHandle(started.hThread);
            process_ = started.hProcess;
            id_ = static_cast<long>(started.dwProcessId);
        }
        DeleteProcThreadAttributeList(attributes);
        CloseHandle(input_read);
        CloseHandle(output_write);
        CloseHandle(error);
    }

    ~JobHost() {
        if (input_ != nullptr) CloseHandle(input_);  // the end of its input: it exits
        if (process_ != nullptr && WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) TerminateProcess(process_, 9);
        if (process_ != nullptr) CloseHandle(process_);
        if (output_ != nullptr) CloseHandle(output_);
    }
    JobHost(const JobHost&) = delete;
    JobHost& operator=(const JobHost&) = delete;

    bool started() const { return process_ != nullptr; }
    HANDLE process() const { return process_; }
    long id() const { return id_; }

    void tell(const std::string& command) {
        const std::string line = command + "\n";
        DWORD wrote = 0;
        WriteFile(input_, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    }

    // Its answer, or "" once it has gone.
    std::string ask(const std::string& command) {
        tell(command);
        std::string line;
        char byte;
        DWORD got = 0;
        while (ReadFile(output_, &byte, 1, &got, nullptr) && got == 1 && byte != '\n') line += byte;
        return line;
    }

    bool gone_within(int milliseconds) const { return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0; }

    DWORD exit_code() const {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
    long id_ = 0;
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
};

TEST(HostDeath, EndsEveryDecoderHoweverTheHostGoes) {
    enum class Ending { killed, killed_leaving_heir, crashed, exited, unloaded };
    struct Case {
        const char* name;
        int threads;
        int sessions;  // on each thread
        Ending ending;
    };
    const Case cases[] = {
        {"killed from outside", 1, 1, Ending::killed},
        {"killed, with a program it started with inheritance on still running", 1, 1, Ending::killed_leaving_heir},
        {"crashed", 1, 1, Ending::crashed},
        {"killed, sessions on several threads", 4, 2, Ending::killed},
        {"crashed, sessions on several threads", 4, 2, Ending::crashed},
        {"exited without End", 2, 2, Ending::exited},
        {"unloaded the library without End, and lives on", 2, 2, Ending::unloaded},
    };
    test_support::ChildWatchdog watchdog(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SilentDecoders silent;
        JobHost host;
        ASSERT_TRUE(host.started());
        const int decoders = c.threads * c.sessions;
        ASSERT_EQ(host.ask("begin " + std::to_string(c.threads) + " " + std::to_string(c.sessions) + " " +
                           silent.scenario_path()),
                  "begun " + std::to_string(decoders));
        ASSERT_TRUE(silent.running(decoders));
        const std::vector<long> decoder_ids = test_support::child_process_ids(host.id());
        const Watched watched(decoder_ids);
        ASSERT_EQ(static_cast<int>(watched.handles().size()), decoders);
        ASSERT_EQ(watched.running(), decoders);

        // A program the host started with inheritance on outlives it; it
        // must not hold the decoders' job open.
        std::vector<long> heir_ids;
        if (c.ending == Ending::killed_leaving_heir) {
            ASSERT_EQ(host.ask("start_inheriting"), "started");
            for (long id : test_support::child_process_ids(host.id()))
                if (std::find(decoder_ids.begin(), decoder_ids.end(), id) == decoder_ids.end()) heir_ids.push_back(id);
            ASSERT_EQ(heir_ids.size(), 1u);
        }
        const Watched heir(heir_ids);

        switch (c.ending) {
            case Ending::killed:
            case Ending::killed_leaving_heir: TerminateProcess(host.process(), 1); break;
            case Ending::crashed: host.tell("crash"); break;
            case Ending::exited: host.tell("exit"); break;
            case Ending::unloaded: ASSERT_EQ(host.ask("unload"), "unloaded"); break;
        }
        if (c.ending == Ending::unloaded) {
            EXPECT_FALSE(host.gone_within(0));
        } else {
            ASSERT_TRUE(host.gone_within(10000));
        }
        // An access violation's code on Windows; Wine's is another.
        if (c.ending == Ending::crashed) {
            EXPECT_NE(host.exit_code(), 0u);
        } else if (c.ending == Ending::exited) {
            EXPECT_EQ(host.exit_code(), 0u);
        }

        const double took = watched.seconds_until_gone(1000);
        EXPECT_GE(took, 0.0) << watched.running() << " of " << decoders << " decoders still run 1 s after";
        EXPECT_EQ(heir.running(), static_cast<int>(heir_ids.size()));
        if (took >= 0.0) std::printf("[ decoders ] %s: %d gone %.0f ms after\n", c.name, decoders, took * 1000);
    }
}

TEST(HostDeath, AHostInAJobThatRefusesOursStillImports) {
    // Once the plug-in's job holds a decoder, a decoder born in another job
    // hierarchy cannot join it (Windows 7: no decoder born in a job can).
    test_support::ChildWatchdog watchdog(60);
    const SilentDecoders silent;
    JobHost host;
    ASSERT_TRUE(host.started());
    ASSERT_EQ(host.ask("begin 1 1 " + silent.scenario_path()), "begun 1");
    const std::string joined = host.ask("own_job");
    if (joined != "own_job ok") GTEST_SKIP() << "cannot stage a job of the host's own: " << joined;
    ASSERT_EQ(host.ask("begin 1 1 " + silent.scenario_path()), "begun 1");
    ASSERT_TRUE(silent.running(2));
    const Watched watched(test_support::child_process_ids(host.id()));
    ASSERT_EQ(host.ask("job"), "job 1 1 2") << "the second decoder was not refused: the staging failed";
    // Frames right, the clean end, no handle and no child left.
    EXPECT_EQ(host.ask("import 3 5 " + scenario("frames 3\nseed 5\n")), "import 3 4 0 0");
    host.tell("exit");
    EXPECT_TRUE(host.gone_within(10000));
}

// The DLL loaded fresh, with some of its imports replaced.
struct PatchedPlugin {
    LoadedPlugin plugin;
    const ImporterTable* importer = nullptr;

    PatchedPlugin() {
        auto get_table = plugin.find<FovraPluginGetTableFn>("FovraPluginGetTable");
        if (get_table != nullptr) importer = get_table(KIND_VIDEO_IMPORT);
    }
    template <typename Fn>
    Fn replace(const char* function, Fn replacement) {
        return reinterpret_cast<Fn>(test_support::replace_import(static_cast<HMODULE>(plugin.module()),
                                                                 "kernel32.dll", function,
                                                                 reinterpret_cast<void*>(replacement)));
    }
    StatusCode begin(const std::string& script, Session** session) const {
        const test_support::Settings settings(test_support::fake_decoder_path());
        return importer->Begin(scenario(script).c_str(), kWidth, kHeight, 0.0f, settings.values, 2, session);
    }
};

// The value of a "key value" line of the fake decoder's report.
std::string report_line(const std::string& report, const std::string& key) {
    const std::size_t at = report.find(key + " ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size() + 1;
    return report.substr(start, report.find('\n', start) - start);
}

using AssignFn = BOOL(WINAPI*)(HANDLE, HANDLE);
AssignFn real_assign = nullptr;
BOOL WINAPI slow_assign(HANDLE job, HANDLE process) {
    Sleep(1000);  // a decoder running already would describe itself meanwhile
    return real_assign(job, process);
}

TEST(DecoderJob, ADecoderIsInTheJobBeforeItsFirstInstruction) {
    PatchedPlugin patched;
    ASSERT_NE(patched.importer, nullptr);
    real_assign = patched.replace("AssignProcessToJobObject", &slow_assign);
    ASSERT_NE(real_assign, nullptr);
    const std::string report = test_support::temp_path("report");
    Session* session = nullptr;
    ASSERT_EQ(patched.begin("describe " + report + "\n", &session), STATUS_OK);
    Frame frame(kWidth, kHeight);
    EXPECT_EQ(patched.importer->ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
    patched.importer->End(session);
    EXPECT_EQ(report_line(test_support::read_file(report), "job"), "yes");
}

// A CreateProcessW that refuses its first `refusals` calls with `refusal`,
// scribbling over the command line first, as it may.
using CreateProcessFn = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                      LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
CreateProcessFn real_create_process = nullptr;
int start_calls = 0;
int refusals = 0;
DWORD refusal = ERROR_SUCCESS;
BOOL WINAPI refusing_create_process(LPCWSTR program, LPWSTR command_line, LPSECURITY_ATTRIBUTES process,
                                    LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                    LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started) {
    if (start_calls++ < refusals) {
        for (wchar_t* c = command_line; *c != L'\0'; ++c) *c = L'x';
        SetLastError(refusal);
        return FALSE;
    }
    return real_create_process(program, command_line, process, thread, inherit, flags, environment, folder, startup,
                               started);
}

std::vector<std::string> g_plugin_log;

// Wine fails a start now and then with ERROR_INTERNAL_ERROR, before the new
// process runs (its heap laid over the page Wine shares at 0x7ffe0000):
// that error alone is tried again, up to three starts in all, with the
// command line the session built, and the host's log counts the attempts
// when all fail. Any other error is the answer at once.
TEST(DecoderStart, ERROR_INTERNAL_ERRORAloneIsTriedAgain) {
    struct Case {
        const char* what;
        int refusals;
        DWORD error;
        StatusCode begun;
        int calls;
        const char* log_end;  // how the host's log line ends, or null for none
    };
    const Case cases[] = {
        {"once", 1, ERROR_INTERNAL_ERROR, STATUS_OK, 2, nullptr},
        {"twice", 2, ERROR_INTERNAL_ERROR, STATUS_OK, 3, nullptr},
        {"every time", 1000, ERROR_INTERNAL_ERROR, STATUS_START_FAILED, 3, "), 3 attempts"},
        {"access denied", 1000, ERROR_ACCESS_DENIED, STATUS_START_FAILED, 1, ")"},
    };
    test_support::ChildWatchdog watchdog(60);
    PatchedPlugin patched;
    ASSERT_NE(patched.importer, nullptr);
    HostApi host{};
    host.size = sizeof host;
    host.log = [](const char*, const char* text) { g_plugin_log.emplace_back(text); };
    ASSERT_EQ(patched.plugin.find<FovraPluginInitFn>("FovraPluginInit")(&host), STATUS_OK);
    real_create_process = patched.replace("CreateProcessW", &refusing_create_process);
    ASSERT_NE(real_create_process, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_plugin_log.clear();
        start_calls = 0;
        refusals = c.refusals;
        refusal = c.error;
        const std::string report = test_support::temp_path("report");
        Session* session = nullptr;
        EXPECT_EQ(patched.begin("describe " + report + "\n", &session), c.begun);
        EXPECT_EQ(start_calls, c.calls);
        if (session != nullptr) {
            // The decoder ran with the session's own command: the scenario read.
            Frame frame(kWidth, kHeight);
            EXPECT_EQ(patched.importer->ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
            patched.importer->End(session);
            EXPECT_EQ(report_line(test_support::read_file(report), "job"), "yes");
        }
        const std::string log = g_plugin_log.empty() ? "" : g_plugin_log.back();
        if (c.log_end == nullptr) {
            EXPECT_EQ(log.find("could not start"), std::string::npos) << log;
            continue;
        }
        const std::string error = "CreateProcessW failed with error " + std::to_string(c.error) + " (";
        EXPECT_NE(log.find(error), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with(c.log_end)) << log;
    }
    patched.replace("CreateProcessW", real_create_process);
    patched.plugin.find<FovraPluginShutdownFn>("FovraPluginShutdown")();
}

using CreateJobFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR);
CreateJobFn real_create_job = nullptr;
std::atomic<int> jobs_created{0};
HANDLE created_jobs[16] = {};
HANDLE WINAPI slow_create_job(LPSECURITY_ATTRIBUTES security, LPCWSTR name) {
    HANDLE job = real_create_job(security, name);
    const int index = jobs_created++;
    if (index < 16) created_jobs[index] = job;
    Sleep(1000);  // the other first Begins arrive meanwhile and create theirs
    return job;
}

bool is_job(HANDLE handle) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    return QueryInformationJobObject(handle, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr) != FALSE;
}

std::vector<HANDLE> open_created_jobs() {
    std::vector<HANDLE> open;
    for (int i = 0; i < std::min(jobs_created.load(), 16); ++i)
        if (is_job(created_jobs[i])) open.push_back(created_jobs[i]);
    return open;
}

// The copies of the fake decoder that `parents` have started (not their
// console hosts, which Windows may keep with them).
std::vector<long> copies_started_by(const std::vector<long>& parents) {
    std::vector<long> copies;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        const long parent = static_cast<long>(entry.th32ParentProcessID);
        if (_stricmp(entry.szExeFile, "fake_decoder.exe") == 0 &&
            std::find(parents.begin(), parents.end(), parent) != parents.end())
            copies.push_back(static_cast<long>(entry.th32ProcessID));
    }
    CloseHandle(snapshot);
    return copies;
}

TEST(DecoderJob, RacingFirstBeginsShareOneJobAndLeaveTheDecodersOwnChildrenOut) {
    constexpr int kThreads = 6;
    test_support::ChildWatchdog watchdog(60);
    const std::vector<long> before = test_support::child_process_ids();
    jobs_created = 0;
    Session* sessions[kThreads] = {};
    {
        PatchedPlugin patched;
        ASSERT_NE(patched.importer, nullptr);
        real_create_job = patched.replace("CreateJobObjectW", &slow_create_job);
        ASSERT_NE(real_create_job, nullptr);
        // Each decoder first starts a process of its own, then waits.
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (Session*& session : sessions) {
            threads.emplace_back([&waiting, &patched, out = &session] {
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                patched.begin("linger_ms 10000\ndelay_ms 60000\n", out);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (Session* session : sessions) ASSERT_NE(session, nullptr) << FovraPluginLastError();

        std::vector<long> decoder_ids;
        for (long id : test_support::child_process_ids())
            if (std::find(before.begin(), before.end(), id) == before.end()) decoder_ids.push_back(id);
        const Watched decoders(decoder_ids);
        ASSERT_EQ(static_cast<int>(decoders.handles().size()), kThreads);
        // The copies the decoders start of themselves, once all have.
        std::vector<long> copy_ids = copies_started_by(decoder_ids);
        for (int tries = 0; tries < 200 && static_cast<int>(copy_ids.size()) < kThreads; ++tries) {
            Sleep(50);
            copy_ids = copies_started_by(decoder_ids);
        }
        const Watched copies(copy_ids);
        ASSERT_EQ(static_cast<int>(copies.handles().size()), kThreads);

        EXPECT_GE(jobs_created.load(), 2) << "the first Begins did not race: the test proves nothing";
        const std::vector<HANDLE> open = open_created_jobs();
        ASSERT_EQ(open.size(), 1u) << "every job but the one in use is closed";
        for (HANDLE decoder : decoders.handles()) EXPECT_EQ(job_member(decoder, open.front()), 1);
        for (HANDLE copy : copies.handles()) EXPECT_EQ(job_member(copy, open.front()), 0);

        for (HANDLE decoder : decoders.handles()) TerminateProcess(decoder, 9);  // End need not wait
        for (Session* session : sessions) patched.importer->End(session);
    }
    // Unloading closed the job: no handle of it is left.
    EXPECT_TRUE(open_created_jobs().empty());
}

using ResumeFn = DWORD(WINAPI*)(HANDLE);
HANDLE unresumed = nullptr;
DWORD WINAPI failing_resume(HANDLE thread) {
    unresumed = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, GetProcessIdOfThread(thread));
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
}

TEST(DecoderJob, ADecoderThatCannotBeResumedIsEndedAndBeginFails) {
    const int children = test_support::child_process_count();
    const long handles = test_support::open_handle_count();
    {
        PatchedPlugin patched;
        ASSERT_NE(patched.importer, nullptr);
        ASSERT_NE(patched.replace("ResumeThread", &failing_resume), nullptr);
        Session* session = reinterpret_cast<Session*>(&patched);
        EXPECT_EQ(patched.begin("frames 1\n", &session), STATUS_START_FAILED);
        EXPECT_EQ(session, nullptr);
        auto last_error = patched.plugin.find<FovraPluginLastErrorFn>("FovraPluginLastError");
        EXPECT_STREQ(last_error(), "could not start ffmpeg - is it installed / on PATH?");
        ASSERT_NE(unresumed, nullptr);
        EXPECT_EQ(WaitForSingleObject(unresumed, 0), WAIT_OBJECT_0) << "the decoder was left suspended";
        TerminateProcess(unresumed, 9);
        CloseHandle(unresumed);
    }
    EXPECT_EQ(test_support::child_process_count(), children);
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

// Without the job, the decoder runs as it did before there was one.
HANDLE WINAPI no_job(LPSECURITY_ATTRIBUTES, LPCWSTR) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return nullptr;
}
BOOL WINAPI refused(HANDLE, HANDLE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST(DecoderJob, WithoutTheJobTheClipStillImports) {
    BOOL host_in_a_job = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &host_in_a_job);
    const char* functions[] = {"CreateJobObjectW", "AssignProcessToJobObject"};
    for (const char* function : functions) {
        SCOPED_TRACE(function);
        const int children = test_support::child_process_count();
        const long handles = test_support::open_handle_count();
        const std::string report = test_support::temp_path("report");
        {
            PatchedPlugin patched;
            ASSERT_NE(patched.importer, nullptr);
            void* replaced = std::string(function) == "CreateJobObjectW"
                                 ? reinterpret_cast<void*>(patched.replace(function, &no_job))
                                 : reinterpret_cast<void*>(patched.replace(function, &refused));
            ASSERT_NE(replaced, nullptr);
            Session* session = nullptr;
            ASSERT_EQ(patched.begin("describe " + report + "\nframes 2\nseed 9\n", &session), STATUS_OK);
            Frame frame(kWidth, kHeight);
            for (unsigned i = 0; i < 2; ++i) {
                ASSERT_EQ(patched.importer->ReadFrame(session, &frame.buffer), STATUS_OK);
                EXPECT_TRUE(frame.holds_pattern(9, i));
            }
            EXPECT_EQ(patched.importer->ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
            patched.importer->End(session);
        }
        if (!host_in_a_job) {
            EXPECT_EQ(report_line(test_support::read_file(report), "job"), "no");
        }
        EXPECT_EQ(test_support::child_process_count(), children);
        EXPECT_EQ(test_support::open_handle_count(), handles);
    }
}

// What the DLL asks of its job, recorded on the way to the system.
using SetJobInformationFn = BOOL(WINAPI*)(HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD);
SetJobInformationFn real_set_job_information = nullptr;
DWORD job_limit_flags = 0;
BOOL WINAPI recording_set_job_information(HANDLE job, JOBOBJECTINFOCLASS kind, LPVOID information, DWORD size) {
    if (kind == JobObjectExtendedLimitInformation && size >= sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION))
        job_limit_flags =
            static_cast<const JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(information)->BasicLimitInformation.LimitFlags;
    return real_set_job_information(job, kind, information, size);
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A decoder that crashes ends at once with its exception's code, and the
// read that waits for it gives 6. Windows shows its error box ("... has
// stopped working") to a crashed program, also to one started without a
// window; until someone closes it the decoder lives on holding its pipe,
// and ReadFrame waits. The plug-in's job makes its members die on an
// unhandled exception, which Windows does by setting SEM_NOGPFAULTERRORBOX
// in each. A decoder inherits the host's error mode otherwise, so the host
// here clears its own while it begins one in the job. Outside the job
// (refused) nothing changes: there the host hides the box itself, so that
// the case cannot wait on a dialog on Windows either.
TEST(DecoderJob, ADecoderThatCrashesMidFrameEndsAtOnceWithItsExceptionCode) {
    struct Case {
        const char* name;
        bool in_job;
        UINT host_error_mode;  // the decoder inherits it
    };
    const Case cases[] = {
        {"in the job, begun by a host that would let the box show", true, 0},
        {"outside the job, refused, begun by a host that hides the box", false, SEM_NOGPFAULTERRORBOX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ChildWatchdog watchdog(60);
        PatchedPlugin patched;
        ASSERT_NE(patched.importer, nullptr);
        job_limit_flags = 0;
        real_set_job_information = patched.replace("SetInformationJobObject", &recording_set_job_information);
        ASSERT_NE(real_set_job_information, nullptr);
        if (!c.in_job) {
            ASSERT_NE(patched.replace("AssignProcessToJobObject", &refused), nullptr);
        }

        const std::string report = test_support::temp_path("report");
        const std::vector<long> before = test_support::child_process_ids();
        Session* session = nullptr;
        const UINT host_mode = SetErrorMode(c.host_error_mode);
        // It pauses before the crash, so that it can be opened first.
        const StatusCode begun =
            patched.begin("describe " + report + "\nframes 1\ncut 100\nseed 4\npause_ms 300\nfault\n", &session);
        SetErrorMode(host_mode);
        ASSERT_EQ(begun, STATUS_OK);
        std::vector<long> decoder_ids;
        for (long id : test_support::child_process_ids())
            if (std::find(before.begin(), before.end(), id) == before.end()) decoder_ids.push_back(id);
        const Watched decoder(decoder_ids);
        ASSERT_EQ(decoder.handles().size(), 1u);

        Frame frame(kWidth, kHeight);
        ASSERT_EQ(patched.importer->ReadFrame(session, &frame.buffer), STATUS_OK);
        EXPECT_TRUE(frame.holds_pattern(4, 0));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(patched.importer->ReadFrame(session, &frame.buffer), STATUS_TRUNCATED_FRAME);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        auto last_error = patched.plugin.find<FovraPluginLastErrorFn>("FovraPluginLastError");
        EXPECT_STREQ(last_error(), "the stream ended mid-frame - ffmpeg likely failed");
        EXPECT_FALSE(watchdog.fired()) << "the crashed decoder held the read until the watchdog ended it";
        EXPECT_LT(took, 10000) << "the crashed decoder lived on for " << took << " ms";
        patched.importer->End(session);

        ASSERT_EQ(WaitForSingleObject(decoder.handles().front(), 0), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(decoder.handles().front(), &code);
        EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << std::hex << code;
        const std::string described = test_support::read_file(report);
        std::printf("[ crashed  ] %s: 6 after %lld ms (the crash came ~300 ms into the read), exit code 0x%lx, %s\n",
                    c.name, static_cast<long long>(took), code, report_line(described, "error_mode").c_str());
        EXPECT_EQ(report_line(described, "job"), c.in_job ? "yes" : "no") << described;
        if (!c.in_job) continue;
        EXPECT_NE(job_limit_flags & JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION, 0u)
            << "the job lets a crashed decoder wait on the error box";
        // Wine takes the limit but keeps no error mode for the job's members
        // (nor does a child inherit its parent's), and shows no error box.
        const unsigned long mode = std::stoul(report_line(described, "error_mode"), nullptr, 16);
        if (under_wine()) {
            std::printf("[ crashed  ] Wine does not set SEM_NOGPFAULTERRORBOX in the job's members; not checked\n");
        } else {
            EXPECT_NE(mode & SEM_NOGPFAULTERRORBOX, 0u) << "the decoder may show the error box: " << described;
        }
    }
}

}  // namespace
