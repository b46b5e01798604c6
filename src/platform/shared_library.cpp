/*
 * Loads a shared library lazily: one mutex guards the handle and the tried flag, so a failed
 * dlopen is remembered and not repeated until Close resets both.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include "basecode/logger.h"

bool SharedLibrary::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
        tried_ = true;
        handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = dlerror();
            Log_Info("library: cannot open %s: %s\n", soname_.c_str(),
                     why != nullptr ? why : "unknown");
        }
    }
    return handle_ != nullptr;
}

void SharedLibrary::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    tried_ = false;
}

void* SharedLibrary::Symbol(const char* name) {
    if (!Open()) return nullptr;
    // Open has released the mutex by now, so the handle is checked again in case a Close on
    // another thread came in between.
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}
