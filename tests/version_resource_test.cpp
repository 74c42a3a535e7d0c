// The DLL's version resource, read back the way Windows' Properties tab
// reads it, and checked against the version the library reports itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/support/fake_decoder_run.h"

namespace {

std::string built_dll_path() {
    return (std::filesystem::path(test_support::fake_decoder_path()).parent_path() / "ffmpeg_import.dll").string();
}

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource in " << path_;
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path_.c_str(), 0, size, data_.data()));
    }

    // A string of the U.S. English, Unicode table; "" when missing.
    std::string value(const char* name) {
        std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
        void* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data_.data(), query.c_str(), &text, &length) || text == nullptr) return "";
        std::string found(static_cast<const char*>(text));
        std::printf("version resource: %s = \"%s\"\n", name, found.c_str());
        return found;
    }

    const VS_FIXEDFILEINFO* fixed() {
        void* info = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data_.data(), "\\", &info, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(info);
    }

    std::string path_ = built_dll_path();
    std::vector<char> data_;
};

std::string dotted(DWORD most, DWORD least) {
    return std::to_string(HIWORD(most)) + "." + std::to_string(LOWORD(most)) + "." + std::to_string(HIWORD(least)) +
           "." + std::to_string(LOWORD(least));
}

TEST_F(VersionResource, NamesTheImporterAndItsFile) {
    struct Expected {
        const char* name;
        const char* text;
    };
    const Expected table[] = {
        {"FileVersion", "1.3.0.0"},
        {"ProductVersion", "1.3.0.0"},
        {"FileDescription", "Video (ffmpeg) import plug-in"},
        {"ProductName", "ffmpeg_import"},
        {"InternalName", "ffmpeg_import"},
        {"OriginalFilename", "ffmpeg_import.dll"},
        {"LegalCopyright", "Copyright (c) 2026 The ffmpeg_import developers"},
    };
    for (const Expected& expected : table) EXPECT_EQ(value(expected.name), expected.text) << expected.name;
}

TEST_F(VersionResource, FixedVersionIsTheReleaseWhilePluginInfoKeepsItsOwn) {
    const VS_FIXEDFILEINFO* info = fixed();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
    std::string file_version = dotted(info->dwFileVersionMS, info->dwFileVersionLS);
    std::string product_version = dotted(info->dwProductVersionMS, info->dwProductVersionLS);
    std::printf("version resource: fixed file version %s, product version %s\n", file_version.c_str(),
                product_version.c_str());
    EXPECT_EQ(file_version, "1.3.0.0");
    EXPECT_EQ(product_version, file_version);
    EXPECT_EQ(value("FileVersion"), file_version);

    // A release leaves what a host sees, PluginInfo.version, at 1.0.
    HMODULE module = LoadLibraryA(path_.c_str());
    ASSERT_NE(module, nullptr);
    auto get_info = reinterpret_cast<FovraPluginGetInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "FovraPluginGetInfo")));
    ASSERT_NE(get_info, nullptr);
    std::string reported = get_info()->version;
    FreeLibrary(module);
    EXPECT_EQ(reported, "1.0");
}

}  // namespace
