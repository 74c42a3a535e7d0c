// fake_decoder: answers the importer's decoder command line with a scripted
// raw RGBA stream.
//
// It takes the frame size from "pad=W:H" in the -vf argument (the box the
// picture is padded to) and a scenario from the file named by -i. A
// scenario is lines of "key value"; other lines are passed over, so a
// scenario may follow the first bytes of a real clip's header:
//   frames N        whole frames to write (default 0)
//   cut BYTES       then write only BYTES bytes of one more frame
//   seed S          pattern seed (see frame_pattern.h), default 0
//   stderr BYTES    first write this many bytes to standard error
//   delay_ms N      wait before writing anything
//   record PATH     write the command line as received to PATH: the raw
//                   text on Windows, one argument per line elsewhere
//   hang            after writing, sleep until killed (never writes again,
//                   so a closed output goes unnoticed)
//   exit CODE       exit code (default 0)
//   chunk BYTES     write the stream in pieces of BYTES bytes, one write
//                   each and cut without regard to rows or frames, so the
//                   reader sees rows arrive in parts and a piece may end
//                   one frame and begin the next
//   stderr_per_frame BYTES
//                   write this many bytes to standard error before each
//                   frame (a chatty decoder on the host's standard error)
//   crash           after writing, die at once as if killed (SIGKILL, or
//                   TerminateProcess with code 9) instead of exiting
//   fault           after writing (and pausing), crash for real: a write to
//                   address 0, an access violation (SIGSEGV) that nothing
//                   handles, so the system's own crash handling runs (on
//                   Windows, error reporting and its dialog, unless the
//                   error mode forbids it; under Wine, its debugger)
//   pause_ms N      after writing, wait with the output still open before
//                   exiting (or crashing): the reader sees the end late
//   close_output    after writing (and pausing), close standard output but
//                   go on running: with hang, a decoder that lingers
//   empty_write_at BYTES
//                   once BYTES bytes of the stream are out, pause, write 0
//                   bytes (a Windows pipe wakes a waiting reader with 0
//                   bytes for it), pause again and go on
//   mark_started DIR
//                   first create an empty file in DIR named after its
//                   process id: a test can tell when all its decoders run
//   refuse_video_decoder
//                   when the command names a video decoder (-c:v...), fail at
//                   once as an FFmpeg built without it does: a line on
//                   standard error, exit code 1, no output
//   refuse_filter NAME
//                   when the filters (-vf) name NAME, fail at once as an
//                   FFmpeg built without that filter does: a line on
//                   standard error, exit code 1, no output
//   refuse_filter_lacking TEXT
//                   when the filters (-vf) name zscale but do not hold TEXT,
//                   fail at once as zscale does on a first frame it cannot
//                   convert: a line on standard error, exit code 1, no output
//   refuse_argument TEXT
//                   when an argument is TEXT (-map, say), fail at once as an
//                   FFmpeg that cannot do what it asks does: a line on
//                   standard error, exit code 1, no output
//   linger_ms N     first start a process of its own that holds a copy of
//                   the output for N ms and outlives the decoder: the
//                   stream's writers then outlast the decoder's exit
//   describe PATH   write to PATH who the decoder is and what it was given:
//                   "program FULL_PATH" (UTF-8), "stdin KIND" (nul, pipe,
//                   file, console, none or other; a pipe or console is not
//                   read), "stderr KIND" (the same kinds), on Windows
//                   "job yes|no" (whether it runs in a job object) and
//                   "error_mode 0xN" (GetErrorMode(): a job that makes its
//                   members die on an unhandled exception sets
//                   SEM_NOGPFAULTERRORBOX, 0x2, in them), and elsewhere
//                   "fds N N ..." (every descriptor open in it)
// A scenario file that cannot be read ends at once with exit code 1 and no
// output, like a decoder that cannot open its clip.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tools/fake_decoder/access_violation.h"
#include "tools/fake_decoder/frame_pattern.h"

