// What the decoder is given: the program the user chose and no other (on
// Windows, never one from the current folder), the NUL device for input
// whatever the host's input is, and no descriptor of the host's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/host_input.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using test_support::Frame;
using test_support::Settings;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

// The value of a "key value" line of the fake decoder's report.
std::string report_line(const std::string& report, const std::string& key) {
    const std::size_t at = report.find(key + " ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size() + 1;
    return report.substr(start, report.find('\n', start) - start);
}

// One import of an empty clip with `decoder_text` as "host.ffmpeg"; the
// decoder that runs describes itself into `report` and records its command.
struct Launch {
    StatusCode begun = -1;
    StatusCode ended = -1;
    std::string report;
    std::string command;
};

Launch launch(const std::string& decoder_text) {
    const std::string report = test_support::temp_path("report") + ".txt";
    const std::string record = test_support::temp_path("command") + ".txt";
    const std::string clip = test_support::scenario("describe " + report + "\nrecord " + record + "\n");
    Settings settings(decoder_text);
    Session* session = nullptr;
    Launch result;
    result.begun = importer().Begin(clip.c_str(), 8, 4, 0.0f, settings.values, 2, &session);
    if (session != nullptr) {
        Frame frame(8, 4);
        result.ended = importer().ReadFrame(session, &frame.buffer);
        importer().End(session);
    }
    result.report = test_support::read_file(report);
    result.command = test_support::read_file(record);
    return result;
}

TEST(DecoderInput, IsTheNullDeviceWhateverTheHostsInputIs) {
    const long handles = test_support::open_handle_count();
    {
        // A host started by a script: bytes in its input that FFmpeg would
        // take as keys ('q' ends the clip early, 'c' waits forever).
        test_support::HostInputPipe input("q");
        const Launch run = launch(test_support::fake_decoder_path());
        ASSERT_EQ(run.begun, STATUS_OK) << FovraPluginLastError();
        EXPECT_EQ(run.ended, STATUS_END_OF_STREAM);
        EXPECT_EQ(report_line(run.report, "stdin"), "nul") << run.report;
        EXPECT_EQ(input.bytes_waiting(), 1) << "the host's input was read";
    }
#ifdef _WIN32
    for (HANDLE host_input : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, host_input);
        const Launch run = launch(test_support::fake_decoder_path());
        SetStdHandle(STD_INPUT_HANDLE, saved);
        EXPECT_EQ(report_line(run.report, "stdin"), "nul") << run.report;
    }
#endif
    const Launch unchanged = launch(test_support::fake_decoder_path());
    EXPECT_EQ(report_line(unchanged.report, "stdin"), "nul") << unchanged.report;
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

// Characters that a shell or cmd.exe would act on reach the decoder as
// they are: no shell reads the command line on either platform.
TEST(DecoderArguments, TheClipPathArrivesAsGiven) {
    const std::string record = test_support::temp_path("command") + ".txt";
    const std::string clip = test_support::temp_dir() + "/p%OS%q !x! ^& %PATH% $HOME.txt";
    test_support::write_file(clip, "frames 1\nrecord " + record + "\n");
    Settings settings(test_support::fake_decoder_path());
    Session* session = nullptr;
    ASSERT_EQ(importer().Begin(clip.c_str(), 8, 4, 0.0f, settings.values, 2, &session), STATUS_OK);
    Frame frame(8, 4);
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK) << "the decoder opened another file";
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
    importer().End(session);
    const std::string command = test_support::read_file(record);
#ifdef _WIN32
    EXPECT_NE(command.find(" -i \"" + clip + "\" "), std::string::npos) << command;
#else
    EXPECT_NE(command.find("\n-i\n" + clip + "\n"), std::string::npos) << command;
#endif
}

#ifndef _WIN32

TEST(DecoderDescriptors, NoneOfTheHostsBeyondTheStandardThree) {
    int host_pipe[2];
    ASSERT_EQ(pipe(host_pipe), 0);  // not close-on-exec, as many hosts leave them
    const Launch run = launch(test_support::fake_decoder_path());
    close(host_pipe[0]);
    close(host_pipe[1]);
    ASSERT_EQ(run.begun, STATUS_OK);
    EXPECT_EQ(report_line(run.report, "fds"), "0 1 2") << run.report;
}

