/*
 * Loads zlib at run time and checks that a function found there can be called, while a missing
 * symbol or library gives null.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/test_home.h"

namespace {

class SharedLibraryTest : public QvTest {};

TEST_F(SharedLibraryTest, FunctionsComeFromTheLibraryAndAMissingOneIsNull) {
    SharedLibrary zlib("libz.so.1");
    auto* version = zlib.Function<decltype(zlibVersion)>("zlibVersion");
    ASSERT_NE(version, nullptr);
    // The test also links zlib directly, which supplies the expected text.
    EXPECT_STREQ(version(), zlibVersion());
    EXPECT_EQ(zlib.Symbol("no_such_function_here"), nullptr);

    SharedLibrary missing("libno-such-library.so.9");
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.Symbol("zlibVersion"), nullptr);
    EXPECT_EQ(missing.Symbol("zlibVersion"), nullptr) << "asked again, still none";
}

}  // namespace
