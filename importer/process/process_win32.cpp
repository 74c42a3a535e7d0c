// Windows process layer: CreateNamedPipeW and CreateFileW for the pipe,
// SetHandleInformation, GetStdHandle, CreateProcessW, overlapped ReadFile
// with WaitForMultipleObjects, WaitForSingleObject, GetExitCodeProcess,
// TerminateProcess and CloseHandle, in the order the session asks for them.
//
// The pipe lets in only the user the host acts as (pipe_security_win32.h),
// and its read end is not inheritable from its creation.
//
// The pipe is a named pipe, not CreatePipe's, so that a read can wait for
// data and for the decoder's exit at once: any process the host (or
// another plug-in) starts with inheritance on while our write end is
// inheritable takes a copy of it, and a blocking read would then not see
// the end of the stream until that unrelated process exits. The write end
// is inheritable only for the moment of our own CreateProcessW.
//
// CreateProcess with inheritance on would pass the child every inheritable
// handle of the host: when two sessions start at once on two threads, one
// child could inherit the other session's pipe write end, and that session
// would not see its end of stream until the unrelated child exits. So each
// child gets an explicit handle list: its own write end, its own NUL input
// and the host's standard error, nothing else.
//
// The decoder's standard input is the NUL device, never the host's: FFmpeg
// reads keys from an input that is not a console ('q' ends the clip early
// and looks like a clean end, 'c' waits for a command forever).
//
// A decoder named without a folder is found by program_search_win32.cpp,
// never in the current folder. Every decoder, found or named with a
// folder, is started by the full path Windows opens for it, given as the
// application name, once program_path_win32.cpp has judged that very
// path: a batch file is never started, however its path is spelled
// ("dec.bat\.", "dec.bat\x\..", an 8.3 name), since Windows would hand it
// to cmd.exe, which searches for it again (current folder first) and
// expands `%` in the clip's path. The command line stays the narrow text
// the session built; it goes to CreateProcessW converted exactly as
// CreateProcessA would convert it, so that a program found in a folder
// whose name lies outside the ANSI code page still starts.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "importer/process/decoder_job_win32.h"
#include "importer/process/pipe_security_win32.h"
#include "importer/process/process.h"
#include "importer/process/program_path_win32.h"
#include "importer/process/program_search_win32.h"
#include "importer/text/command_line_limits.h"
#include "importer/text/narrow_text_win32.h"

namespace ffmpeg_import::process {
namespace {

// The handles one child may inherit. Every entry is valid, inheritable and
// listed once, or CreateProcess refuses the whole list.
class InheritList {
public:
    InheritList() = default;
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        for (int i = 0; i < duplicate_count_; ++i) CloseHandle(duplicates_[i]);
    }

    void add_own(HANDLE handle) {
        if (handle != nullptr) add_once(handle);
    }

    // A host standard handle as the child should get it. A host without a
    // console has null or invalid ones, and Windows 7 gives console
    // handles as pseudo-handles (value & 3 == 3) that no handle list may
    // hold: these are passed on as they are, unlisted. One that is not
    // inheritable is passed as an inheritable duplicate that is closed
    // again once the child has started.
    HANDLE add_standard(HANDLE handle) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
        if ((reinterpret_cast<std::uintptr_t>(handle) & 3) == 3) return handle;
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags)) return handle;
        if ((flags & HANDLE_FLAG_INHERIT) == 0) {
            HANDLE duplicate = nullptr;
            if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, TRUE,
                                 DUPLICATE_SAME_ACCESS))
                return nullptr;
            duplicates_[duplicate_count_++] = duplicate;
            handle = duplicate;
        }
        add_once(handle);
        return handle;
    }

    HANDLE* handles() { return handles_; }
    int count() const { return count_; }

private:
    void add_once(HANDLE handle) {
        if (std::find(handles_, handles_ + count_, handle) == handles_ + count_) handles_[count_++] = handle;
    }

    HANDLE handles_[3] = {};
    int count_ = 0;
    HANDLE duplicates_[1] = {};
    int duplicate_count_ = 0;
};