#endif

// The search for a decoder named without a folder. Each case sets the
// current folder and PATH, and checks which program ran (or that none
// did), and that the command line still names the decoder as given.
class ProgramSearch : public testing::Test {
protected:
    void SetUp() override {
        saved_folder_ = fs::current_path();
#ifdef _WIN32
        DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        saved_path_.resize(length);
        GetEnvironmentVariableW(L"PATH", saved_path_.data(), length);
        saved_path_.resize(length > 0 ? length - 1 : 0);
#else
        const char* path = std::getenv("PATH");
        had_path_ = path != nullptr;
        if (had_path_) saved_path_ = path;
#endif
    }
    void TearDown() override {
        fs::current_path(saved_folder_);
#ifdef _WIN32
        SetEnvironmentVariableW(L"PATH", saved_path_.c_str());
#else
        if (had_path_) setenv("PATH", saved_path_.c_str(), 1);
        else unsetenv("PATH");
#endif
    }

    // A copy of the fake decoder at `folder`/`name`, executable.
    static fs::path plant(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::copy_file(test_support::fake_decoder_path(), folder / name, fs::copy_options::overwrite_existing);
        fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
        return folder / name;
    }

private:
    fs::path saved_folder_;
#ifdef _WIN32
    std::wstring saved_path_;
#else
    bool had_path_ = false;
    std::string saved_path_;
#endif
};

#ifndef _WIN32

// An empty PATH entry and a relative one mean the current folder (or a
// folder below it) to execvp and posix_spawnp; here they are skipped.
TEST_F(ProgramSearch, FindsTheChosenProgramNeverOneInTheCurrentFolder) {
    const fs::path base = test_support::temp_path("search");
    const fs::path current = base / "current";
    const fs::path real = base / "real";
    const fs::path decoys = base / "decoys";
    const fs::path planted = plant(current, "ffmpeg");
    const fs::path relative = plant(current / "rel", "ffmpeg");
    const fs::path real_ffmpeg = plant(real, "ffmpeg");
    plant(current, "true");  // the system's true must run instead
    fs::create_directories(decoys / "folder" / "ffmpeg");  // a directory named ffmpeg
    plant(decoys / "no_exec", "ffmpeg");                   // a file that may not be run
    fs::permissions(decoys / "no_exec" / "ffmpeg", fs::perms::all, fs::perm_options::remove);

    struct Case {
        const char* name;
        std::string decoder;  // "host.ffmpeg"; empty: the default "ffmpeg"
        std::string path;     // PATH
        bool unset;           // PATH unset instead
        fs::path runs;        // the fake decoder that must run; empty: none of them
        StatusCode begun;
    };
    const std::string r = real.string();
    const std::string d = decoys.string();
    const Case cases[] = {
        {"an empty entry, then the real folder", "", "/nothing-here::" + r, false, real_ffmpeg, STATUS_OK},
        {"a '.' entry, then the real folder", "", "/nothing-here:.:" + r, false, real_ffmpeg, STATUS_OK},
        {"a leading ':', then the real folder", "", ":" + r, false, real_ffmpeg, STATUS_OK},
        {"relative entries, then the real folder", "", "rel:./rel:" + r, false, real_ffmpeg, STATUS_OK},
        {"a directory, then a file without the execute bit", "", d + "/folder:" + d + "/no_exec:" + r, false,
         real_ffmpeg, STATUS_OK},
        {"only the current folder, as '.'", "", ".", false, {}, STATUS_START_FAILED},
        {"only the current folder, as an empty PATH", "", "", false, {}, STATUS_START_FAILED},
        {"only the current folder, as a trailing ':'", "", "/nothing-here:", false, {}, STATUS_START_FAILED},
        {"PATH unset: the system's default folders", "true", "", true, {}, STATUS_OK},
        {"a relative path with a folder runs as given", "./rel/ffmpeg", r, false, relative, STATUS_OK},
        {"an absolute path runs as given", real_ffmpeg.string(), "", false, real_ffmpeg, STATUS_OK},
    };
    fs::current_path(current);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unset) ASSERT_EQ(unsetenv("PATH"), 0);
        else ASSERT_EQ(setenv("PATH", c.path.c_str(), 1), 0);
        const Launch run = launch(c.decoder);
        EXPECT_EQ(run.begun, c.begun) << FovraPluginLastError();
        if (c.runs.empty()) {
            EXPECT_EQ(run.report, "") << "a planted decoder ran: " << run.report;
            continue;
        }
        const fs::path ran = report_line(run.report, "program");
        EXPECT_TRUE(fs::exists(ran) && fs::equivalent(ran, c.runs)) << ran << " ran, not " << c.runs;
        EXPECT_EQ(run.ended, STATUS_END_OF_STREAM);
        const std::string named = c.decoder.empty() ? "ffmpeg" : c.decoder;
        EXPECT_EQ(run.command.rfind(named + "\n-loglevel\nerror\n-i\n", 0), 0u)
            << "argv[0] is not the name as given: " << run.command;
    }
    EXPECT_TRUE(fs::exists(planted));
}

