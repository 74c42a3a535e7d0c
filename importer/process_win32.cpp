// Windows process layer: CreatePipe, SetHandleInformation, GetStdHandle,
// CreateProcessA, ReadFile, WaitForSingleObject, GetExitCodeProcess,
// TerminateProcess and CloseHandle, in the order the session asks for them.
//
// CreateProcessA with inheritance on would pass the child every inheritable
// handle of the host: when two sessions start at once on two threads, one
// child could inherit the other session's pipe write end, and that session
// would not see its end of stream until the unrelated child exits. So each
// child gets an explicit handle list: its own write end and the standard
// handles it is given, nothing else.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "importer/process.h"

namespace ffmpeg_import::process {
namespace {

// The handles one child may inherit. Every entry is valid, inheritable and
// listed once, or CreateProcessA refuses the whole list.
class InheritList {
public:
    InheritList() = default;
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        for (int i = 0; i < duplicate_count_; ++i) CloseHandle(duplicates_[i]);
    }

    void add_own(HANDLE handle) { add_once(handle); }

    // A host standard handle as the child should get it. A host without a
    // console has null or invalid ones: passed on as they are, unlisted.
    // One that is not inheritable is passed as an inheritable duplicate
    // that is closed again once the child has started.
    HANDLE add_standard(HANDLE handle) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags)) return handle;  // not listable (old console)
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
    HANDLE duplicates_[2] = {};
    int duplicate_count_ = 0;
};

// Room for a one-attribute list without touching the heap.
constexpr std::size_t kAttributeListBytes = 128;

}  // namespace

bool create_pipe(Pipe* pipe) noexcept {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = TRUE;
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &security, 0)) return false;
    pipe->read_end = read_end;
    pipe->write_end = write_end;
    return true;
}

void keep_read_end_private(PipeEnd read_end) noexcept {
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);  // result ignored
}

bool start_child(const DecoderCommand& command, PipeEnd output, Child* child) noexcept {
    InheritList inherit;
    inherit.add_own(output);
    HANDLE child_input = inherit.add_standard(GetStdHandle(STD_INPUT_HANDLE));
    HANDLE child_error = inherit.add_standard(GetStdHandle(STD_ERROR_HANDLE));

    alignas(std::max_align_t) unsigned char attribute_storage[kAttributeListBytes];
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage);
    SIZE_T attribute_bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_bytes);
    if (attribute_bytes > sizeof attribute_storage ||
        !InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_bytes))
        return false;
    bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.handles(),
                                            inherit.count() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = child_error;
    startup.lpAttributeList = attributes;

    // CreateProcessA may write into the command line, so it gets a copy.
    char command_line[kCommandCapacity];
    std::memcpy(command_line, command.text, sizeof command_line);

    PROCESS_INFORMATION started{};
    bool ok = listed && CreateProcessA(nullptr, command_line, nullptr, nullptr, TRUE,
                                       CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                       &startup.StartupInfo, &started);
    DeleteProcThreadAttributeList(attributes);
    if (!ok) return false;
    CloseHandle(started.hThread);
    child->handle = started.hProcess;
    child->exit = Exit::running;
    return true;
}

void close_pipe_end(PipeEnd end) noexcept { CloseHandle(end); }

std::size_t read_pipe(PipeEnd end, void* into, std::size_t size) noexcept {
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(std::min(size, kMaxReadBytes));
    if (!ReadFile(end, into, wanted, &got, nullptr)) return 0;
    return got;
}

std::size_t read_pipe_into(PipeEnd end, const RowSpan* spans, int) noexcept {
    return read_pipe(end, spans[0].data, spans[0].size);
}

Exit wait_for_exit(Child* child, int milliseconds) noexcept {
    if (child->exit != Exit::running) return child->exit;
    if (WaitForSingleObject(child->handle, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return Exit::running;
    DWORD code = 0;
    if (!GetExitCodeProcess(child->handle, &code)) child->exit = Exit::unknown;
    else child->exit = code == 0 ? Exit::clean : Exit::failed;
    return child->exit;
}

void terminate_child(Child* child) noexcept { TerminateProcess(child->handle, 1); }

void release_child(Child* child) noexcept { CloseHandle(child->handle); }

}  // namespace ffmpeg_import::process