// The NUL device, inheritable, for the child's standard input (or its
// standard error, when that goes nowhere); closed by its owner once the
// child has started. Null if it cannot be opened (or is not wanted, access
// 0): the child then has no such handle at all, which is still not the
// host's.
class NulDevice {
public:
    explicit NulDevice(DWORD access) {
        if (access == 0) return;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle_ = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) handle_ = nullptr;
    }
    NulDevice(const NulDevice&) = delete;
    NulDevice& operator=(const NulDevice&) = delete;
    ~NulDevice() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// The program to start, as the full path Windows opens for it: the file
// found for a bare name, or the decoder text with a folder in it (with
// ".exe" added as CreateProcess adds it). False, saying why, when a bare
// name is found nowhere, and for a batch file or a stream however it is
// spelled (program_path_win32.h). The text is judged once widened, as
// CreateProcess will read it, and started by exactly the path judged.
bool choose_program(const CommandLine& command, wchar_t (&program)[kProgramPathCapacity],
                    StartFailure* failure) {
    wchar_t name[kProgramNameCapacity];
    if (!widen(command.program, name)) {
        *failure = {"MultiByteToWideChar", static_cast<int>(GetLastError())};
        return false;
    }
    wchar_t named[kProgramPathCapacity];
    if (names_a_folder(name)) {
        if (!with_default_extension(name, named)) {
            *failure = {"the program's path is too long", 0};
            return false;
        }
    } else if (!find_program(name, named)) {
        *failure = {"no such program in the host's folder, the system folders or PATH's folders", 0};
        return false;
    }
    if (!program_to_start(named, program)) {
        *failure = {"not a program's path that is started (a batch file, a stream, or a name Windows reads "
                    "otherwise)",
                    0};
        return false;
    }
    return true;
}

// Room for a one-attribute list without touching the heap.
constexpr std::size_t kAttributeListBytes = 128;

// The pipe's buffer. With the system's default each ReadFile takes one of
// the decoder's 32 KiB writes; 1 MiB lets the decoder run ahead, so a read
// finds more waiting: under Wine a contiguous import got about a fifth
// faster with fewer calls per frame (scripts/bench.sh). The bench builds
// other sizes by defining FFMPEG_IMPORT_PIPE_BYTES (0 = the default).
#ifndef FFMPEG_IMPORT_PIPE_BYTES
#define FFMPEG_IMPORT_PIPE_BYTES (1 << 20)
#endif
constexpr DWORD kPipeBytes = FFMPEG_IMPORT_PIPE_BYTES;

// "\\.\pipe\ffmpeg_import-" and four numbers of 16 hex digits at most.
constexpr std::size_t kPipeNameCapacity = 96;

// A name for the pipe: this process, this thread, the moment and the
// attempt, so that names seldom meet. What makes the pipe ours alone is
// FILE_FLAG_FIRST_PIPE_INSTANCE, which fails the creation when the name
// is already taken; the next attempt then has another name.
void name_pipe(wchar_t (&name)[kPipeNameCapacity], unsigned attempt) {
    LARGE_INTEGER moment{};
    QueryPerformanceCounter(&moment);
    const unsigned long long parts[] = {GetCurrentProcessId(), GetCurrentThreadId(),
                                        static_cast<unsigned long long>(moment.QuadPart), attempt};
    constexpr wchar_t kPrefix[] = L"\\\\.\\pipe\\ffmpeg_import";
    std::size_t length = sizeof kPrefix / sizeof kPrefix[0] - 1;
    std::copy(kPrefix, kPrefix + length, name);
    for (unsigned long long part : parts) {
        name[length++] = L'-';
        int shift = 60;
        while (shift > 0 && (part >> shift) == 0) shift -= 4;
        for (; shift >= 0; shift -= 4) name[length++] = L"0123456789abcdef"[(part >> shift) & 0xF];
    }
    name[length] = L'\0';
}

// Only the writers' close ends a stream; any other failure is a failure.
ReadResult after_failure(DWORD error) {
    return {error == ERROR_BROKEN_PIPE ? ReadOutcome::ended : ReadOutcome::failed, 0};
}

// A process that dies of an unhandled exception, or is ended as Ctrl+C
// ends it, exits with the exception's status: an NTSTATUS of the error
// class (0xC0000005 for an access violation). A program's own exit codes
// stay below it.
constexpr DWORD kExceptionExitCodes = 0xC0000000;

