// The product library loaded fresh by path, as a host loads it: its state
// is its own, untouched by the code the tests link statically.
#pragma once

namespace test_support {

class LoadedPlugin {
public:
    LoadedPlugin();
    ~LoadedPlugin();  // unloads it
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // The HMODULE (Windows) or dlopen handle.
    void* module() const { return module_; }

    template <typename Fn>
    Fn find(const char* name) const {
        return reinterpret_cast<Fn>(find_symbol(name));
    }

private:
    void* find_symbol(const char* name) const;
    void* module_ = nullptr;
};

}  // namespace test_support
