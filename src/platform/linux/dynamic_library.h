#pragma once
// Functions of a shared library that is loaded when first needed rather than
// linked, so that a run which never needs it never pays for loading it.

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace velnora::platform::linux_impl {

// Loads the library for good (it is never closed) and fills a record of
// function pointers: `loadAll(record, load)` calls `load(field, "name")` once
// per function. Nothing when the library or any of the functions is missing.
template <typename Functions, typename LoadAll>
std::optional<Functions> LoadLibraryFunctions(const char* soname, LoadAll loadAll) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    Functions loaded;
    bool complete = true;
    const auto load = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        complete = complete && function != nullptr;
    };
    loadAll(loaded, load);
    return complete ? std::optional(loaded) : std::nullopt;
}

}  // namespace velnora::platform::linux_impl
