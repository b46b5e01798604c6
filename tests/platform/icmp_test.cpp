// ICMP echo: the request's bytes, the judging of replies, the fake, and one real echo to
// 127.0.0.1 where the system lets this user open an ICMP datagram socket.
#include "platform/icmp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/fake_clock.h"
#include "support/test_home.h"

namespace {

constexpr uint32_t Loopback = 0x7F000001;

TEST(IcmpTest, ChecksumOfKnownBytes) {
    // The worked example of the Internet checksum: sum 0x2DDF0 folds to 0xDDF2.
    const uint8_t bytes[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(RealIcmpEcho::Checksum(bytes, sizeof(bytes)), 0x220D);
    // An odd length pads the last byte with zero.
    const uint8_t odd[] = {0x01};
    EXPECT_EQ(RealIcmpEcho::Checksum(odd, 1), 0xFEFF);
}

TEST(IcmpTest, RequestIsAnEchoWithSequenceDigitsAndValidChecksum) {
    uint8_t request[ICMP_ECHO_REQUEST_BYTES];
    ASSERT_EQ(RealIcmpEcho::Build_Request(0x1234, request), ICMP_ECHO_REQUEST_BYTES);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[6], 0x12);
    EXPECT_EQ(request[7], 0x34);
    EXPECT_EQ(std::memcmp(request + 8, "01234567890123456789012345678901", 32), 0);
    // A valid checksum makes the whole message sum to zero.
    EXPECT_EQ(RealIcmpEcho::Checksum(request, sizeof(request)), 0);
}

TEST(IcmpTest, ReplyIsJudgedByTypeSequenceLengthAndPayload) {
    uint8_t reply[ICMP_ECHO_REQUEST_BYTES];
    RealIcmpEcho::Build_Request(7, reply);
    reply[0] = 0;  // echo reply
    struct Case {
        const char* name;
        void (*change)(uint8_t* bytes);
        size_t length;
        IcmpReply expected;
    };
    const Case cases[] = {
        {"ours", [](uint8_t*) {}, ICMP_ECHO_REQUEST_BYTES, IcmpReply::Match},
        {"request, not reply", [](uint8_t* b) { b[0] = 8; }, ICMP_ECHO_REQUEST_BYTES,
         IcmpReply::Other},
        {"unreachable", [](uint8_t* b) { b[0] = 3; }, ICMP_ECHO_REQUEST_BYTES, IcmpReply::Other},
        {"other sequence", [](uint8_t* b) { b[7] = 8; }, ICMP_ECHO_REQUEST_BYTES, IcmpReply::Other},
        {"other payload", [](uint8_t* b) { b[20] = 'x'; }, ICMP_ECHO_REQUEST_BYTES,
         IcmpReply::Other},
        {"payload cut", [](uint8_t*) {}, ICMP_ECHO_REQUEST_BYTES - 1, IcmpReply::Truncated},
        {"header cut", [](uint8_t*) {}, 7, IcmpReply::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t bytes[ICMP_ECHO_REQUEST_BYTES];
        std::memcpy(bytes, reply, sizeof(bytes));
        c.change(bytes);
        EXPECT_EQ(RealIcmpEcho::Parse_Reply(bytes, c.length, 7), c.expected);
    }
    EXPECT_EQ(RealIcmpEcho::Parse_Reply(nullptr, 40, 7), IcmpReply::Truncated);
}

class FakeIcmpTest : public QvTest {
  protected:
    FakeClock clock_;
    FakeIcmpEcho fake_;
};

TEST_F(FakeIcmpTest, AnswersFailuresAndTimeOutsThroughTheClock) {
    fake_.Answer(0x0A000001, 3);
    fake_.Fail(0x0A000002, EHOSTUNREACH);
    std::vector<uint32_t> seen;
    fake_.On_Echo([&seen](uint32_t a) { seen.push_back(a); });

    IcmpEchoResult r = fake_.Send_Echo(0x0A000001, 50);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.round_trip_ms, 3u);
    r = fake_.Send_Echo(0x0A000002, 50);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, EHOSTUNREACH);
    const uint64_t before = clock_.Now_Ms();
    r = fake_.Send_Echo(0x0A000003, 50);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, ETIMEDOUT);
    EXPECT_EQ(clock_.Now_Ms() - before, 50u);  // an unanswered echo waits out its time

    EXPECT_EQ(seen, (std::vector<uint32_t>{0x0A000001, 0x0A000002, 0x0A000003}));
    EXPECT_EQ(fake_.Echo_Count(0x0A000001), 1);

    fake_.Set_Available(false, EACCES);
    int error = 0;
    EXPECT_FALSE(fake_.Available(&error));
    EXPECT_EQ(error, EACCES);
    r = fake_.Send_Echo(0x0A000001, 50);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, EACCES);
}

TEST_F(FakeIcmpTest, InstalledFakeReplacesTheRealOne) {
    Platform_Set_Icmp(&fake_);
    EXPECT_EQ(&Platform_Icmp(), &fake_);
    Platform_Set_Icmp(nullptr);
    EXPECT_NE(&Platform_Icmp(), &fake_);
}

// The only echo any test sends, and only to the loopback address.
TEST(RealIcmpTest, EchoToLoopbackIsAnswered) {
    RealIcmpEcho real;
    int error = 0;
    if (!real.Available(&error))
        GTEST_SKIP() << "ICMP datagram sockets refused here: " << std::strerror(error);
    const IcmpEchoResult r = real.Send_Echo(Loopback, 1000);
    EXPECT_TRUE(r.answered) << std::strerror(r.error);
    EXPECT_LT(r.round_trip_ms, 1000u);
}

}  // namespace