#else

// A batch file at `folder`/`name` that runs the fake decoder with the
// arguments it was given, so the report says when it ran.
fs::path plant_batch(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    test_support::write_file((folder / name).string(), "@\"" + test_support::fake_decoder_path() + "\" %*\r\n");
    return folder / name;
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

TEST_F(ProgramSearch, FindsTheChosenProgramNeverOneInTheCurrentFolder) {
    const fs::path base = test_support::temp_path("search");
    const fs::path current = base / "current";
    const fs::path on_path = base / "on path";
    const fs::path elsewhere = base / "elsewhere";
    const fs::path cyrillic = base / fs::path(u8"\u041f\u0430\u043f\u043a\u0430");  // outside code page 1252
    const fs::path empty = base / "empty";
    fs::create_directories(empty);
    const fs::path planted = plant(current, "ffmpeg.exe");
    const fs::path relative = plant(current / "rel", "ffmpeg.exe");
    const fs::path on_path_ffmpeg = plant(on_path, "ffmpeg.exe");
    const fs::path on_path_fake = plant(on_path, "fake_decoder.exe");
    const fs::path elsewhere_ffmpeg = plant(elsewhere, "ffmpeg.exe");
    const fs::path cyrillic_ffmpeg = plant(cyrillic, "ffmpeg.exe");
    const fs::path host_folder_fake = test_support::fake_decoder_path();
    // Batch files: cmd.exe would run them, and read the command line again.
    plant_batch(current, "dec.bat");
    plant_batch(on_path, "dec.bat");
    const fs::path explicit_batch = plant_batch(elsewhere, "DEC.BAT");
    struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } host_folder_batch{plant_batch(fs::path(host_folder_fake).parent_path(), "ffmpeg_import_dec.cmd")};

    struct Case {
        const char* name;
        std::string decoder;  // "host.ffmpeg"; empty: the default "ffmpeg"
        std::wstring path;    // the host's PATH
        fs::path runs;        // the program that must run; empty: none (3)
    };
    const Case cases[] = {
        {"planted in the current folder, the real one on PATH", "", on_path.wstring(), on_path_ffmpeg},
        {"only in the current folder", "", empty.wstring(), {}},
        {"in the host's folder and on PATH", "fake_decoder", on_path.wstring(), host_folder_fake},
        {"empty, '.' and relative PATH entries", "", L";.;rel;.\\rel;;" + elsewhere.wstring(), elsewhere_ffmpeg},
        {"a PATH folder outside the ANSI code page", "", empty.wstring() + L";" + cyrillic.wstring(),
         cyrillic_ffmpeg},
        {"a quoted PATH folder", "", L"\"" + on_path.wstring() + L"\"", on_path_ffmpeg},
        {"a bare name with .exe", "ffmpeg.exe", on_path.wstring(), on_path_ffmpeg},
        {"an absolute path", elsewhere_ffmpeg.string(), on_path.wstring(), elsewhere_ffmpeg},
        {"a relative path with a folder", "rel\\ffmpeg.exe", on_path.wstring(), relative},
        {"a name found nowhere", "ffmpeg_import_nowhere", on_path.wstring(), {}},
        {"a batch file on PATH, another in the current folder", "dec.bat", on_path.wstring(), {}},
        {"a .cmd file only in the host's folder", "ffmpeg_import_dec.cmd", empty.wstring(), {}},
        {"an explicit path to a .BAT file", explicit_batch.string(), on_path.wstring(), {}},
        {"a batch file named with a trailing dot", explicit_batch.string() + ".", on_path.wstring(), {}},
        {"a bare batch name in another case", "Dec.Bat", on_path.wstring(), {}},
    };
    fs::current_path(current);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", c.path.c_str()));
        const long handles = test_support::open_handle_count();
        const Launch run = launch(c.decoder);
        EXPECT_EQ(test_support::open_handle_count(), handles);
        if (c.runs.empty()) {
            EXPECT_EQ(run.begun, STATUS_START_FAILED);
            EXPECT_STREQ(FovraPluginLastError(), "could not start ffmpeg - is it installed / on PATH?");
            EXPECT_EQ(run.report, "") << "a decoder ran: " << run.report;
            continue;
        }
        ASSERT_EQ(run.begun, STATUS_OK) << FovraPluginLastError();
        EXPECT_EQ(run.ended, STATUS_END_OF_STREAM);
        const fs::path ran = from_utf8(report_line(run.report, "program"));
        EXPECT_TRUE(fs::exists(ran) && fs::equivalent(ran, c.runs)) << ran << " ran, not " << c.runs;
        const std::string named = c.decoder.empty() ? "ffmpeg" : c.decoder;
        EXPECT_EQ(run.command.rfind("\"" + named + "\" -loglevel error -i \"", 0), 0u)
            << "the command line changed: " << run.command;
    }
    EXPECT_TRUE(fs::exists(planted));
}