namespace {

struct Scenario {
    long frames = 0;
    long cut = -1;
    unsigned seed = 0;
    long stderr_bytes = 0;
    long delay_ms = 0;
    std::string record;
    bool hang = false;
    bool refuse_video_decoder = false;
    std::string refuse_filter;
    std::string refuse_filter_lacking;
    std::string refuse_argument;
    int exit_code = 0;
    long chunk = 0;
    long stderr_per_frame = 0;
    bool crash = false;
    bool fault = false;
    long pause_ms = 0;
    bool close_output = false;
    std::string describe;
    std::string mark_started;
    long empty_write_at = -1;
    long linger_ms = 0;
};

bool load_scenario(const char* path, Scenario* scenario) {
    // Binary: a clip header before the scenario may hold 0x1A, which text
    // mode on Windows takes for the end of the file.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char key[64];
    char value[1024];
    char line[1200];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        value[0] = '\0';
        if (std::sscanf(line, "%63s %1023[^\r\n]", key, value) < 1) continue;
        std::string k = key;
        if (k == "frames") scenario->frames = std::atol(value);
        else if (k == "cut") scenario->cut = std::atol(value);
        else if (k == "seed") scenario->seed = static_cast<unsigned>(std::atol(value));
        else if (k == "stderr") scenario->stderr_bytes = std::atol(value);
        else if (k == "delay_ms") scenario->delay_ms = std::atol(value);
        else if (k == "record") scenario->record = value;
        else if (k == "hang") scenario->hang = true;
        else if (k == "exit") scenario->exit_code = std::atoi(value);
        else if (k == "chunk") scenario->chunk = std::atol(value);
        else if (k == "stderr_per_frame") scenario->stderr_per_frame = std::atol(value);
        else if (k == "crash") scenario->crash = true;
        else if (k == "fault") scenario->fault = true;
        else if (k == "pause_ms") scenario->pause_ms = std::atol(value);
        else if (k == "close_output") scenario->close_output = true;
        else if (k == "describe") scenario->describe = value;
        else if (k == "mark_started") scenario->mark_started = value;
        else if (k == "empty_write_at") scenario->empty_write_at = std::atol(value);
        else if (k == "linger_ms") scenario->linger_ms = std::atol(value);
        else if (k == "refuse_video_decoder") scenario->refuse_video_decoder = true;
        else if (k == "refuse_filter") scenario->refuse_filter = value;
        else if (k == "refuse_filter_lacking") scenario->refuse_filter_lacking = value;
        else if (k == "refuse_argument") scenario->refuse_argument = value;
    }
    std::fclose(file);
    return true;
}

void record_command_line(const std::string& path, int argc, char** argv) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::fputs(GetCommandLineA(), file);
#else
    for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
#endif
    std::fclose(file);
}

#ifdef _WIN32
std::string own_program() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::string utf8(3 * static_cast<std::size_t>(length), '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), utf8.data(),
                                          static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    return utf8;
}

// NUL is a character device that is no console and reads as empty at once;
// a pipe or a console is not read, so nothing of the host's is taken.
const char* standard_input_kind() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return "none";
    DWORD mode = 0;
    switch (GetFileType(input)) {
        case FILE_TYPE_PIPE: return "pipe";
        case FILE_TYPE_DISK: return "file";
        case FILE_TYPE_CHAR: {
            if (GetConsoleMode(input, &mode)) return "console";
            char byte;
            DWORD got = 1;
            return ReadFile(input, &byte, 1, &got, nullptr) && got == 0 ? "nul" : "other";
        }
        default: return "other";
    }
}

// The NUL device is the one character device that is no console we are
// given for output; it cannot be read to make sure.
const char* standard_error_kind() {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return "none";
    DWORD mode = 0;
    switch (GetFileType(error)) {
        case FILE_TYPE_PIPE: return "pipe";
        case FILE_TYPE_DISK: return "file";
        case FILE_TYPE_CHAR: return GetConsoleMode(error, &mode) ? "console" : "nul";
        default: return "other";
    }
}
#else
std::string own_program() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

const char* standard_stream_kind(int fd) {
    struct stat stream;
    struct stat null_device;
    if (fstat(fd, &stream) != 0) return "none";
    if (S_ISCHR(stream.st_mode) && stat("/dev/null", &null_device) == 0 && stream.st_rdev == null_device.st_rdev)
        return "nul";
    if (S_ISFIFO(stream.st_mode)) return "pipe";
    if (S_ISREG(stream.st_mode)) return "file";
    if (isatty(fd)) return "console";
    return "other";
}

const char* standard_input_kind() { return standard_stream_kind(STDIN_FILENO); }
const char* standard_error_kind() { return standard_stream_kind(STDERR_FILENO); }

std::string open_descriptors() {
    std::string list;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return list;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(fds)) continue;
        list += std::string(list.empty() ? "" : " ") + entry->d_name;
    }
    closedir(fds);
    return list;
}
#endif

