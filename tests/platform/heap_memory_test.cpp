#include "platform/heap_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Whole buffers come zeroed and writable end to end; one of a huge page or more starts on a
// huge-page boundary, so that it can be backed by huge pages.
TEST(HeapMemoryTest, WholeBuffersAreZeroedWritableAndLargeOnesAligned) {
    constexpr size_t Huge = 2 * 1024 * 1024;
    for (const size_t bytes :
         {size_t{1}, size_t{4096}, Huge - 1, Huge, Huge + Huge / 4, 4 * Huge + 123}) {
        SCOPED_TRACE(bytes);
        std::shared_ptr<unsigned char[]> buffer = Platform_Whole_Buffer(bytes);
        ASSERT_NE(buffer, nullptr);
        unsigned char* p = buffer.get();
        for (size_t at = 0; at < bytes; at += 4096)
            EXPECT_EQ(p[at], 0) << at;
        EXPECT_EQ(p[bytes - 1], 0);
        std::memset(p, 0xA5, bytes);
        EXPECT_EQ(p[bytes - 1], 0xA5);
        if (bytes >= Huge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % Huge, 0u);
        }
    }
    EXPECT_EQ(Platform_Whole_Buffer(0), nullptr);
}

}  // namespace
