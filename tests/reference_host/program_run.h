// Running import_clip from a test: arguments as a list, standard output and
// standard error captured in files, standard input empty.
#pragma once

#include <string>
#include <vector>

namespace host_test {

struct ProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    long long peak_memory_bytes = 0;  // largest resident set; 0 when the system does not tell
};

// A started program. `id` is the process id (POSIX) or handle (Windows).
struct RunningProgram {
    long long id = -1;
    std::string out_path;
    std::string err_path;
    std::string start_error;  // why it did not start, where it did not (Windows)
};

RunningProgram start_program(const std::vector<std::string>& args);

// Waits for the program and collects its output.
ProgramResult finish_program(const RunningProgram& program);

inline ProgramResult run_program(const std::vector<std::string>& args) { return finish_program(start_program(args)); }

// A program built into the same folder as this test ("import_clip" gets
// ".exe" on Windows).
std::string program_beside_tests(const std::string& name);

// A shared library built into the same folder, by base name.
std::string library_beside_tests(const std::string& name);

#ifndef _WIN32
// Sends `signal` to the program.
void signal_program(const RunningProgram& program, int signal);

// Like finish_program, but kills the program if it has not exited within
// `milliseconds` (exit code -1 then), so a stuck run fails instead of
// hanging the suite.
ProgramResult finish_program_within(const RunningProgram& program, int milliseconds);

// True when a live process has `text` in its command line.
bool process_running_with(const std::string& text);
#endif

}  // namespace host_test