void describe_self(const std::string& path) {
    // Listed before the report is opened, so its own descriptor is not in it.
    std::string report = "program " + own_program() + "\nstdin " + standard_input_kind() + "\nstderr " +
                         standard_error_kind() + "\n";
#ifdef _WIN32
    BOOL in_job = FALSE;
    const bool job = IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job;
    report += std::string("job ") + (job ? "yes" : "no") + "\n";
    char error_mode[32];
    std::snprintf(error_mode, sizeof error_mode, "error_mode 0x%x\n", GetErrorMode());
    report += error_mode;
#else
    report += "fds " + open_descriptors() + "\n";
#endif
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fputs(report.c_str(), file);
    std::fclose(file);
}

void mark_started(const std::string& folder) {
#ifdef _WIN32
    const std::string path = folder + "\\" + std::to_string(GetCurrentProcessId());
#else
    const std::string path = folder + "/" + std::to_string(getpid());
#endif
    if (FILE* file = std::fopen(path.c_str(), "wb")) std::fclose(file);
}

// Writes all of `data`, or reports that the reader has gone.
bool write_fully(const unsigned char* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
        int wrote = _write(1, data, static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30)));
#else
        ssize_t wrote = write(1, data, size);
#endif
        if (wrote <= 0) return false;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// The stream as the decoder writes it: whole, or in pieces of exactly
// `chunk` bytes (the last one shorter) cut without regard to frames, so a
// piece may hold the end of one frame and the start of the next.
// A write of no bytes at all, with a pause on each side so that the reader
// is waiting when it comes.
void write_nothing() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#ifdef _WIN32
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &wrote, nullptr);
#else
    if (write(1, "", 0) < 0) return;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

class StreamWriter {
public:
    StreamWriter(long chunk, long empty_write_at)
        : chunk_(chunk > 0 ? static_cast<std::size_t>(chunk) : 0), empty_write_at_(empty_write_at) {}

    // False once the reader has gone.
    bool write(const unsigned char* data, std::size_t size) {
        if (empty_write_at_ >= 0 && static_cast<std::size_t>(empty_write_at_) - written_ < size) {
            const std::size_t before = static_cast<std::size_t>(empty_write_at_) - written_;
            if (!write_pieces(data, before) || !flush()) return false;
            write_nothing();
            empty_write_at_ = -1;
            data += before;
            size -= before;
        }
        return write_pieces(data, size);
    }

    bool flush() {
        const bool ok = write_fully(pending_.data(), pending_.size());
        pending_.clear();
        return ok;
    }

private:
    bool write_pieces(const unsigned char* data, std::size_t size) {
        written_ += size;
        if (chunk_ == 0) return write_fully(data, size);
        while (size > 0) {
            const std::size_t take = std::min(size, chunk_ - pending_.size());
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            size -= take;
            if (pending_.size() == chunk_ && !flush()) return false;
        }
        return true;
    }

    std::size_t chunk_;
    long empty_write_at_;
    std::size_t written_ = 0;
    std::vector<unsigned char> pending_;
};

