/*
 * Checks that guarded buffers start zeroed, keep their guards intact and are emptied when freed,
 * and that the user's name can be read.
 */
#include "platform/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GuardedBufferTest, BuffersAreZeroedBetweenIntactGuards) {
    GuardedBuffer bytes;
    ASSERT_EQ(Alloc_Guarded_Buffer(&bytes, 5), GUARDED_OK);
    EXPECT_TRUE(Guarded_Buffer_Intact(bytes));
    EXPECT_EQ(bytes.count, 5u);
    EXPECT_EQ(std::memcmp(bytes.data, "\0\0\0\0\0", 5), 0);
    Free_Guarded_Buffer(&bytes);
    EXPECT_EQ(bytes.data, nullptr);
    EXPECT_EQ(bytes.count, 0u);

    GuardedBuffer wide;
    ASSERT_EQ(Alloc_Guarded_Wide_Buffer(&wide, 3), GUARDED_OK);
    // The count is in characters, not bytes, so index 2 is the last one inside the buffer.
    static_cast<char16_t*>(wide.data)[2] = u'z';  // room for three units
    Free_Guarded_Buffer(&wide);

    GuardedBuffer none;
    // One changed guard is enough to fail the check. Asking for zero elements allocates nothing
    // but still puts the guards back, so the empty buffer counts as intact.
    none.tail_guard = 0;
    EXPECT_FALSE(Guarded_Buffer_Intact(none));
    EXPECT_EQ(Alloc_Guarded_Buffer(&none, 0), GUARDED_EMPTY);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_TRUE(Guarded_Buffer_Intact(none));
}

TEST(GuardedBufferTest, TheUserNameIsRead) {
    const std::string name = Platform_Read_User_Name();
    EXPECT_FALSE(name.empty());
    EXPECT_LT(name.size(), 260u * 3);
}

}  // namespace
