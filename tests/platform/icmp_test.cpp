// ICMP echo: the request's bytes, the judging of replies from datagram and raw sockets, the
// fake, and real echoes to 127.0.0.1 where the system lets this process open an ICMP socket.
#include "platform/icmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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
    EXPECT_EQ(std::memcmp(request + 8, "0123456789:;<=>?@ABCDEFGHIJKLMNO", 32), 0);
    // A valid checksum makes the whole message sum to zero.
    EXPECT_EQ(RealIcmpEcho::Checksum(request, sizeof(request)), 0);

    // The largest payload: its bytes count on from 0x30 and wrap at 8 bits; a raw socket's
    // request carries our identifier.
    std::vector<uint8_t> large(ICMP_ECHO_REQUEST_MAX);
    ASSERT_EQ(RealIcmpEcho::Build_Request(9, large.data(), ICMP_ECHO_PAYLOAD_MAX, 0xBEEF),
              ICMP_ECHO_REQUEST_MAX);
    EXPECT_EQ(large[4], 0xBE);
    EXPECT_EQ(large[5], 0xEF);
    EXPECT_EQ(large[8 + 0xCF], 0xFF);
    EXPECT_EQ(large[8 + 0xD0], 0x00);
    EXPECT_EQ(large[8 + 1023], static_cast<uint8_t>(0x30 + 1023));
    EXPECT_EQ(RealIcmpEcho::Checksum(large.data(), large.size()), 0);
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
        {"payload longer", [](uint8_t*) {}, ICMP_ECHO_REQUEST_BYTES + 1, IcmpReply::Other},
        {"header cut", [](uint8_t*) {}, 7, IcmpReply::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t bytes[ICMP_ECHO_REQUEST_BYTES + 1] = {};
        std::memcpy(bytes, reply, sizeof(reply));
        c.change(bytes);
        EXPECT_EQ(RealIcmpEcho::Parse_Reply(bytes, c.length, 7), c.expected);
    }
    EXPECT_EQ(RealIcmpEcho::Parse_Reply(nullptr, 40, 7), IcmpReply::Truncated);
}

// A raw socket reads the IP header too, and every ICMP message of the host.
TEST(IcmpTest, RawReplyIsJudgedPastItsIpHeaderAndByIdentifier) {
    constexpr uint16_t Id = 0x4242;
    constexpr size_t Payload = 64;
    std::vector<uint8_t> icmp(ICMP_HEADER_BYTES + Payload);
    RealIcmpEcho::Build_Request(5, icmp.data(), Payload, Id);
    icmp[0] = 0;  // echo reply
    const auto datagram = [&icmp](uint8_t version_ihl, uint8_t protocol, size_t options) {
        std::vector<uint8_t> d(20 + options + icmp.size(), 0);
        d[0] = version_ihl;
        d[9] = protocol;
        std::copy(icmp.begin(), icmp.end(), d.begin() + static_cast<std::ptrdiff_t>(20 + options));
        return d;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t identifier;
        IcmpReply expected;
    };
    const std::vector<uint8_t> plain = datagram(0x45, 1, 0);
    std::vector<uint8_t> long_header = datagram(0x4F, 1, 0);
    long_header.resize(50);  // 60 header bytes claimed
    const Case cases[] = {
        {"ours", plain, Id, IcmpReply::Match},
        {"ours with IP options", datagram(0x46, 1, 4), Id, IcmpReply::Match},
        {"another process's", plain, Id + 1, IcmpReply::Other},
        {"not ICMP", datagram(0x45, 17, 0), Id, IcmpReply::Other},
        {"not IPv4", datagram(0x65, 1, 0), Id, IcmpReply::Other},
        {"header length below 20", datagram(0x44, 1, 0), Id, IcmpReply::Other},
        {"header longer than the read", long_header, Id, IcmpReply::Truncated},
        {"IP header cut", std::vector<uint8_t>(plain.begin(), plain.begin() + 19), Id,
         IcmpReply::Truncated},
        {"payload cut", std::vector<uint8_t>(plain.begin(), plain.end() - 1), Id,
         IcmpReply::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            RealIcmpEcho::Parse_Raw_Reply(c.bytes.data(), c.bytes.size(), c.identifier, 5, Payload),
            c.expected);
    }
}