// Attempts at a pipe of our own: each with a new name.
constexpr unsigned kPipeAttempts = 4;

// Attempts at starting the decoder when the start fails with
// ERROR_INTERNAL_ERROR, the one failure tried again. Under Wine (Debian's
// wine64, which has no preloader) about one start in ten thousand fails
// so (2 of 20,000 with both cores busy), before the new process runs an
// instruction of its own: the system's address randomisation put the new
// process's heap over the page Wine shares with every process
// (0x7ffe0000), the process gives up, and CreateProcess reports this
// error. The next start is laid out anew. A failed CreateProcess leaves
// no process behind, so trying again cannot start a decoder twice; every
// other error is the answer at once.
constexpr unsigned kStartAttempts = 3;

}  // namespace

bool create_pipe(Pipe* pipe) noexcept {
    OwnUserOnly door;
    if (!door.ok()) return false;
    wchar_t name[kPipeNameCapacity];
    for (unsigned attempt = 0; attempt < kPipeAttempts; ++attempt) {
        name_pipe(name, attempt);
        // Refused when another process already holds the name (one planted
        // there to read our output, say); remote clients are refused
        // outright. Not inheritable: the read end stays ours alone.
        HANDLE server = CreateNamedPipeW(
            name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kPipeBytes, 0,
            door.attributes());
        if (server == INVALID_HANDLE_VALUE) continue;
        // The child's end: synchronous, as programs expect of their output,
        // and not inheritable until start_child lends it. It asks to be
        // known to the server anonymously, though the server is ours. A
        // client of our own user that connected first has taken the one
        // instance: that one is given up, and the next name tried.
        HANDLE client = CreateFileW(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            CloseHandle(server);
            continue;
        }
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ready == nullptr) {
            CloseHandle(client);
            CloseHandle(server);
            return false;
        }
        pipe->read_end = {server, ready};
        pipe->write_end = client;
        return true;
    }
    return false;
}

bool start_child(const CommandLine& command, WriteEnd output, ErrorOutput errors, Child* child,
                 StartFailure* failure) noexcept {
    wchar_t program[kProgramPathCapacity];
    wchar_t command_line[kCommandLineCapacity];  // CreateProcessW may write into it
    if (!choose_program(command, program, failure)) return false;
    if (!widen(command.text, command_line)) {
        *failure = {"MultiByteToWideChar", static_cast<int>(GetLastError())};
        return false;
    }

    NulDevice input(GENERIC_READ);
    NulDevice no_errors(errors == ErrorOutput::discarded ? GENERIC_WRITE : 0);
    InheritList inherit;
    inherit.add_own(output);
    inherit.add_own(input.handle());
    HANDLE child_error = errors == ErrorOutput::discarded ? no_errors.handle()
                                                          : inherit.add_standard(GetStdHandle(STD_ERROR_HANDLE));
    if (errors == ErrorOutput::discarded) inherit.add_own(child_error);

    alignas(std::max_align_t) unsigned char attribute_storage[kAttributeListBytes];
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage);
    SIZE_T attribute_bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_bytes);
    if (attribute_bytes > sizeof attribute_storage) {
        *failure = {"InitializeProcThreadAttributeList", ERROR_INSUFFICIENT_BUFFER};
        return false;
    }
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_bytes)) {
        *failure = {"InitializeProcThreadAttributeList", static_cast<int>(GetLastError())};
        return false;
    }
    const char* step = "UpdateProcThreadAttribute";
    bool ok = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.handles(),
                                        inherit.count() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.handle();
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = child_error;
    startup.lpAttributeList = attributes;

    // Inheritable for this call only: the handle list keeps it out of our
    // other children, and no other process can take it after the call.
    // Suspended, so that it joins the job before it runs an instruction of
    // its own (decoder_job_win32.h).
    PROCESS_INFORMATION started{};
    if (ok) {
        step = "SetHandleInformation";
        ok = SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    DWORD error = ERROR_SUCCESS;
    unsigned attempts = 0;
    if (ok) {
        step = "CreateProcessW";
        while (true) {
            ++attempts;
            ok = CreateProcessW(program, command_line, nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                nullptr, &startup.StartupInfo, &started);
            if (ok) break;
            error = GetLastError();
            if (error != ERROR_INTERNAL_ERROR || attempts == kStartAttempts) break;
            // CreateProcessW may have written into the command line.
            if (!widen(command.text, command_line)) {
                step = "MultiByteToWideChar";
                error = GetLastError();
                break;
            }
        }
    } else {
        // Taken before the clean-up below can overwrite it.
        error = GetLastError();
    }
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    DeleteProcThreadAttributeList(attributes);
    if (!ok) {
        *failure = {step, static_cast<int>(error), attempts == 0 ? 1 : attempts};
        return false;
    }
    join_decoder_job(started.hProcess);  // refused: it runs outside the job, as it would without one
    ok = resume_decoder(started.hProcess, started.hThread);
    const DWORD resume_error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(started.hThread);
    if (!ok) {
        CloseHandle(started.hProcess);
        *failure = {"ResumeThread", static_cast<int>(resume_error)};
        return false;
    }
    child->handle = started.hProcess;
    child->exit = Exit::running;
    return true;
}

