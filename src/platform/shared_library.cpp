#include "platform/shared_library.h"

#include <dlfcn.h>

#include "basecode/logger.h"

bool SharedLibrary::Open() {
    std::call_once(once_, [this] {
        handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = dlerror();
            Log_Info("library: cannot open %s: %s\n", soname_.c_str(),
                     why != nullptr ? why : "unknown");
        }
    });
    return handle_ != nullptr;
}

void* SharedLibrary::Symbol(const char* name) {
    if (!Open()) return nullptr;
    return dlsym(handle_, name);
}
