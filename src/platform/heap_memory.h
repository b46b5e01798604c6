// The allocator's hold on freed memory. glibc keeps freed heap resident until told otherwise,
// and by default raises its mapping threshold to the largest block freed, so after the first
// screen image is freed every later one comes from the heap and stays there.
#pragma once

#include <cstddef>
#include <memory>

// Fixes the allocator's thresholds: blocks of 4 MiB and more are mapped on their own and go
// back to the system when freed (screen images, large backing stores), and the top of a heap
// is given back once that much of it is free; smaller blocks a paint makes and frees each
// time stay in the heap until the release below. Call once at start, before the window side.
void Platform_Set_Heap_Thresholds();

// Gives every free page of every heap back to the system. Takes the allocator's locks for a
// moment, so it is for quiet times.
void Platform_Release_Free_Heap();

// Memory for a large buffer that is written whole as soon as it is made (a screen image):
// mapped with its pages already in place, which costs far less than faulting them in one by
// one on the first write; one of 2 MB or more is asked for in huge pages. Released when the
// last holder lets go.
std::shared_ptr<unsigned char[]> Platform_Whole_Buffer(size_t bytes);