// A batch file that, should it ever run, leaves a trace: its name as
// called and the command line it was given.
fs::path plant_tracing_batch(const fs::path& folder, const std::string& name, const fs::path& trace) {
    fs::create_directories(folder);
    const std::string to = "\"" + trace.string() + "\"";
    test_support::write_file((folder / name).string(), "@echo ran %0>" + to + "\r\n@echo %*>>" + to + "\r\n");
    return folder / name;
}

// Where the spellings below are tried: a tools folder with a batch file, a
// real decoder named ffmpeg.exe and a batch file with a longer extension
// (dec.batch, whose 8.3 short name, where the file system makes one, ends
// in .BAT); and the current folder with a batch file and a program x.exe.
// PATH is the tools folder.
class DecoderSpellings : public ProgramSearch {
protected:
    void SetUp() override {
        ProgramSearch::SetUp();
        base_ = test_support::temp_path("spellings");
        tools_ = base_ / "tools";
        trace_ = base_ / "batch-ran.txt";
        plant_tracing_batch(tools_, "dec.bat", trace_);
        plant_tracing_batch(tools_, "dec.batch", trace_);
        plant_tracing_batch(base_, "dec.bat", trace_);
        ffmpeg_ = plant(tools_, "ffmpeg.exe");
        plant(base_, "x.exe");
        fs::current_path(base_);
        ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", tools_.c_str()));
    }

    // "host.ffmpeg" as `spelling`: Begin's status, the first ReadFrame's,
    // what ran, and the trace of a batch file that ran (removed again).
    struct Outcome {
        Launch run;
        std::string batch_trace;
    };
    Outcome try_spelling(const std::string& spelling) {
        Outcome outcome{launch(spelling), test_support::read_file(trace_.string())};
        std::error_code ignored;
        fs::remove(trace_, ignored);
        std::printf("[ spelling ] %-60s Begin %d, ReadFrame %d, %s\n", spelling.c_str(), outcome.run.begun,
                    outcome.run.ended, !outcome.batch_trace.empty() ? "the batch file ran"
                                       : !outcome.run.report.empty() ? "a program ran"
                                                                     : "nothing ran");
        return outcome;
    }

