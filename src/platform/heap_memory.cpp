#include "platform/heap_memory.h"

#include <sys/mman.h>

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int Heap_Map_Threshold_Bytes = 128 * 1024;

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
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return std::shared_ptr<unsigned char[]>(new unsigned char[bytes]);
    return std::shared_ptr<unsigned char[]>(static_cast<unsigned char*>(p),
                                            [bytes](unsigned char* q) { munmap(q, bytes); });
}
