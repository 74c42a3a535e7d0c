// Where imported frames go: the contact sheet, PNG files in a folder, or
// the raw stream on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "reference_host/contact_sheet.h"

namespace import_clip {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Takes frame `index` (tightly packed RGBA rows). On failure returns
    // false with a message in `error`, which stops the import.
    virtual bool take(long index, const std::uint8_t* pixels, std::string* error) = 0;
};

class SheetSink : public FrameSink {
public:
    SheetSink(int width, int height, int columns, int rows) : sheet_(width, height, columns, rows) {}
    bool take(long, const std::uint8_t* pixels, std::string*) override {
        sheet_.add(pixels);
        return true;
    }
    const ContactSheet& sheet() const { return sheet_; }

private:
    ContactSheet sheet_;
};

// Every `every`-th frame, from frame 0, as frame_NNNNNN.png.
class FolderSink : public FrameSink {
public:
    FolderSink(std::string folder, int width, int height, long every)
        : folder_(std::move(folder)), width_(width), height_(height), every_(every) {}
    bool take(long index, const std::uint8_t* pixels, std::string* error) override;

private:
    std::string folder_;
    int width_;
    int height_;
    long every_;
};

class RawSink : public FrameSink {
public:
    RawSink(std::FILE* out, std::size_t frame_bytes) : out_(out), frame_bytes_(frame_bytes) {}
    bool take(long index, const std::uint8_t* pixels, std::string* error) override;

private:
    std::FILE* out_;
    std::size_t frame_bytes_;
};

}  // namespace import_clip