    // The 8.3 name of tools\dec.batch, or "" where the file system keeps
    // none that differs from the long name.
    std::string short_batch_name() const {
        wchar_t short_path[MAX_PATH];
        const DWORD length = GetShortPathNameW((tools_ / "dec.batch").c_str(), short_path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return "";
        const fs::path name = fs::path(short_path).filename();
        return name == "dec.batch" ? "" : name.string();
    }

    std::string tools() const { return tools_.string(); }
    std::string tools_forward() const { return tools_.generic_string(); }
    const fs::path& ffmpeg() const { return ffmpeg_; }

private:
    fs::path base_;
    fs::path tools_;
    fs::path trace_;
    fs::path ffmpeg_;
};

// Windows reduces a path before it opens it: "." and "x\.." go, "/"
// becomes "\", trailing dots and spaces of the last part are dropped. A
// batch file spelled any such way is still a batch file, which
// CreateProcess hands to cmd.exe; a stream name after the file name (x.exe
// has none named y.bat) is not a program file at all. Each gives 3, and
// nothing runs.
TEST_F(DecoderSpellings, ABatchFileNeverRunsHoweverItsPathIsSpelled) {
    const std::string t = tools();
    const std::string f = tools_forward();
    std::vector<std::string> spellings = {
        "dec.bat",
        t + "\\dec.bat",
        "dec.bat::$DATA",
        "dec.bat.",
        "dec.bat. .",
        "\\\\?\\" + t + "\\dec.bat",
        t + "\\.\\dec.bat",
        t + "\\dec.bat\\.",
        t + "\\dec.bat\\x\\..",
        f + "/dec.bat/.",
        ".\\dec.bat\\.",
        ".\\dec.bat\\x\\..",
        t + "\\DEC.BAT\\.",
        "x.exe:y.bat",
        t + "\\dec.bat::$DATA",
        f + "/dec.bat",
        "./dec.bat/x/..",
        "\\\\?\\" + t + "\\dec.bat\\.",
        "\\\\?\\" + t + "\\dec.bat.",
        t + "\\dec.batch",  // not a batch file by its name, nor a program
    };
    const std::string short_name = short_batch_name();
    if (short_name.empty()) {
        std::printf("[ skipped  ] no 8.3 name of dec.batch here that differs from it: its case is not tried\n");
    } else {
        spellings.push_back(t + "\\" + short_name);
    }
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        const Outcome outcome = try_spelling(spelling);
        EXPECT_EQ(outcome.run.begun, STATUS_START_FAILED) << FovraPluginLastError();
        EXPECT_EQ(outcome.batch_trace, "") << "the batch file ran";
        EXPECT_EQ(outcome.run.report, "") << "a program ran: " << outcome.run.report;
    }
}

// A decoder text with a folder starts the file Windows opens for it: with
// ".exe" added to a last part without an extension, relative to the
// current folder, through "..", with "/" for "\", and as a \\?\ path. The
// command line still names it as the user wrote it. CreateProcess itself
// would look for a relative "tools\ffmpeg.exe" in the host's folder first,
// where one is planted here, and only then in the current folder.
TEST_F(DecoderSpellings, APathWithAFolderStartsTheProgramWindowsOpensForIt) {
    const fs::path host_tools = fs::path(test_support::fake_decoder_path()).parent_path() / "tools";
    ASSERT_FALSE(fs::exists(host_tools)) << "the host's folder already has a tools folder";
    struct RemovedAtEnd {
        fs::path folder;
        ~RemovedAtEnd() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } planted{host_tools};
    plant(host_tools, "ffmpeg.exe");
    const std::string t = tools();
    const std::string spellings[] = {
        t + "\\ffmpeg",
        t + "\\ffmpeg.exe",
        "tools\\ffmpeg.exe",
        "tools\\ffmpeg",
        "tools\\..\\tools\\ffmpeg",
        t + "\\..\\tools\\x\\..\\ffmpeg.exe",
        tools_forward() + "/ffmpeg",
        "\\\\?\\" + t + "\\ffmpeg.exe",
    };
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        const Outcome outcome = try_spelling(spelling);
        EXPECT_EQ(outcome.run.begun, STATUS_OK) << FovraPluginLastError();
        if (outcome.run.begun != STATUS_OK) continue;
        EXPECT_EQ(outcome.run.ended, STATUS_END_OF_STREAM);
        const fs::path ran = from_utf8(report_line(outcome.run.report, "program"));
        EXPECT_TRUE(fs::exists(ran) && fs::equivalent(ran, ffmpeg())) << ran << " ran, not " << ffmpeg();
        EXPECT_EQ(outcome.run.command.rfind("\"" + spelling + "\" -loglevel error -i \"", 0), 0u)
            << "the command line changed: " << outcome.run.command;
    }
}

