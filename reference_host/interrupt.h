// Ctrl-C and termination requests. The handler only raises a flag; the
// import loop checks it between frames and ends the session through End,
// so the decoder never outlives the host.
#pragma once

namespace import_clip {

// SIGINT and SIGTERM on POSIX, the console control handler on Windows. A
// second Ctrl-C ends the program at once: the way out of a decoder that
// stops writing without exiting, since a frame read has no time-out.
void install_interrupt_handler();

bool interrupt_requested();

// Called once the session has ended: a Windows console that is closing
// waits for this before the process goes.
void session_closed();

}  // namespace import_clip
