// Who may open a session's pipe: the user the host acts as, and no second
// client beside the decoder's end. A client that gets in first (in the
// moment between the pipe's creation and our own open) costs that pipe,
// not the session.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "importer/process/process.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/import_patch_win32.h"
#include "tests/support/open_handles.h"

namespace {

using namespace ffmpeg_import;
using test_support::Frame;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

// What the library's CreateFileW calls do, seen from the test: the name of
// the last session pipe opened, and a client of the test's own that
// connects to each of the next `squats` pipes just before the library
// opens its end.
struct PipeOpens {
    std::wstring last_name;
    int squats = 0;
    std::vector<HANDLE> squatters;
    decltype(&CreateFileW) real = nullptr;
};
PipeOpens pipe_opens;

bool is_session_pipe(const wchar_t* name) {
    constexpr wchar_t kPrefix[] = L"\\\\.\\pipe\\ffmpeg_import";
    return name != nullptr && std::wcsncmp(name, kPrefix, std::wcslen(kPrefix)) == 0;
}

HANDLE WINAPI watched_create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model) {
    if (is_session_pipe(name)) {
        pipe_opens.last_name = name;
        if (pipe_opens.squats > 0) {
            --pipe_opens.squats;
            HANDLE squatter = pipe_opens.real(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (squatter != INVALID_HANDLE_VALUE) pipe_opens.squatters.push_back(squatter);
        }
    }
    return pipe_opens.real(name, access, share, security, disposition, flags, model);
}

class PipeAccess : public testing::Test {
protected:
    void SetUp() override {
        pipe_opens.last_name.clear();
        pipe_opens.squats = 0;
        pipe_opens.squatters.clear();
        pipe_opens.real = reinterpret_cast<decltype(&CreateFileW)>(test_support::replace_import(
            GetModuleHandleW(nullptr), "kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&watched_create_file)));
        ASSERT_NE(pipe_opens.real, nullptr) << "the test executable does not import CreateFileW";
    }
    void TearDown() override {
        if (pipe_opens.real != nullptr)
            test_support::replace_import(GetModuleHandleW(nullptr), "kernel32.dll", "CreateFileW",
                                         reinterpret_cast<void*>(pipe_opens.real));
        for (HANDLE squatter : pipe_opens.squatters) CloseHandle(squatter);
        pipe_opens.squatters.clear();
    }
};

// The user of this process's token, in a buffer of its own.
std::vector<unsigned char> own_user() {
    std::vector<unsigned char> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    HANDLE token = nullptr;
    DWORD needed = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        user.clear();
        return user;
    }
    if (!GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &needed)) user.clear();
    CloseHandle(token);
    return user;
}

TEST_F(PipeAccess, OnlyTheHostsUserIsGrantedAnything) {
    process::Pipe pipe;
    ASSERT_TRUE(process::create_pipe(&pipe));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe.read_end.pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<unsigned char> user = own_user();
    ASSERT_FALSE(user.empty());
    const PSID user_sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    ASSERT_NE(dacl, nullptr) << "no DACL at all lets everyone in";
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(dacl, &size, sizeof size, AclSizeInformation));
    EXPECT_EQ(size.AceCount, 1u);
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // a denial grants nothing
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), user_sid)) << "entry " << i << " lets in another";
        EXPECT_NE(allowed->Mask, 0u);
    }
    LocalFree(descriptor);

    // The decoder's end holds the one instance: nobody else gets in.
    ASSERT_FALSE(pipe_opens.last_name.empty());
    HANDLE second = pipe_opens.real(pipe_opens.last_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE) << "a second client connected";
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    process::close_pipe_end(pipe.write_end);
    process::close_pipe_end(pipe.read_end);
}

// (No SCOPED_TRACE here: its first use on a thread makes GoogleTest start a
// watcher thread under Windows, whose handle the count would take for ours.)
TEST_F(PipeAccess, AClientThatConnectsFirstCostsOnlyThatPipe) {
    const long handles = test_support::open_handle_count();

    // A client first on one pipe: the next name is taken, and the clip imports.
    pipe_opens.squats = 1;
    Session* session = test_support::begin_scenario("frames 2\nseed 5\n", 8, 4);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(pipe_opens.squatters.size(), 1u) << "the staged client did not get in first";
    Frame frame(8, 4);
    for (unsigned i = 0; i < 2; ++i) {
        ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK);
        EXPECT_TRUE(frame.holds_pattern(5, i));
    }
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
    importer().End(session);

    // A client first on every pipe: 5, and nothing left open.
    for (HANDLE squatter : pipe_opens.squatters) CloseHandle(squatter);
    pipe_opens.squatters.clear();
    pipe_opens.squats = 1000;
    test_support::Settings settings(test_support::fake_decoder_path());
    session = reinterpret_cast<Session*>(&pipe_opens);  // Begin must overwrite it
    const std::string clip = test_support::scenario("frames 1\n");
    EXPECT_EQ(importer().Begin(clip.c_str(), 8, 4, 0.0f, settings.values, 2, &session), STATUS_PIPE_FAILED);
    EXPECT_EQ(session, nullptr);
    EXPECT_STREQ(FovraPluginLastError(), "CreatePipe failed");
    EXPECT_GE(pipe_opens.squatters.size(), 2u) << "one taken pipe ended the attempts";
    for (HANDLE squatter : pipe_opens.squatters) CloseHandle(squatter);
    pipe_opens.squatters.clear();
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

}  // namespace