// The clip path and the decoder text are narrow: they are read in the code
// page the file functions use, the ANSI one or, after SetFileApisToOEM,
// the OEM one, as CreateProcessA reads them. 'é' is a letter of both code
// pages, with another byte in each.
TEST(NarrowPaths, AreReadInTheCodePageOfTheFileFunctions) {
    const fs::path clip = fs::path(test_support::temp_dir()) / fs::path(L"caf\u00e9 clip.txt");
    const std::string record = test_support::temp_path("command") + ".txt";
    test_support::write_file(record, "");
    {
        std::FILE* file = _wfopen(clip.c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        std::fputs(("frames 1\nrecord " + record + "\n").c_str(), file);
        std::fclose(file);
    }
    auto narrow = [&](UINT code_page) {
        char text[MAX_PATH * 2] = {};
        BOOL lossy = FALSE;
        const int bytes = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, clip.c_str(), -1, text, sizeof text,
                                              nullptr, &lossy);
        return bytes > 0 && !lossy ? std::string(text) : std::string();
    };
    const std::string ansi = narrow(CP_ACP);
    const std::string oem = narrow(CP_OEMCP);
    ASSERT_FALSE(ansi.empty() || oem.empty()) << "'\u00e9' is not in both code pages here";
    ASSERT_NE(ansi, oem) << "the two code pages write '\u00e9' alike: the test would show nothing";

    struct Case {
        const char* name;
        bool oem_file_functions;
        const std::string& path;
    };
    for (const Case& c : {Case{"ANSI file functions, an ANSI path", false, ansi},
                          Case{"OEM file functions, an OEM path", true, oem}}) {
        SCOPED_TRACE(c.name);
        if (c.oem_file_functions) SetFileApisToOEM();
        Settings settings(test_support::fake_decoder_path());
        Session* session = nullptr;
        const StatusCode begun = importer().Begin(c.path.c_str(), 8, 4, 0.0f, settings.values, 2, &session);
        SetFileApisToANSI();
        ASSERT_EQ(begun, STATUS_OK) << FovraPluginLastError();
        Frame frame(8, 4);
        EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK) << "the decoder was given another file";
        importer().End(session);
        // The decoder (ANSI, as every process starts) read its command line
        // as 'é': the path was widened in the code page of the file functions.
        EXPECT_NE(test_support::read_file(record).find(" -i \"" + ansi + "\""), std::string::npos)
            << test_support::read_file(record);
        test_support::write_file(record, "");
    }
}

// In code page 932 the second byte of a double-byte letter may be 0x5C,
// the byte of '\\': U+30BD is 0x83 0x5C. A bare name holding it names no
// folder, so it is searched as any bare name is, never in the current
// folder. Run by the test "code_page_932" with the ANSI code page 932.
TEST_F(ProgramSearch, ATrailByteOf0x5CIsPartOfALetterNotAFolder) {
    if (GetACP() != 932) {
        if (std::getenv("FFMPEG_IMPORT_EXPECT_CODE_PAGE") != nullptr) FAIL() << "the ANSI code page is " << GetACP();
        GTEST_SKIP() << "needs the ANSI code page 932";
    }
    const fs::path base = test_support::temp_path("search_932");
    const fs::path current = base / "current";
    const fs::path empty = base / "empty";
    fs::create_directories(empty);
    plant(current, "placeholder.exe");
    fs::rename(current / "placeholder.exe", current / fs::path(L"\u30bdffmpeg.exe"));
    fs::current_path(current);
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", empty.c_str()));
    const long handles = test_support::open_handle_count();
    const Launch run = launch("\x83\x5c" "ffmpeg");
    EXPECT_EQ(run.begun, STATUS_START_FAILED);
    EXPECT_EQ(run.report, "") << "the decoder in the current folder ran: " << run.report;
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

#endif

}  // namespace