// A process that holds a copy of our output for `milliseconds` and then
// exits: what a wrapper script's background job, or a host process that
// inherited the pipe, does to the reader.
void leave_lingering_copy(long milliseconds) {
#ifdef _WIN32
    // Only the output is to be held; the host's standard error stays its
    // own. No console, so no console host outlives the copy.
    SetHandleInformation(GetStdHandle(STD_ERROR_HANDLE), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(GetStdHandle(STD_INPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
    std::vector<wchar_t> self(32768);
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    std::wstring command = L"\"" + std::wstring(self.data()) + L"\" --linger " + std::to_wstring(milliseconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    PROCESS_INFORMATION started{};
    if (CreateProcessW(self.data(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                       &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
#else
    if (fork() != 0) return;
    close(STDIN_FILENO);
    close(STDERR_FILENO);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    _exit(0);
#endif
}

// Lines of 'e', written a block at a time: standard error is unbuffered.
void write_stderr(long bytes) {
    char block[80 * 64];
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = i % 80 == 79 ? '\n' : 'e';
    for (long done = 0; done < bytes;) {
        const long piece = bytes - done < static_cast<long>(sizeof block) ? bytes - done : static_cast<long>(sizeof block);
        if (std::fwrite(block, 1, static_cast<std::size_t>(piece), stderr) != static_cast<std::size_t>(piece)) break;
        done += piece;
    }
    std::fflush(stderr);
}

void close_standard_output() {
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
#else
    close(1);
#endif
}

[[noreturn]] void die_as_if_killed() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 9);
#else
    raise(SIGKILL);
#endif
    std::abort();
}

void fill_frame(std::vector<unsigned char>& frame, unsigned seed, unsigned index) {
    fake_decoder::fill_pattern(frame.data(), frame.size(), seed, index);
}

// The box: the size the picture is padded to.
bool read_box(const char* filter, int* width, int* height) {
    const char* pad = std::strstr(filter, "pad=");
    return pad != nullptr && std::sscanf(pad, "pad=%d:%d", width, height) == 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(1, _O_BINARY);
#else
    signal(SIGPIPE, SIG_IGN);  // a closed output shows as a failed write
#endif
    if (argc == 3 && std::strcmp(argv[1], "--linger") == 0) {  // the copy leave_lingering_copy starts
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
        return 0;
    }
    const char* clip = nullptr;
    const char* filter = nullptr;
    const char* video_decoder = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-i") == 0) clip = argv[i + 1];
        if (std::strcmp(argv[i], "-vf") == 0) filter = argv[i + 1];
        if (std::strncmp(argv[i], "-c:v", 4) == 0) video_decoder = argv[i + 1];
    }
    int width = 0;
    int height = 0;
    if (clip == nullptr || filter == nullptr || !read_box(filter, &width, &height) || width <= 0 || height <= 0) {
        std::fprintf(stderr, "fake_decoder: no -i clip or -vf ...pad=W:H\n");
        return 2;
    }

    Scenario scenario;
    if (!load_scenario(clip, &scenario)) return 1;
    if (!scenario.mark_started.empty()) mark_started(scenario.mark_started);
    if (!scenario.record.empty()) record_command_line(scenario.record, argc, argv);
    if (!scenario.describe.empty()) describe_self(scenario.describe);
    if (scenario.refuse_video_decoder && video_decoder != nullptr) {
        std::fprintf(stderr, "Unknown decoder '%s'\n", video_decoder);
        return 1;
    }
    if (!scenario.refuse_filter.empty() && std::strstr(filter, scenario.refuse_filter.c_str()) != nullptr) {
        std::fprintf(stderr, "No such filter: '%s'\n", scenario.refuse_filter.c_str());
        return 1;
    }
    if (!scenario.refuse_filter_lacking.empty() && std::strstr(filter, "zscale") != nullptr &&
        std::strstr(filter, scenario.refuse_filter_lacking.c_str()) == nullptr) {
        std::fprintf(stderr, "code 3074: no path between colorspaces\n");
        return 1;
    }
    for (int i = 1; i < argc && !scenario.refuse_argument.empty(); ++i) {
        if (scenario.refuse_argument == argv[i]) {
            std::fprintf(stderr, "Stream map '%s' matches no streams.\n", i + 1 < argc ? argv[i + 1] : "");
            return 1;
        }
    }
    if (scenario.linger_ms > 0) leave_lingering_copy(scenario.linger_ms);
    if (scenario.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scenario.delay_ms));
    write_stderr(scenario.stderr_bytes);

    std::vector<unsigned char> frame(static_cast<std::size_t>(width) * height * 4);
    StreamWriter output(scenario.chunk, scenario.empty_write_at);
    bool reader_gone = false;
    for (long index = 0; index < scenario.frames && !reader_gone; ++index) {
        write_stderr(scenario.stderr_per_frame);
        fill_frame(frame, scenario.seed, static_cast<unsigned>(index));
        reader_gone = !output.write(frame.data(), frame.size());
    }
    if (!reader_gone && scenario.cut >= 0) {
        fill_frame(frame, scenario.seed, static_cast<unsigned>(scenario.frames));
        std::size_t cut = static_cast<std::size_t>(scenario.cut) < frame.size() ? scenario.cut : frame.size();
        reader_gone = !output.write(frame.data(), cut);
    }
    if (!reader_gone) output.flush();
    if (scenario.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scenario.pause_ms));
    if (scenario.close_output) close_standard_output();
    if (scenario.crash) die_as_if_killed();
    if (scenario.fault) fake_decoder::crash_with_access_violation();
    if (scenario.hang) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    return scenario.exit_code;
}