TEST(IcmpTest, ErrorsGiveTheToolsStatusTexts) {
    EXPECT_STREQ(Icmp_Status_Text(Icmp_Status_Of_Error(ETIMEDOUT)), "request timed-out");
    EXPECT_STREQ(Icmp_Status_Text(Icmp_Status_Of_Error(EHOSTUNREACH)), "host unreachable");
    EXPECT_STREQ(Icmp_Status_Text(Icmp_Status_Of_Error(EMSGSIZE)), "packet too big");
    EXPECT_STREQ(Icmp_Status_Text(Icmp_Status_Of_Error(EPERM)), "");
    EXPECT_STREQ(Icmp_Status_Text(ICMP_STATUS_BASE + 18), "bad destination");
    EXPECT_STREQ(Icmp_Status_Text(ICMP_STATUS_BASE + 19), "");
    EXPECT_STREQ(Icmp_Status_Text(ICMP_STATUS_BASE - 1), "");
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

    IcmpEchoResult r = fake_.Send_Echo(0x0A000001, 50, 512);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.round_trip_ms, 3u);
    EXPECT_EQ(r.data_bytes, 512u);
    r = fake_.Send_Echo(0x0A000002, 50);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, EHOSTUNREACH);
    const uint64_t before = clock_.Now_Ms();
    r = fake_.Send_Echo(0x0A000003, 50);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, ETIMEDOUT);
    EXPECT_EQ(clock_.Now_Ms() - before, 50u);  // an unanswered echo waits out its time

    EXPECT_EQ(seen, (std::vector<uint32_t>{0x0A000001, 0x0A000002, 0x0A000003}));
    EXPECT_EQ(fake_.Echo_Sizes(), (std::vector<size_t>{512, 32, 32}));
    EXPECT_EQ(fake_.Echo_Count(0x0A000001), 1);

    fake_.Set_Available(false, EACCES);
    int error = 0;
    EXPECT_FALSE(fake_.Available(&error));
    EXPECT_EQ(error, EACCES);
    r = fake_.Send_Echo(0x0A000001, 50);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, EACCES);
}

TEST_F(FakeIcmpTest, InstalledFakeReplacesTheDefaultWhichInASandboxEchoesOnlyLoopback) {
    Platform_Set_Icmp(&fake_);
    EXPECT_EQ(&Platform_Icmp(), &fake_);
    // The test's home sets QUORVANTEL_SANDBOX=1, as it does for a program the tests start.
    Platform_Set_Icmp(nullptr);
    IcmpEcho& fallback = Platform_Icmp();
    Platform_Set_Icmp(&icmp_guard_);
    EXPECT_NE(dynamic_cast<LoopbackOnlyIcmpEcho*>(&fallback), nullptr);
    const IcmpEchoResult r = fallback.Send_Echo(0xC0000201, 50);  // 192.0.2.1
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, ENETUNREACH);
}

// The only echoes any test sends, and only to the loopback address: through a datagram
// socket, or a raw one where only CAP_NET_RAW allows ICMP.
TEST(RealIcmpTest, EchoesToLoopbackAreAnswered) {
    RealIcmpEcho real;
    int error = 0;
    if (!real.Available(&error))
        GTEST_SKIP() << "ICMP sockets refused here: " << std::strerror(error);
    EXPECT_NE(RealIcmpEcho::Socket_Kind(), IcmpSocketKind::None);
    for (const size_t size : {ICMP_ECHO_PAYLOAD_BYTES, ICMP_ECHO_PAYLOAD_MAX}) {
        SCOPED_TRACE(size);
        const IcmpEchoResult r = real.Send_Echo(Loopback, 1000, size);
        EXPECT_TRUE(r.answered) << std::strerror(r.error);
        EXPECT_EQ(r.data_bytes, size);
    }
    const IcmpEchoResult too_large = real.Send_Echo(Loopback, 1000, ICMP_ECHO_PAYLOAD_MAX + 1);
    EXPECT_FALSE(too_large.answered);
    EXPECT_EQ(too_large.error, EMSGSIZE);
}

}  // namespace