void close_pipe_end(ReadEnd end) noexcept {
    CloseHandle(end.pipe);
    CloseHandle(end.ready);
}

void close_pipe_end(WriteEnd end) noexcept { CloseHandle(end); }

ReadResult read_pipe(ReadEnd end, Child* child, void* into, std::size_t size) noexcept {
    const DWORD wanted = static_cast<DWORD>(std::min(size, kMaxReadBytes));
    bool child_exited = false;
    for (;;) {
        // Once the child is gone, all it wrote is in the pipe: read that
        // out, and when nothing is left, the stream is over, whoever else
        // may still hold a copy of the write end.
        if (child_exited) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(end.pipe, nullptr, 0, nullptr, &waiting, nullptr)) return after_failure(GetLastError());
            if (waiting == 0) return {ReadOutcome::ended, 0};
        }
        OVERLAPPED request{};
        request.hEvent = end.ready;
        DWORD got = 0;
        if (!ReadFile(end.pipe, into, wanted, nullptr, &request)) {
            if (GetLastError() != ERROR_IO_PENDING) return after_failure(GetLastError());
            // Nothing waiting: sleep until data comes or the child exits.
            HANDLE wake_on[2] = {end.ready, child != nullptr ? child->handle : nullptr};
            const DWORD waits = child != nullptr && !child_exited ? 2 : 1;
            const DWORD woke = WaitForMultipleObjects(waits, wake_on, FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0) CancelIoEx(end.pipe, &request);
            // The request may have completed before the cancel: its bytes count.
            const bool read = GetOverlappedResult(end.pipe, &request, &got, TRUE);
            const DWORD error = read ? ERROR_SUCCESS : GetLastError();
            if (woke != WAIT_OBJECT_0 && woke != WAIT_OBJECT_0 + 1) return {ReadOutcome::failed, 0};
            if (woke == WAIT_OBJECT_0 + 1) child_exited = true;
            if (!read && !(child_exited && error == ERROR_OPERATION_ABORTED)) return after_failure(error);
        } else if (!GetOverlappedResult(end.pipe, &request, &got, FALSE)) {
            return after_failure(GetLastError());
        }
        if (got > 0) return {ReadOutcome::data, got};
        // 0 bytes without the end: a writer wrote nothing. Read again.
    }
}

ReadResult read_pipe_into(ReadEnd end, Child* child, const RowSpan* spans, int) noexcept {
    return read_pipe(end, child, spans[0].data, spans[0].size);
}

Exit wait_for_exit(Child* child, int milliseconds) noexcept {
    if (child->exit != Exit::running) return child->exit;
    if (WaitForSingleObject(child->handle, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return Exit::running;
    DWORD code = 0;
    if (!GetExitCodeProcess(child->handle, &code)) child->exit = Exit::unknown;
    else child->exit = code == 0 ? Exit::clean : code >= kExceptionExitCodes ? Exit::killed : Exit::failed;
    return child->exit;
}

void terminate_child(Child* child) noexcept { TerminateProcess(child->handle, 1); }

void release_child(Child* child) noexcept { CloseHandle(child->handle); }

}  // namespace ffmpeg_import::process
