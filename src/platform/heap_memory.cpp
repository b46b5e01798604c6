#include "platform/heap_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Above what a paint allocates and frees each time (the clip of a many-rectangle region is
// hundreds of KiB): a smaller bound maps and unmaps it, with fresh page faults, every paint.
constexpr int Heap_Map_Threshold_Bytes = 4 * 1024 * 1024;
constexpr size_t Huge_Page_Bytes = 2 * 1024 * 1024;

}  // namespace

void Platform_Set_Heap_Thresholds() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, Heap_Map_Threshold_Bytes);
    mallopt(M_TRIM_THRESHOLD, Heap_Map_Threshold_Bytes);
#endif
}

void Platform_Release_Free_Heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::shared_ptr<unsigned char[]> Platform_Whole_Buffer(size_t bytes) {
    if (bytes == 0) return nullptr;
    // A buffer of a huge page or more starts on a huge-page boundary and asks for huge
    // pages: a screen image then costs a few page faults instead of hundreds.
    const size_t align = bytes >= Huge_Page_Bytes ? Huge_Page_Bytes : 0;
    const size_t span = bytes + align;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | (align == 0 ? MAP_POPULATE : 0), -1, 0);
    if (raw == MAP_FAILED) return std::shared_ptr<unsigned char[]>(new unsigned char[bytes]);
    auto* p = static_cast<unsigned char*>(raw);
    if (align != 0) {
        // The slack before the boundary and after the buffer's last page goes back.
        const auto at = reinterpret_cast<uintptr_t>(p);
        const size_t lead = (align - at % align) % align;
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t used = (bytes + page - 1) / page * page;
        if (lead != 0) munmap(p, lead);
        if (span > lead + used) munmap(p + lead + used, span - lead - used);
        p += lead;
        madvise(p, bytes, MADV_HUGEPAGE);
        // An older kernel refuses: the first write of each page then faults it in.
        (void)madvise(p, bytes, MADV_POPULATE_WRITE);
    }
    return std::shared_ptr<unsigned char[]>(p, [bytes](unsigned char* q) { munmap(q, bytes); });
}
