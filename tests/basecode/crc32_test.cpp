/*
 * Checks CRC-32 sums taken over memory and over whole files. The expected values come from a slow
 * bitwise sum defined here, fed with repeatable pseudo-random bytes. The fixture calls Crc32_Init
 * before each test body, ahead of any sum. Memory tests compare the update functions with that
 * reference, while file tests also check the return code, the stored sum and, on failure, the log
 * text.
 */
#include "basecode/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "basecode/logger.h"
#include "platform/paths.h"
#include "support/logged_test.h"

namespace {

// Bit by bit, straight from the polynomial: the reference for the folding and zlib paths.
uint32_t Reference_Crc(const unsigned char* p, size_t n) {
    // Starting from all ones and inverting at the end makes an empty input sum to 0, since
    // ~0xFFFFFFFF is 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

std::vector<unsigned char> Pseudo_Random(size_t n) {
    std::vector<unsigned char> d(n);
    uint32_t x = 0x9E3779B9u;
    for (auto& b : d) {
        // Unsigned arithmetic wraps at 32 bits. The top byte is taken because the low bits of such
        // a generator repeat after short cycles.
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return d;
}

class Crc32Test : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        Crc32_Init();
    }
};

TEST_F(Crc32Test, CheckValueOfTheStandardSum) {
    EXPECT_EQ(Crc32_Update(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32_Update_Portable(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32_Update(0, "", 0), 0u);
    // A null pointer adds nothing even with a length of 10: the running sum comes back unchanged.
    EXPECT_EQ(Crc32_Update(0x1234u, nullptr, 10), 0x1234u);
}

// Every length around the folding thresholds (64 bytes, 16-byte steps) at every alignment,
// and sums continued across arbitrary split points.
TEST_F(Crc32Test, BothPathsMatchTheBitwiseSumAtAllLengthsAndAlignments) {
    const auto data = Pseudo_Random(4096 + 64);
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t n = 0; n <= 300; ++n) {
            const uint32_t want = Reference_Crc(data.data() + offset, n);
            ASSERT_EQ(Crc32_Update(0, data.data() + offset, n), want) << offset << "/" << n;
            ASSERT_EQ(Crc32_Update_Portable(0, data.data() + offset, n), want)
                << offset << "/" << n;
        }
    }
    const uint32_t whole = Reference_Crc(data.data(), 4096);
    EXPECT_EQ(Crc32_Update(0, data.data(), 4096), whole);
    for (size_t split : {1u, 15u, 63u, 64u, 65u, 1000u, 4095u}) {
        const uint32_t first = Crc32_Update(0, data.data(), split);
        // The first part's finished sum is the start value for the rest; a split at 4095 leaves
        // one byte.
        EXPECT_EQ(Crc32_Update(first, data.data() + split, 4096 - split), whole) << split;
    }
}

TEST_F(Crc32Test, InitAndSumsAreSafeFromManyThreads) {
    const auto data = Pseudo_Random(100000);
    const uint32_t want = Reference_Crc(data.data(), data.size());
    std::vector<uint32_t> got(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        // The index t is copied because the loop changes it. Each thread writes its own element of
        // got, which is sized beforehand and never reallocates.
        threads.emplace_back([&, t] {
            Crc32_Init();
            got[t] = Crc32_Update(0, data.data(), data.size());
        });
    }
    for (auto& th : threads)
        th.join();
    for (uint32_t g : got)
        EXPECT_EQ(g, want);
}

TEST_F(Crc32Test, FileSums) {
    home_.Write_File("nine.txt", "123456789");
    home_.Write_File("empty.bin", "");
    // Several read blocks (64 KiB) and a tail, so the block joins are covered.
    const auto big = Pseudo_Random(3 * 64 * 1024 + 5);
    home_.Write_File("big.bin", std::string(big.begin(), big.end()));

    // A start value that no case expects, so a call that leaves crc unwritten shows up.
    uint32_t crc = 0xDEADu;
    EXPECT_EQ(Crc32_Quorvantel_CRC("nine.txt", &crc), 0);
    EXPECT_EQ(crc, 0xCBF43926u);
    crc = 0xDEADu;
    EXPECT_EQ(Crc32_Quorvantel_CRC("empty.bin", &crc), 0);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(Crc32_Quorvantel_CRC(home_.Path("big.bin").c_str(), &crc), 0);
    EXPECT_EQ(crc, Reference_Crc(big.data(), big.size()));
}

TEST_F(Crc32Test, MissingFileIs202AndLogged) {
    uint32_t crc = 0xDEADu;
    EXPECT_EQ(Crc32_Quorvantel_CRC("missing.exe", &crc), 202);
    EXPECT_EQ(crc, 0u);
    EXPECT_NE(Log().find("crc32.cpp("), std::string::npos);
    EXPECT_NE(Log().find("e=202, can't open: missing.exe\r\n"), std::string::npos);
}

// A read that fails part way must not pass a partial sum off as the file's.
TEST_F(Crc32Test, FailedReadIsAnErrorNotAPartialSum) {
    uint32_t crc = 0xDEADu;
    // A folder can be opened but not read, which leads to the read error 203 instead of the open
    // error 202.
    ASSERT_TRUE(Platform_Make_Folders(home_.Path("folder")));
    EXPECT_EQ(Crc32_Quorvantel_CRC("folder", &crc), 203);
    EXPECT_EQ(crc, 0u);
    EXPECT_NE(Log().find("e=203, can't read: folder\r\n"), std::string::npos);
}

}  // namespace
