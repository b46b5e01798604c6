/*
 * Checks the datagram layer on fixed values: a datagram is built and compared byte for byte, its
 * header is decoded again, 16-bit sequence numbers are compared across their wrap, and bytes are
 * escaped for printing. The tests call free functions and share no state, so their order does not
 * matter.
 */
#include "wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvsim {
namespace {

TEST(QvsimWireTest, HeaderIsLittleEndianAndRoundTrips) {
    const std::vector<uint8_t> d = Build_Datagram(PacketKind::Data, 0x1234, 0xABCD, "A1~");
    // One byte each of magic and kind, two 16-bit fields with the low byte first, then the
    // payload: 0x1234 goes out as 34 12.
    const std::vector<uint8_t> expected = {0xEE, 0x02, 0x34, 0x12, 0xCD, 0xAB, 'A', '1', '~'};
    EXPECT_EQ(d, expected);

    const std::optional<PacketHeader> h = Decode_Header(d);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->magic, Packet_Magic);
    EXPECT_EQ(h->kind, 2);
    EXPECT_EQ(h->cs, 0x1234);
    EXPECT_EQ(h->locs, 0xABCD);
}

TEST(QvsimWireTest, ShortDatagramHasNoHeaderAndLongPayloadIsCut) {
    // One byte less than the six of a header.
    const uint8_t five[5] = {0xEE, 2, 0, 0, 0};
    EXPECT_FALSE(Decode_Header(five).has_value());
    // A bare header (SYN, ACK, IMS) is a whole datagram.
    EXPECT_EQ(Build_Datagram(PacketKind::Syn, 1, 2).size(), Header_Size);

    const std::string big(Max_Payload_Bytes + 1, 'x');
    EXPECT_EQ(Build_Datagram(PacketKind::Data, 1, 1, big).size(), Max_Datagram_Bytes);
}

struct SeqCase {
    uint16_t a;
    uint16_t b;
    bool before;
};

TEST(QvsimWireTest, SequenceOrderWrapsPast65535) {
    const SeqCase cases[] = {
        {1, 2, true},       {2, 1, false},          {5, 5, false},
        {0xFFFF, 0, true},  // the wrap
        {0, 0xFFFF, false}, {0xFFF0, 0x0010, true}, {0x0010, 0xFFF0, false},
        {0, 0x7FFF, true},  {0, 0x8001, false},  // more than half the space ahead is behind
    };
    for (const SeqCase& c : cases) {
        EXPECT_EQ(Seq_Before(c.a, c.b), c.before) << c.a << " vs " << c.b;
        if (c.a != c.b) {
            EXPECT_EQ(Seq_After(c.b, c.a), c.before) << c.a << " vs " << c.b;
        }
    }
    // FFFE, FFFF, 0, 1: three steps forward.
    EXPECT_EQ(Seq_Distance(0xFFFE, 0x0001), 3);
    // lo < x <= hi across the wrap.
    EXPECT_TRUE(Seq_In_Range(0x0000, 0xFFFE, 0x0002));
    EXPECT_TRUE(Seq_In_Range(0x0002, 0xFFFE, 0x0002));
    EXPECT_FALSE(Seq_In_Range(0xFFFE, 0xFFFE, 0x0002));
    EXPECT_FALSE(Seq_In_Range(0x0003, 0xFFFE, 0x0002));
    // Equal bounds give an empty range, since the lower one is excluded.
    EXPECT_FALSE(Seq_In_Range(7, 7, 7));
}

TEST(QvsimWireTest, PrintableEscapesControlBytes) {
    // The backslash is escaped too, so an escape in the output cannot be mistaken for input text.
    EXPECT_EQ(Printable(std::string_view("AC~\x01\\~", 6)), "AC~\\x01\\x5C~");
    EXPECT_EQ(Printable(std::string(10, 'a'), 4), "aaaa...");
}

}  // namespace
}  // namespace qvsim
