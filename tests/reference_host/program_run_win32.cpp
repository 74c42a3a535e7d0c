/*
 * Starts test programs on Windows with CreateProcessA: the arguments are joined into one command
 * line, quoted so the child's C runtime splits them back unchanged, and the child inherits handles
 * to NUL and two fresh temp files as its standard input, output and error. The process handle
 * becomes RunningProgram::id. finish_program waits on that handle, takes the exit code and peak
 * working set, closes it, then reads the files, putting any start failure before the error text.
 */
#include <windows.h>
#include <psapi.h>

#include "tests/reference_host/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/start_retry_win32.h"

namespace host_test {

namespace {

std::string own_folder() {
    char path[MAX_PATH];
    // With a null module this is the running test's own path; `length` excludes the terminating
    // null.
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // If no separator is found, npos + 1 wraps to 0 and the folder is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// One argument as the C runtime splits it back: quotes around, backslashes
// doubled only before a quote.
std::string quoted(const std::string& arg) {
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are doubled only before a quote, plus one more to escape it: a\"b becomes
        // a\\\"b, while C:\x stays as it is.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

HANDLE inheritable_file(const std::string& path, bool write) {
    // The handles are made inheritable, and CreateProcessA is called with inheritance on, so the
    // child receives them. Shared read and write access lets the files be opened again while these
    // handles are open, and CREATE_ALWAYS empties any earlier output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string program_beside_tests(const std::string& name) { return own_folder() + name + ".exe"; }
std::string library_beside_tests(const std::string& name) { return own_folder() + name + ".dll"; }

RunningProgram start_program(const std::vector<std::string>& args) {
    RunningProgram program;
    program.out_path = test_support::temp_path("out");
    program.err_path = test_support::temp_path("err");
    std::string command;
    // Arguments are separated by single spaces, and every one is quoted, even empty ones.
    for (const std::string& arg : args) command += (command.empty() ? "" : " ") + quoted(arg);

    HANDLE input = inheritable_file("NUL", false);
    HANDLE output = inheritable_file(program.out_path, true);
    HANDLE error = inheritable_file(program.err_path, true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    // The code counts the start as successful only when this returns ERROR_SUCCESS; any other code
    // is put into start_error.
    const DWORD start_error = test_support::start_retrying(args.empty() ? "a program" : args[0].c_str(), [&] {
        std::string line = command;  // CreateProcessA may write into it
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    });
    if (start_error == ERROR_SUCCESS) {
        // Only the process handle is needed to wait on.
        CloseHandle(started.hThread);
        program.id = reinterpret_cast<long long>(started.hProcess);
    } else {
        program.start_error = "CreateProcessA failed with error " + std::to_string(start_error) + "\n";
    }
    // The parent's copies are closed whether or not the start worked, leaving the child as the
    // only holder of the output files.
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    return program;
}

ProgramResult finish_program(const RunningProgram& program) {
    ProgramResult result;
    // -1 means the start failed; there is then no process to wait on.
    if (program.id != -1) {
        HANDLE process = reinterpret_cast<HANDLE>(program.id);
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        result.exit_code = static_cast<int>(code);
        PROCESS_MEMORY_COUNTERS memory{};
        if (K32GetProcessMemoryInfo(process, &memory, sizeof memory))
            result.peak_memory_bytes = static_cast<long long>(memory.PeakWorkingSetSize);
        CloseHandle(process);
    }
    result.out = test_support::read_file(program.out_path);
    // A start failure is put first in err, where the tests print it when a check fails.
    result.err = program.start_error + test_support::read_file(program.err_path);
    return result;
}

}  // namespace host_test
