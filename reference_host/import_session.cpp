/*
 * Runs one import through the plug-in's importer table. Begin opens a session, and ReadFrame fills
 * a single reused RGBA buffer until the end of the stream. Each frame goes to every sink in turn
 * before the progress count moves on. Once Begin has handed over a session, a guard object calls
 * End on every return path, including failure and interruption. Messages go to the stream the
 * caller passes; the caller itself gets only an ImportResult.
 */
#include "reference_host/import_session.h"

#include "reference_host/interrupt.h"
#include "reference_host/status_names.h"

namespace import_clip {

namespace {

// Closes the session on every way out of the loop.
class SessionGuard {
public:
    SessionGuard(const ImporterTable& importer, Session* session) : importer_(importer), session_(session) {}
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    // End runs before session_closed, so a closing Windows console that waits on that signal is
    // released only after the session has ended.
    ~SessionGuard() {
        importer_.End(session_);
        session_closed();
    }

private:
    const ImporterTable& importer_;
    Session* session_;
};

void report_status(std::FILE* messages, const char* operation, StatusCode status, const char* last_error) {
    std::fprintf(messages, "import_clip: %s failed with status %d (%s): %s\n", operation, status,
                 status_name(status), last_error != nullptr ? last_error : "(null)");
}

}  // namespace

ImportResult import_frames(const PluginLibrary& plugin, const ImportRequest& request,
                           const std::vector<FrameSink*>& sinks, Progress* progress, std::FILE* messages) {
    const ImporterTable& importer = plugin.importer();
    Session* session = nullptr;
    StatusCode status = importer.Begin(request.clip.c_str(), request.width, request.height, request.fps,
                                            request.values.data(), static_cast<int32_t>(request.values.size()),
                                            &session);
    // No guard exists yet on these two paths, so End is not called for a session that Begin never
    // gave.
    if (status != STATUS_OK) {
        report_status(messages, "Begin", status, plugin.last_error());
        return ImportResult::failed;
    }
    if (session == nullptr) {
        std::fprintf(messages, "import_clip: Begin reported success but gave no session\n");
        return ImportResult::failed;
    }
    SessionGuard guard(importer, session);

    // Example: 640x360 gives 640 * 360 * 4 = 921600 bytes. The cast makes the product size_t
    // arithmetic rather than int.
    const std::size_t frame_bytes = static_cast<std::size_t>(request.width) * request.height * 4;
    std::vector<std::uint8_t> pixels(frame_bytes);
    // Rows are tightly packed, so the stride is width * 4.
    FrameBuffer frame{pixels.data(), request.width, request.height, request.width * 4, 0};
    auto interrupted = [&](long frames) {
        progress->clear();
        std::fprintf(messages, "import_clip: interrupted after %ld frames; ending the session\n", frames);
        return ImportResult::interrupted;
    };
    // index counts the frames already delivered, so it is also the count reported on interruption
    // or failure.
    for (long index = 0;; ++index) {
        // Checked before each read, so a request raised between frames ends the loop without
        // another decode.
        if (interrupt_requested()) return interrupted(index);
        status = importer.ReadFrame(session, &frame);
        // Ctrl-C on a terminal reaches the decoder too, which then stops
        // early: that end is the interruption, not the clip's end.
        if (status != STATUS_OK && interrupt_requested()) return interrupted(index);
        if (status == STATUS_END_OF_STREAM) break;
        if (status != STATUS_OK) {
            progress->clear();
            report_status(messages, "ReadFrame", status, plugin.last_error());
            std::fprintf(messages, "import_clip: %ld whole frames arrived before the failure\n", index);
            return ImportResult::failed;
        }
        // The next ReadFrame overwrites this buffer, so a sink sees these pixels only during its
        // take. The first sink that fails stops the import, and later sinks never get that frame.
        for (FrameSink* sink : sinks) {
            std::string error;
            if (!sink->take(index, pixels.data(), &error)) {
                progress->clear();
                std::fprintf(messages, "import_clip: %s\n", error.c_str());
                return ImportResult::failed;
            }
        }
        progress->frame(frame_bytes);
    }
    progress->clear();
    return ImportResult::finished;
}

}  // namespace import_clip
