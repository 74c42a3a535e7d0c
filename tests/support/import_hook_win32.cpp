#include "tests/support/import_hook_win32.h"

#include <cstdint>
#include <cstring>

namespace test_support {
namespace {

ULONG_PTR* find_slot(const char* dll, const char* function) {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), dll) != 0) continue;
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) return &slot->u1.Function;
        }
    }
    return nullptr;
}

bool write_slot(ULONG_PTR* slot, void* value) {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
    *slot = reinterpret_cast<ULONG_PTR>(value);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

}  // namespace

ImportHook::ImportHook(const char* dll, const char* function, void* replacement) {
    ULONG_PTR* slot = find_slot(dll, function);
    if (slot == nullptr) return;
    void* original = reinterpret_cast<void*>(*slot);
    if (!write_slot(slot, replacement)) return;
    slot_ = slot;
    original_ = original;
}

ImportHook::~ImportHook() {
    if (slot_ != nullptr) write_slot(slot_, original_);
}

}  // namespace test_support
