/*
 * Opens a shared library by soname and fills a table of function pointers, one member per name in
 * the header's list macros. A table comes back only when every name resolves; otherwise the
 * library is closed again. On success the handle is kept nowhere, so the library is never
 * unloaded.
 */
#include "platform/posix/x_library.h"

#include <dlfcn.h>

namespace keva {

namespace {

// Fills every member from the library; false when one is missing.
template <typename Table>
bool Resolve(void* library, Table& table);

// The member's own name is the dlsym symbol, cast to the member's type; the first missing one ends
// Resolve with false.
#define KEVA_X_RESOLVE(name)                                                      \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name)); \
    if (table.name == nullptr) return false;

template <>
bool Resolve(void* library, XLibrary& table) {
    KEVA_XLIB_FUNCTIONS(KEVA_X_RESOLVE)
    return true;
}

template <>
bool Resolve(void* library, XftLibrary& table) {
    KEVA_XFT_FUNCTIONS(KEVA_X_RESOLVE)
    return true;
}

#undef KEVA_X_RESOLVE

template <typename Table>
std::unique_ptr<Table> Load(const char* soname) {
    // RTLD_NOW binds every symbol at once, so unresolvable dependencies fail here, not at a later
    // call.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto table = std::make_unique<Table>();
    if (!Resolve(library, *table)) {
        ::dlclose(library);
        return nullptr;
    }
    return table;
}

}  // namespace

std::unique_ptr<XLibrary> LoadXLibrary() { return Load<XLibrary>("libX11.so.6"); }

std::unique_ptr<XftLibrary> LoadXftLibrary() { return Load<XftLibrary>("libXft.so.2"); }

}  // namespace keva
