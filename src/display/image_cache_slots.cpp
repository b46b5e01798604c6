/*
 * Fills two slots of the shared image cache module with lambdas that forward to the image cache
 * functions, reducing the path result to true when it is above zero.
 */
#include "display/image_cache_slots.h"

#include <cstring>
#include <vector>

#include "basecode/pending_modules.h"
#include "display/image_cache.h"

void Image_Cache_Install_Slots() {
    ImageCache& gui = Pending_Modules().image_cache;
    gui.image_cache_path = [](const char* name, char* out, size_t capacity) {
        // The null test must come before strlen reads the name.
        if (name == nullptr || out == nullptr || capacity == 0) return false;
        // The name is cut in place; the caller's stays whole.
        std::vector<char> work(name, name + std::strlen(name) + 1);
        return image_cache_path(out, capacity, work.data()) > 0;
    };
    gui.image_cache_purge = [] { return image_cache_purge(); };
}
