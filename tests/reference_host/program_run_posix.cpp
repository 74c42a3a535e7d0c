/*
 * Starts test programs with posix_spawn, with standard input from /dev/null and standard output
 * and error sent to fresh temp files, then reaps them with wait4 and reads the files back.
 * start_program comes first; finish_program, called on its own or through finish_program_within,
 * reaps the child once and only then reads its output. signal_program and process_running_with let
 * a test interrupt a run and look through /proc for processes left behind.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/reference_host/program_run.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace host_test {

namespace {
// The running test's path comes from /proc/self/exe; the trailing "/" lets names be appended
// directly.
std::string own_folder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/"; }
}  // namespace

std::string program_beside_tests(const std::string& name) { return own_folder() + name; }
std::string library_beside_tests(const std::string& name) { return own_folder() + name + ".so"; }

RunningProgram start_program(const std::vector<std::string>& args) {
    RunningProgram program;
    program.out_path = test_support::temp_path("out");
    program.err_path = test_support::temp_path("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, program.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, program.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The id is kept only when posix_spawn returns 0; otherwise it stays -1 and finish_program
    // skips the wait, leaving exit code -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) program.id = pid;
    posix_spawn_file_actions_destroy(&actions);
    return program;
}

ProgramResult finish_program(const RunningProgram& program) {
    ProgramResult result;
    if (program.id > 0) {
        int status = 0;
        rusage usage{};
        // A signal arriving during the wait makes wait4 fail with EINTR; the loop waits again
        // rather than read an unset status.
        while (wait4(static_cast<pid_t>(program.id), &status, 0, &usage) < 0 && errno == EINTR) {
        }
        // A program killed by a signal reads as 128 plus its number, so SIGINT (2) gives 130, the
        // same as a program that exits with 130 itself.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.peak_memory_bytes = static_cast<long long>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
    }
    result.out = test_support::read_file(program.out_path);
    result.err = test_support::read_file(program.err_path);
    return result;
}

ProgramResult finish_program_within(const RunningProgram& program, int milliseconds) {
    // Looks without reaping, so finish_program still collects the status.
    auto exited = [&] {
        siginfo_t info{};
        // With WNOHANG, waitid returns 0 even while the child is still running and leaves si_pid
        // at 0, so both checks are needed.
        return waitid(P_PID, static_cast<id_t>(program.id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid != 0;
    };
    // Polls every 10 ms; the time spent in the checks is not counted, so the real wait can be a
    // little longer than asked.
    for (int waited = 0; waited < milliseconds && !exited(); waited += 10) usleep(10 * 1000);
    // The second look catches an exit during the last sleep.
    if (exited()) return finish_program(program);
    kill(static_cast<pid_t>(program.id), SIGKILL);
    ProgramResult result = finish_program(program);
    // -1 marks the timeout, so it differs from the 137 that a kill by SIGKILL would otherwise
    // show.
    result.exit_code = -1;
    return result;
}

void signal_program(const RunningProgram& program, int signal) { kill(static_cast<pid_t>(program.id), signal); }

bool process_running_with(const std::string& text) {
    // Entries that are not processes have no cmdline, so they read as empty. The arguments in
    // cmdline are separated by NUL bytes, so text matches within one argument only.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::ostringstream command;
        command << in.rdbuf();
        if (command.str().find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace host_test
