/*
 * Loads shared libraries through dlopen and hands out the raw handle for symbol lookup and
 * closing.
 */
#include <dlfcn.h>

#include "platform/shared_library.h"

void* Platform_Load_Library(const std::string& path, std::string* error) {
    // A path without '/' would make dlopen search the system's folders.
    if (path.find('/') == std::string::npos) {
        if (error != nullptr) *error = "not a path";
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        // Read once into a variable, because dlerror clears its message when read.
        const char* why = dlerror();
        *error = why != nullptr ? why : "unknown";
    }
    return handle;
}

void* Platform_Library_Symbol(void* handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    return dlsym(handle, name);
}

void Platform_Free_Library(void* handle) {
    if (handle != nullptr) dlclose(handle);
}
