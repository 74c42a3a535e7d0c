// Who may open a session's pipe: the user the host acts as, and nobody
// else.
//
// A named pipe made with the default security lets every local user and
// the anonymous account connect. Nobody else can read our stream through
// it, but whoever connects in the moment between our CreateNamedPipeW and
// our own CreateFileW takes the one instance, and the session could not
// start. With this descriptor no other user's client, and no anonymous
// one, gets in at all.
#pragma once

#include <windows.h>

namespace ffmpeg_import::process {

// A security descriptor with a DACL of one entry: full access for the user
// whose rights the calling thread acts with (the process's user, or the
// client a host thread impersonates, so that our own open of the pipe is
// let in). Everything lives inside the object, on the caller's stack.
class OwnUserOnly {
public:
    OwnUserOnly() noexcept;
    OwnUserOnly(const OwnUserOnly&) = delete;  // attributes() points into *this
    OwnUserOnly& operator=(const OwnUserOnly&) = delete;

    // False when the user could not be read or the descriptor not built.
    bool ok() const noexcept { return ok_; }

    // Not inheritable, with the descriptor above; valid while *this lives.
    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

private:
    alignas(8) unsigned char user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
    bool ok_ = false;
};

}  // namespace ffmpeg_import::process
