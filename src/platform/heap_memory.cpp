#include "platform/heap_memory.h"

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
