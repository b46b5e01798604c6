// std::memcpy for the short copies on the screen's path (a few to a few hundred bytes). Where
// the compiler knows a bound on the size, it expands the copy into a string instruction
// (rep movs) that takes tens of cycles to start; with the size hidden from it, the C library's
// copy, which is quick at these sizes, does the work.
#pragma once

#include <cstddef>
#include <cstring>

inline void Mem_Copy(void* dst, const void* src, size_t n) {
    asm("" : "+r"(n));
    std::memcpy(dst, src, n);
}