namespace {

// A host whose log keeps the lines of one Begin.
std::vector<std::string> g_start_log;

struct LogLines {
    LogLines() {
        g_start_log.clear();
        api_.size = sizeof api_;
        api_.log = [](const char*, const char* text) { g_start_log.emplace_back(text); };
        EXPECT_EQ(FovraPluginInit(&api_), STATUS_OK);
    }
    ~LogLines() { FovraPluginShutdown(); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    HostApi api_{};
};

// A decoder that cannot be started keeps Begin's status and text, and the
// host's log says which program, which step failed and the system's own
// reason: errno and strerror on POSIX, the error code and FormatMessage's
// text on Windows. One line, whatever the program's name holds.
TEST(StartFailure, TheHostsLogSaysWhyInTheSystemsOwnWords) {
    const fs::path folder = test_support::temp_path("start failure");
    fs::create_directories(folder / "a folder.exe");
    struct Case {
        const char* what;
        std::string decoder;
        std::string line;  // what the log's line must start with
    };
#ifdef _WIN32
    // Not a program: a text file named as one.
    const fs::path not_a_program = folder / "not a program.exe";
    test_support::write_file(not_a_program.string(), "frames 1\n");
    const std::string folder_text = folder.string();
    const Case cases[] = {
        {"a file that is no program", not_a_program.string(),
         "could not start \"" + not_a_program.string() + "\": CreateProcessW failed with error 193 ("},
        // Windows says 5 (access denied), Wine 6 (invalid handle).
        {"a folder", folder_text + "\\a folder.exe",
         "could not start \"" + folder_text + "\\a folder.exe\": CreateProcessW failed with error "},
        {"a missing file", folder_text + "\\missing.exe",
         "could not start \"" + folder_text + "\\missing.exe\": CreateProcessW failed with error 2 ("},
        {"a bare name found nowhere", "ffmpeg_import_no_such_decoder",
         "could not start \"ffmpeg_import_no_such_decoder\": no such program in the host's folder, the system "
         "folders or PATH's folders"},
        {"a batch file", folder_text + "\\dec.bat",
         "could not start \"" + folder_text + "\\dec.bat\": not a program's path that is started"},
        {"a line break in the name", "no\nsuch", "could not start \"no?such\": no such program in "},
    };
#else
    // The fake decoder itself, without its run bit.
    const fs::path no_run_bit = folder / "ffmpeg";
    fs::copy_file(test_support::fake_decoder_path(), no_run_bit);
    fs::permissions(no_run_bit, fs::perms::owner_read | fs::perms::owner_write);
    const Case cases[] = {
        {"a file without the run bit", no_run_bit.string(),
         "could not start \"" + no_run_bit.string() + "\": posix_spawn failed with errno 13 (Permission denied)"},
        {"a folder", (folder / "a folder.exe").string(),
         "could not start \"" + (folder / "a folder.exe").string() +
             "\": posix_spawn failed with errno 13 (Permission denied)"},
        {"a missing file", (folder / "missing").string(),
         "could not start \"" + (folder / "missing").string() +
             "\": posix_spawn failed with errno 2 (No such file or directory)"},
        {"a bare name found nowhere", "ffmpeg_import_no_such_decoder",
         "could not start \"ffmpeg_import_no_such_decoder\": no such program in PATH's folders"},
        {"a line break in the name", "no\nsuch", "could not start \"no?such\": no such program in PATH's folders"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LogLines log;
        const Launch run = launch(c.decoder);
        EXPECT_EQ(run.begun, STATUS_START_FAILED);
        EXPECT_STREQ(FovraPluginLastError(), "could not start ffmpeg - is it installed / on PATH?");
        ASSERT_EQ(g_start_log.size(), 1u);
        EXPECT_EQ(g_start_log[0].rfind(c.line, 0), 0u) << g_start_log[0];
        EXPECT_EQ(g_start_log[0].find_first_of("\r\n"), std::string::npos) << g_start_log[0];
        // The system's words are there, not a stand-in.
        EXPECT_EQ(g_start_log[0].find("unknown error"), std::string::npos) << g_start_log[0];
    }
}

#ifndef _WIN32
// A script found on PATH whose #! line names an interpreter that is not
// there (or ends in a carriage return, as a script saved on Windows does):
// posix_spawn says only "No such file or directory", of a file that is
// there. The host's log names the file found and the interpreter. A file
// that is really missing, or is no script, gets no such words.
TEST_F(ProgramSearch, AScriptWhoseInterpreterIsMissingIsNamedWithIt) {
    const fs::path folder = test_support::temp_path("scripts");
    fs::create_directories(folder / "missing interpreter");
    fs::create_directories(folder / "crlf");
    fs::create_directories(folder / "binary");
    auto script = [&](const fs::path& at, const std::string& text) {
        test_support::write_file(at.string(), text);
        fs::permissions(at, fs::perms::owner_all, fs::perm_options::add);
        return at;
    };
    const fs::path missing = script(folder / "missing interpreter" / "ffmpeg",
                                    "#!  /opt/no such/python9 -u\nprint('never')\n");
    const fs::path crlf = script(folder / "crlf" / "ffmpeg", "#!/bin/sh\r\nexit 0\r\n");
    // A program whose loader is not there: the fake decoder, its loader's
    // name (PT_INTERP, "...ld-linux...so.N") changed to one of no file.
    std::string program = test_support::read_file(test_support::fake_decoder_path());
    const std::size_t loader = program.find("ld-linux");
    const std::size_t loader_end = loader == std::string::npos ? loader : program.find('\0', loader);
    const bool has_loader = loader_end != std::string::npos && loader_end < 4096;
    if (has_loader) program[loader_end - 1] = 'Q';
    const fs::path binary = script(folder / "binary" / "ffmpeg", program);
    const std::string head = "\": posix_spawn failed with errno 2 (No such file or directory)";
    struct Case {
        const char* name;
        std::string path;     // PATH
        std::string decoder;  // "host.ffmpeg"
        std::string line;     // the log's line, whole
    };
    const Case cases[] = {
        {"found on PATH", (folder / "missing interpreter").string(), "",
         "could not start \"ffmpeg" + head + ": the file found, \"" + missing.string() +
             "\", is a script whose interpreter, \"/opt/no\", is missing or cannot be run"},
        {"named with its folder", "", missing.string(),
         "could not start \"" + missing.string() + head + ": the file found, \"" + missing.string() +
             "\", is a script whose interpreter, \"/opt/no\", is missing or cannot be run"},
        {"its line ending in a carriage return", (folder / "crlf").string(), "",
         "could not start \"ffmpeg" + head + ": the file found, \"" + crlf.string() +
             "\", is a script whose interpreter, \"/bin/sh?\", is missing or cannot be run"},
        {"no script", (folder / "binary").string(), "",
         "could not start \"ffmpeg" + head + ": the file found, \"" + binary.string() +
             "\", is there, but not what the system needs to run it"},
        {"a file really missing", "", (folder / "nothing").string(),
         "could not start \"" + (folder / "nothing").string() + head},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "no script" && !has_loader) continue;  // a static build: no loader to miss
        ASSERT_EQ(setenv("PATH", c.path.c_str(), 1), 0);
        const LogLines log;
        const Launch run = launch(c.decoder);
        EXPECT_EQ(run.begun, STATUS_START_FAILED);
        ASSERT_EQ(g_start_log.size(), 1u);
        EXPECT_EQ(g_start_log[0], c.line);
    }
}
#endif

}  // namespace
