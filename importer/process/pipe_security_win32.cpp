#include "importer/process/pipe_security_win32.h"

namespace ffmpeg_import::process {
namespace {

// The user of the token the calling thread acts with. A host thread that
// impersonates a client opens files with that client's rights, so the
// pipe must let in that client, not the process's user.
bool read_acting_user(TOKEN_USER* user, DWORD size) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)))
        return false;
    DWORD needed = 0;
    const bool read = GetTokenInformation(token, TokenUser, user, size, &needed);
    CloseHandle(token);
    return read;
}

}  // namespace

OwnUserOnly::OwnUserOnly() noexcept : descriptor_{}, attributes_{sizeof attributes_, &descriptor_, FALSE} {
    auto* user = reinterpret_cast<TOKEN_USER*>(user_);
    auto* acl = reinterpret_cast<ACL*>(acl_);
    ok_ = read_acting_user(user, sizeof user_) && InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
          AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user->User.Sid) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
}

}  // namespace ffmpeg_import::process
