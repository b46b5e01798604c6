/*
 * Checks the text records exchanged with a host, byte by byte, in both directions. Formatters
 * write '~'-separated fields into a caller's buffer and report the length, and for data records
 * also the range to scramble and the slot byte. Readers then take records apart, either in order
 * through a reader that keeps its position, or at fixed offsets within a stated length. The tests
 * pin exact bytes, the split of long scans into pieces, the size limits, and what outputs hold
 * after a failure.
 */
#include "network/host_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/logged_test.h"

using ::testing::HasSubstr;

namespace {

// Builds one record into the buffer given.
using Builder = std::function<int(char*, size_t, size_t*)>;

// Derives from LoggedTest because the refusal test also reads back the log lines that failed
// formatters write.
class HostRecordTest : public LoggedTest {
  protected:
    // The record a builder makes in a full-size buffer ("" and a failure when refused).
    static std::string Build(const Builder& build) {
        // HostRecord supplies both the buffer and its true capacity, so the builder sees the real
        // limit through sizeof.
        HostRecord r;
        const int rc = build(r.text, sizeof(r.text), &r.length);
        EXPECT_EQ(rc, 0);
        // The length excludes the terminator, so this index is the byte just after the record.
        EXPECT_EQ(r.text[r.length], '\0');  // terminated for logging
        // Built from pointer and length, so a zero byte inside the data would not cut the string
        // short.
        return std::string(r.text, r.length);
    }
};

// Keeps a copy of one formatted piece beside its scramble range, because the HostRecord it was
// made in lasts for one loop pass only.
struct ScanPiece {
    std::string record;
    RecordScramble scramble;
};

// Formats a whole scan by asking for the piece count once and then formatting each index in turn.
// A failure is recorded but the loop goes on, so the result still has one entry per piece.
std::vector<ScanPiece> Scan_Pieces(const HostScan& scan) {
    std::vector<ScanPiece> out;
    const size_t pieces = Record_Scan_Piece_Count(scan.length);
    for (size_t i = 0; i < pieces; ++i) {
        HostRecord r;
        RecordScramble s;
        EXPECT_EQ(Record_Format_Scan_Piece(r.text, sizeof(r.text), &r.length, &s, scan, i), 0);
        out.push_back({std::string(r.text, r.length), s});
    }
    return out;
}

TEST_F(HostRecordTest, CatalogueRecordsHaveTheirExactBytes) {
    LoginFields login;
    login.session_id = "";
    login.server_address = "10.0.0.5";
    login.device_mac = "0011AABBCCDD";
    // Both checksums are written as eight upper-case hex digits: this one gives 1234ABCD, and
    // 0xbeef below is zero-padded to 0000BEEF.
    login.program_crc = 0x1234abcd;
    login.device_type = "PPC";
    login.own_address = "192.168.1.20";
    login.companion_crc = 0xbeef;
    // Copied from login so that the two expected records differ only in the session field and the
    // trailing "t~".
    LoginFields resume = login;
    resume.session_id = "00042";
    resume.test_suffix = true;

    struct Case {
        const char* name;
        Builder build;
        std::string expected;
    };
    const std::string abc = "abc";
    // The number base differs by record. Mouse clicks and navigation use two hex digits, so row
    // 24, column 132 becomes 18 and 84, and 10, 20 becomes 0A and 14. Data lengths and the printer
    // status number are decimal, so 7 becomes 007.
    const Case cases[] = {
        {"login", [&](char* b, size_t c, size_t* n) { return Record_Format_Login(b, c, n, login); },
         "A0~     ~10.0.0.5       ~0011AABBCCDD~1234ABCD~PPC       ~15~00~0136~6007~"
         "192.168.1.20   ~0000BEEF~"},
        {"login resuming, with test suffix",
         [&](char* b, size_t c, size_t* n) { return Record_Format_Login(b, c, n, resume); },
         "A0~00042~10.0.0.5       ~0011AABBCCDD~1234ABCD~PPC       ~15~00~0136~6007~"
         "192.168.1.20   ~0000BEEF~t~"},
        {"activate",
         [](char* b, size_t c, size_t* n) { return Record_Format_Activate(b, c, n, "12345"); },
         "A3~12345~"},
        {"activate blank",
         [](char* b, size_t c, size_t* n) { return Record_Format_Activate(b, c, n, ""); },
         "A3~     ~"},
        {"session query",
         [](char* b, size_t c, size_t* n) { return Record_Format_Session_Query(b, c, n, "00042"); },
         "A8~05~00042~"},
        {"printer status",
         [](char* b, size_t c, size_t* n) { return Record_Format_Printer_Status(b, c, n, 7, 1); },
         "AB~007~40~01~"},
        {"key: vkey, character, flags",
         [](char* b, size_t c, size_t* n) {
             // The arguments run opposite to the printed order: flags 0x01, character 0x61 and
             // virtual key 0x41 come out as 41, 61, 01.
             return Record_Format_Key(b, c, n, Make_Key_Code(0x01, 0x61, 0x41));
         },
         "AC~416101~ ~"},
        {"key escape",
         [](char* b, size_t c, size_t* n) { return Record_Format_Key(b, c, n, 0x1B1B00); },
         "AC~1B1B00~ ~"},
        {"key text",
         [](char* b, size_t c, size_t* n) { return Record_Format_Key_Text(b, c, n, "1b1b00"); },
         "AC~1b1b00~ ~"},
        {"scan, two-digit length",
         [](char* b, size_t c, size_t* n) {
             // A caller that does not scramble may pass null for the scramble range. The false
             // flag selects a two-digit length, so 5 bytes give 05.
             return Record_Format_Scan(b, c, n, nullptr, 0x10, 0, false, "12345", 5);
         },
         "AD~10~0~05~12345~ ~"},
        {"scan, three-digit length",
         [](char* b, size_t c, size_t* n) {
             // The true flag widens the length field to three digits, which moves the start of the
             // data by one byte: 3 bytes give 003.
             return Record_Format_Scan(b, c, n, nullptr, 0x80, 1, true, "ABC", 3);
         },
         "AD~80~1~003~ABC~ ~"},
        {"long scan",
         [](char* b, size_t c, size_t* n) {
             // The long form carries no symbology or type, just a three-digit length ahead of the
             // data.
             return Record_Format_Long_Scan(b, c, n, nullptr, "XY", 2);
         },
         "AL~002~XY~ ~"},
        {"net down notice",
         [](char* b, size_t c, size_t* n) { return Record_Format_Net_Down_Notice(b, c, n); },
         "AE~0~"},
        {"net up notice",
         [](char* b, size_t c, size_t* n) { return Record_Format_Net_Up_Notice(b, c, n); },
         "AF~0~"},
        {"mouse click at the first cell",
         [](char* b, size_t c, size_t* n) { return Record_Format_Mouse_Click(b, c, n, 1, 1); },
         "AG~01~01~"},
        {"mouse click row 24 column 132",
         [](char* b, size_t c, size_t* n) { return Record_Format_Mouse_Click(b, c, n, 24, 132); },
         "AG~18~84~"},
        {"mouse text",
         [](char* b, size_t c, size_t* n) { return Record_Format_Mouse_Text(b, c, n, "0512"); },
         "AG~0512~"},
        {"mnemonic",
         [](char* b, size_t c, size_t* n) { return Record_Format_Mnemonic(b, c, n, "[pf1]"); },
         "AH~05~[pf1]~"},
        {"field text",
         [&](char* b, size_t c, size_t* n) {
             return Record_Format_Field_Text(b, c, n, nullptr, abc.data(), abc.size());
         },
         "AI~003~abc~ ~"},
        {"navigate",
         [](char* b, size_t c, size_t* n) { return Record_Format_Navigate(b, c, n, 10, 20); },
         "AJ~0A~14~ ~"},
        {"speech notice",
         [](char* b, size_t c, size_t* n) { return Record_Format_Speech_Notice(b, c, n); }, "AK~"},
        {"echo test without pad",
         [](char* b, size_t c, size_t* n) {
             // The first number is padded to four digits and the second to eight hex digits. With
             // no pad the record ends at its last '~'.
             return Record_Format_Echo_Test(b, c, n, 1, 0x1a2b, 0);
         },
         "AT~0001~00001A2B~"},
        {"echo test with pad",
         [](char* b, size_t c, size_t* n) {
             // Four digits is a minimum width, so 12345 is written whole. The pad of 3 adds that
             // many 'Z' bytes after the last '~', with no '~' to close them.
             return Record_Format_Echo_Test(b, c, n, 12345, 0xFFFFFFFF, 3);
         },
         "AT~12345~FFFFFFFF~ZZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(c.build), c.expected);
    }
}

TEST_F(HostRecordTest, ScrambleSlotIsLeftBlankWhereTheScramblerActs) {
    // Key records: the scrambler covers bytes 3..8 and fills byte 10.
    const std::string key =
        Build([](char* b, size_t c, size_t* n) { return Record_Format_Key(b, c, n, 0x0D0D00); });
    // An assertion rather than an expectation, since the fixed positions below index into the
    // string and need all 12 bytes of "AC~0D0D00~ ~".
    ASSERT_EQ(key.size(), KEY_RECORD_BYTES);
    EXPECT_EQ(key.substr(KEY_RECORD_FIELD_START, KEY_RECORD_FIELD_BYTES), "0D0D00");
    EXPECT_EQ(key[KEY_RECORD_SLOT], ' ');
    EXPECT_EQ(key[KEY_RECORD_SLOT - 1], '~');
    EXPECT_EQ(key[KEY_RECORD_SLOT + 1], '~');

    // Data records: the range is exactly the data, the slot the byte after its '~'.
    struct Case {
        const char* name;
        // Unlike Builder, this signature also passes out the scramble range, which is what these
        // cases check.
        std::function<int(char*, size_t, size_t*, RecordScramble*)> build;
        size_t start;
        size_t count;
    };
    const std::string data = "0123456789";
    // Each start is the length of the record's head: "AD~10~0~10~" is 11 bytes, the three-digit
    // form "AD~10~0~010~" is 12, and "AL~010~" and "AI~004~" are 7.
    const Case cases[] = {
        {"AD two digits",
         [&](char* b, size_t c, size_t* n, RecordScramble* s) {
             return Record_Format_Scan(b, c, n, s, 0x10, 0, false, data.data(), 10);
         },
         11, 10},
        {"AD three digits",
         [&](char* b, size_t c, size_t* n, RecordScramble* s) {
             return Record_Format_Scan(b, c, n, s, 0x10, 0, true, data.data(), 10);
         },
         12, 10},
        {"AD empty",
         [&](char* b, size_t c, size_t* n, RecordScramble* s) {
             // With no data the range is empty but still placed: it starts at 11, where the
             // closing '~' stands, and the slot is at 12.
             return Record_Format_Scan(b, c, n, s, 0x10, 0, false, data.data(), 0);
         },
         11, 0},
        {"AL",
         [&](char* b, size_t c, size_t* n, RecordScramble* s) {
             return Record_Format_Long_Scan(b, c, n, s, data.data(), 10);
         },
         7, 10},
        {"AI",
         [&](char* b, size_t c, size_t* n, RecordScramble* s) {
             return Record_Format_Field_Text(b, c, n, s, data.data(), 4);
         },
         7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRecord r;
        RecordScramble s;
        // Stops the test on failure, because the offsets checked below are used as indexes into
        // the record.
        ASSERT_EQ(c.build(r.text, sizeof(r.text), &r.length, &s), 0);
        EXPECT_EQ(s.start, c.start);
        EXPECT_EQ(s.count, c.count);
        // One byte is skipped for the '~' after the data: in the first case 11 + 10 + 1 puts the
        // slot at 22 and the record length at 24.
        EXPECT_EQ(s.slot, c.start + c.count + 1);
        EXPECT_EQ(std::string(r.text + s.start, s.count), data.substr(0, c.count));
        EXPECT_EQ(r.text[s.start - 1], '~');
        EXPECT_EQ(r.text[s.slot - 1], '~');
        EXPECT_EQ(r.text[s.slot], ' ');
        EXPECT_EQ(s.slot + 2, r.length);  // "~ ~" closes the record
    }
}

TEST_F(HostRecordTest, SlotAndScrambledBytesThatAreTildesAreReadByPosition) {
    // A key record whose slot byte came out as '~'.
    HostRecord key;
    ASSERT_EQ(Record_Format_Key(key.text, sizeof(key.text), &key.length, 0x1B1B00), 0);
    // Stands in for a scrambler whose result happens to equal the separator. Splitting this record
    // at each '~' would lose the slot, so the reads below go by count.
    key.text[KEY_RECORD_SLOT] = '~';
    ASSERT_EQ(std::string(key.text, key.length), "AC~1B1B00~~~");

    RecordReader reader = Record_Reader(key.text, key.length);
    std::string_view code, field;
    uint8_t slot = 0;
    ASSERT_EQ(Record_Read_Bytes(&reader, 2, &code), 0);
    EXPECT_EQ(code, "AC");
    // A counted read also consumes the '~' after its bytes: it starts at 3, takes six bytes and
    // leaves the position at 10, on the slot.
    ASSERT_EQ(Record_Read_Bytes(&reader, KEY_RECORD_FIELD_BYTES, &field), 0);
    EXPECT_EQ(field, "1B1B00");
    // Takes the slot byte whatever its value, then the final '~', which leaves the reader at the
    // end, position 12.
    ASSERT_EQ(Record_Read_Slot(&reader, &slot), 0);
    EXPECT_EQ(slot, '~');
    EXPECT_EQ(Record_Read_End(&reader), 0);

    // A scan whose scrambled data and slot hold '~' (and a zero byte): the length field
    // says how many bytes to take.
    const std::string data("a~b\0~", 5);
    // The data holds a zero byte, so its length has to travel with the pointer; treating it as a C
    // string would stop after "a~b".
    HostRecord scan;
    RecordScramble s;
    ASSERT_EQ(Record_Format_Scan(scan.text, sizeof(scan.text), &scan.length, &s, 0xFE, 1, true,
                                 data.data(), data.size()),
              0);
    // Changed after formatting, at the place the formatter reported: the head is 12 bytes, the
    // data 5 and its '~' one, so the slot is byte 18.
    scan.text[s.slot] = '~';
    reader = Record_Reader(scan.text, scan.length);
    uint32_t symbology = 0;
    // -1 cannot come from a digits-only field, so a read that left its output untouched would show
    // up.
    int type = -1, length = -1;
    ASSERT_EQ(Record_Read_Bytes(&reader, 2, &code), 0);
    EXPECT_EQ(code, "AD");
    ASSERT_EQ(Record_Read_Hex(&reader, 2, &symbology), 0);
    ASSERT_EQ(Record_Read_Decimal(&reader, 1, &type), 0);
    // Width 0 accepts a field of unstated width, which lets one call read both the two-digit and
    // the three-digit length forms.
    ASSERT_EQ(Record_Read_Decimal(&reader, 0, &length), 0);
    // The count comes from the record itself, so both '~' bytes and the zero byte are taken as
    // data rather than as ends of the field.
    ASSERT_EQ(Record_Read_Bytes(&reader, static_cast<size_t>(length), &field), 0);
    ASSERT_EQ(Record_Read_Slot(&reader, &slot), 0);
    EXPECT_EQ(symbology, 0xFEu);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(field, data);
    EXPECT_EQ(slot, '~');
}

TEST_F(HostRecordTest, ScanIsSplitIntoPiecesOf446Bytes) {
    struct Case {
        // Size of the whole scan in bytes, before splitting.
        size_t length;
        bool wide;
        size_t pieces;
        std::string last_head;  // the last record's "AD" head
    };
    // Lengths sit on both sides of each boundary. An empty scan still makes one record, and exact
    // multiples make no empty extra piece: 892 gives two, 893 gives three. For 2050, four pieces
    // carry 1784 bytes and the last holds 266.
    const Case cases[] = {
        {0, false, 1, "AD~40~0~00~"},   {1, false, 1, "AD~40~0~01~"},
        {99, false, 1, "AD~40~0~99~"},  {445, true, 1, "AD~40~0~445~"},
        {446, true, 1, "AD~40~0~446~"}, {447, true, 2, "AD~40~0~001~"},
        {892, true, 2, "AD~40~0~446~"}, {893, true, 3, "AD~40~0~001~"},
        {900, true, 3, "AD~40~0~008~"}, {2050, true, 5, "AD~40~0~266~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Filled below with a repeating alphabet. Since 446 is not a multiple of 26, neighbouring
        // pieces start on different letters, so a swapped or shifted piece changes the joined
        // text.
        std::string data(c.length, '\0');
        for (size_t i = 0; i < c.length; ++i)
            data[i] = static_cast<char>('A' + i % 26);
        HostScan scan;
        scan.symbology = 0x40;
        // Affects only the closing "AD" record, because the "AL" pieces use three digits in either
        // mode.
        scan.wide_length = c.wide;
        scan.data = data.data();
        scan.length = data.size();
        // Checked against the table first, as Scan_Pieces relies on the same count for its loop.
        ASSERT_EQ(Record_Scan_Piece_Count(c.length), c.pieces);
        const std::vector<ScanPiece> pieces = Scan_Pieces(scan);
        ASSERT_EQ(pieces.size(), c.pieces);

        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const ScanPiece& p = pieces[i];
            const bool last = i + 1 == pieces.size();
            // Everything before the data start is the head, so this compares the record code, the
            // fields and the length digits together.
            const std::string head = p.record.substr(0, p.scramble.start);
            // All pieces but the last are "AL" records of full size; the "AD" record comes last
            // and carries the symbology and type for the whole scan.
            EXPECT_EQ(head, last ? c.last_head : "AL~446~");
            EXPECT_EQ(p.record.substr(p.record.size() - 3), "~ ~");
            // The last piece takes what the earlier ones left: for 900 bytes at index 2, 900 - 892
            // = 8.
            EXPECT_EQ(p.scramble.count, last ? c.length - i * SCAN_PIECE_BYTES : SCAN_PIECE_BYTES);
            joined += p.record.substr(p.scramble.start, p.scramble.count);
        }
        // Joining the ranges in order must give back the scan, which shows that no byte is lost,
        // repeated or moved between pieces.
        EXPECT_EQ(joined, data);
    }

    HostScan scan;
    std::string data(900, 'x');
    scan.data = data.data();
    scan.length = data.size();
    HostRecord r;
    // 900 bytes make pieces 0 to 2, so index 3 is the first one out of range and is refused as a
    // bad value, not as an overlong record.
    EXPECT_EQ(Record_Format_Scan_Piece(r.text, sizeof(r.text), &r.length, nullptr, scan, 3),
              HOST_RECORD_ERR_FIELD);
}

TEST_F(HostRecordTest, RecordsThatDoNotFitAreRefusedWhole) {
    // A buffer one byte short of the record and its terminator.
    char small[13];
    // The filler makes a stray write visible, and the odd starting length below shows that a
    // refusal really resets it.
    std::memset(small, '#', sizeof(small));
    size_t length = 99;
    // The capacity counts the terminator: the record is 12 bytes, so 12 is one too few and 13 is
    // an exact fit.
    EXPECT_EQ(Record_Format_Key(small, 12, &length, 0x1B1B00), HOST_RECORD_ERR_TOO_LONG);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[12], '#');  // nothing written past the capacity
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Record_Format_Key(small, 13, &length, 0x1B1B00), 0);
    EXPECT_EQ(length, 12u);

    // The payload limit holds whatever the buffer: 1024 bytes go, 1025 do not.
    std::vector<char> big(4096);
    // "AG~" and the closing '~' add 4 bytes, so 1020 characters reach exactly 1024 and 1021 reach
    // 1025.
    const std::string text1020(1020, 'm');
    const std::string text1021(1021, 'm');
    // The buffer is four times the limit, so a refusal here can only come from the limit and not
    // from lack of room.
    EXPECT_EQ(Record_Format_Mouse_Text(big.data(), big.size(), &length, text1020.c_str()), 0);
    EXPECT_EQ(length, HOST_RECORD_MAX);
    EXPECT_EQ(Record_Format_Mouse_Text(big.data(), big.size(), &length, text1021.c_str()),
              HOST_RECORD_ERR_TOO_LONG);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(big[0], '\0');

    const std::string field(1100, 'f');
    // Starts with non-zero values so the check after the refusal proves the count was cleared,
    // leaving no stale range for a scrambler to act on.
    RecordScramble s{1, 2, 3};
    EXPECT_EQ(
        Record_Format_Field_Text(big.data(), big.size(), &length, &s, field.data(), field.size()),
        HOST_RECORD_ERR_TOO_LONG);
    EXPECT_EQ(s.count, 0u);
    // A scan of 1010 bytes in one "AD" record would pass the limit.
    EXPECT_EQ(Record_Format_Scan(big.data(), big.size(), &length, nullptr, 0, 0, true, field.data(),
                                 1010),
              HOST_RECORD_ERR_TOO_LONG);
    // Echo pad: 17 + 1007 bytes fit, one more does not, a huge pad is refused at once.
    EXPECT_EQ(Record_Format_Echo_Test(big.data(), big.size(), &length, 1, 0, 1007), 0);
    EXPECT_EQ(length, HOST_RECORD_MAX);
    EXPECT_EQ(Record_Format_Echo_Test(big.data(), big.size(), &length, 1, 0, 1008),
              HOST_RECORD_ERR_TOO_LONG);
    // Adding 17 to SIZE_MAX wraps round to 16, which would look like a short record. The pad
    // therefore has to be compared in a way that cannot wrap.
    EXPECT_EQ(Record_Format_Echo_Test(big.data(), big.size(), &length, 1, 0, SIZE_MAX),
              HOST_RECORD_ERR_TOO_LONG);
    // With no buffer there is no room even for a terminator. The call must report this as too long
    // without writing through the null pointer.
    EXPECT_EQ(Record_Format_Speech_Notice(nullptr, 0, &length), HOST_RECORD_ERR_TOO_LONG);

    // Values the record cannot carry.
    HostRecord r;
    // Key text must be exactly six characters; five, seven and null all give the field error.
    EXPECT_EQ(Record_Format_Key_Text(r.text, sizeof(r.text), &r.length, "1B1B0"),
              HOST_RECORD_ERR_FIELD);
    EXPECT_EQ(Record_Format_Key_Text(r.text, sizeof(r.text), &r.length, "1B1B000"),
              HOST_RECORD_ERR_FIELD);
    EXPECT_EQ(Record_Format_Key_Text(r.text, sizeof(r.text), &r.length, nullptr),
              HOST_RECORD_ERR_FIELD);
    // Null data with a non-zero count is refused before anything is copied from it.
    EXPECT_EQ(Record_Format_Long_Scan(r.text, sizeof(r.text), &r.length, nullptr, nullptr, 3),
              HOST_RECORD_ERR_FIELD);

    Log_Close();
    // 1025 is the 1021-character mouse text tried above, with its 4 bytes of framing.
    EXPECT_THAT(Log(), HasSubstr("e=146, record AG too long: 1025 > 1024"));
    // Comes from the "1B1B0" attempt; wrong values log under a different number from overlong
    // records.
    EXPECT_THAT(Log(), HasSubstr("e=147, key text of 5 characters"));
}

TEST_F(HostRecordTest, ServerRecordsAreReadByOffsetWithinTheirLength) {
    const std::string answer = "A1~12345~10.1.2.3       ~03006~15~02~0143~";
    // Ties the constant to a literal answer: the 42 bytes include the final '~', and a shift in
    // the layout would fail here before the field reads.
    ASSERT_EQ(answer.size(), LOGIN_ANSWER_VERSION_LENGTH);
    const char* a = answer.data();
    const size_t n = answer.size();
    std::string_view field;
    int value = 0;
    EXPECT_TRUE(Record_Has_Code(a, n, RECORD_LOGIN_ANSWER));
    EXPECT_FALSE(Record_Has_Code(a, n, RECORD_LOGIN_SKIP));
    // One byte is too short for a two-letter code, so the answer is no even though the memory
    // behind it does hold the code.
    EXPECT_FALSE(Record_Has_Code(a, 1, RECORD_LOGIN_ANSWER));
    ASSERT_EQ(
        Record_Bytes_At(a, n, LOGIN_ANSWER_SESSION_OFFSET, LOGIN_ANSWER_SESSION_BYTES, &field), 0);
    EXPECT_EQ(field, "12345");
    ASSERT_EQ(
        Record_Bytes_At(a, n, LOGIN_ANSWER_ADDRESS_OFFSET, LOGIN_ANSWER_ADDRESS_BYTES, &field), 0);
    // Fixed-width reads keep the padding; trimming the address is left to the caller.
    EXPECT_EQ(field, "10.1.2.3       ");
    ASSERT_EQ(Record_Decimal_At(a, n, LOGIN_ANSWER_PORT_OFFSET, LOGIN_ANSWER_PORT_BYTES, &value),
              0);
    // Leading zeros do not change the base: 03006 is read as decimal 3006.
    EXPECT_EQ(value, 3006);
    ASSERT_EQ(Record_Decimal_At(a, n, LOGIN_ANSWER_BUILD_OFFSET, LOGIN_ANSWER_BUILD_BYTES, &value),
              0);
    EXPECT_EQ(value, 143);

    // A service request: opaque byte, letter, head with the scramble value, number, fields.
    const std::string request =
        "\x07"
        "A 0123"
        "14~05~09~003~abc";
    // The literal above is split after \x07 because a hex escape takes in as many hex digits as
    // follow, and 'A' would become part of it.
    const char* q = request.data();
    const size_t qn = request.size();
    EXPECT_EQ(q[REQUEST_LETTER_OFFSET], REQUEST_LETTER);
    ASSERT_EQ(Record_Decimal_At(q, qn, REQUEST_SCRAMBLE_OFFSET, 4, &value), 0);
    EXPECT_EQ(value, 123);
    // No '~' separates the scramble value from the service number, so only the fixed widths tell
    // "0123" from "14".
    ASSERT_EQ(Record_Decimal_At(q, qn, REQUEST_SERVICE_OFFSET, REQUEST_SERVICE_DIGITS, &value), 0);
    EXPECT_EQ(value, 14);
    // Reads from its offset up to the next '~' and leaves that out, so this field needs no known
    // width.
    ASSERT_EQ(Record_Field_At(q, qn, REQUEST_FIELDS_OFFSET, &field), 0);
    EXPECT_EQ(field, "05");
    // Offset 20 follows "05~09~003~", which starts at 10. A tail runs to the end of the record and
    // needs no closing '~'.
    ASSERT_EQ(Record_Tail_At(q, qn, 20, &field), 0);
    EXPECT_EQ(field, "abc");
}

TEST_F(HostRecordTest, TruncatedAndMalformedRecordsGiveErrorsNotReads) {
    // Positional readers over "AB~12~x" (7 bytes).
    const char* rec = "AB~12~xyz";
    // Two shorter than the text behind it, so a reader that ignores the length would find 'y' and
    // 'z' and succeed where an error is expected.
    const size_t n = 7;
    std::string_view field = "stale";
    int value = -1;
    uint32_t hex = 1;
    // A failed read leaves its output empty or 0, never the bytes it could not check.
    enum Out { FIELD, DECIMAL, HEX };
    struct Case {
        const char* name;
        Out out;
        std::function<int()> read;
        int expected;
    };
    // Bounds are tested at the edge: offset 7 with an empty tail is valid, offset 8 is not. A
    // count of SIZE_MAX at offset 3 would wrap to 2 if simply added, so it must be measured
    // against the bytes left.
    const Case cases[] = {
        {"bytes up to the end", FIELD, [&] { return Record_Bytes_At(rec, n, 6, 1, &field); }, 0},
        {"bytes past the end", FIELD, [&] { return Record_Bytes_At(rec, n, 6, 2, &field); },
         HOST_RECORD_ERR_MALFORMED},
        {"offset past the end", FIELD, [&] { return Record_Bytes_At(rec, n, 8, 0, &field); },
         HOST_RECORD_ERR_MALFORMED},
        {"huge count", FIELD, [&] { return Record_Bytes_At(rec, n, 3, SIZE_MAX, &field); },
         HOST_RECORD_ERR_MALFORMED},
        {"field without '~'", FIELD, [&] { return Record_Field_At(rec, n, 6, &field); },
         HOST_RECORD_ERR_MALFORMED},
        {"field at the end", FIELD, [&] { return Record_Field_At(rec, n, 7, &field); },
         HOST_RECORD_ERR_MALFORMED},
        {"empty tail at the end", FIELD, [&] { return Record_Tail_At(rec, n, 7, &field); }, 0},
        {"tail past the end", FIELD, [&] { return Record_Tail_At(rec, n, 8, &field); },
         HOST_RECORD_ERR_MALFORMED},
        {"null record", FIELD, [&] { return Record_Bytes_At(nullptr, 0, 0, 0, &field); },
         HOST_RECORD_ERR_MALFORMED},
        {"decimal", DECIMAL, [&] { return Record_Decimal_At(rec, n, 3, 2, &value); }, 0},
        {"decimal without digits", DECIMAL, [&] { return Record_Decimal_At(rec, n, 2, 2, &value); },
         HOST_RECORD_ERR_MALFORMED},
        {"decimal past the end", DECIMAL, [&] { return Record_Decimal_At(rec, n, 7, 2, &value); },
         HOST_RECORD_ERR_MALFORMED},
        {"hex", HEX, [&] { return Record_Hex_At(rec, n, 0, 2, &hex); }, 0},
        {"hex with a non-digit", HEX, [&] { return Record_Hex_At(rec, n, 1, 2, &hex); },
         HOST_RECORD_ERR_MALFORMED},
        {"hex cut by the end", HEX, [&] { return Record_Hex_At(rec, n, 6, 2, &hex); },
         HOST_RECORD_ERR_MALFORMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambdas share these variables by reference, so they are reset for each case;
        // otherwise one case's cleared output could hide another's failure to clear.
        field = "stale";
        value = -1;
        hex = 1;
        EXPECT_EQ(c.read(), c.expected);
        // Successful reads are judged by their return code alone; the checks below apply to
        // failures.
        if (c.expected == 0) continue;
        switch (c.out) {
            case FIELD:
                EXPECT_TRUE(field.empty());
                break;
            case DECIMAL:
                EXPECT_EQ(value, 0);
                break;
            case HEX:
                EXPECT_EQ(hex, 0u);
                break;
        }
    }

    // Field-by-field reads of broken scan records: the position never moves on a failure.
    struct Broken {
        const char* name;
        std::string record;
    };
    // The head "AD~10~0~05~" is sound in each record, so the faults lie in the data, its '~' or
    // the closing slot.
    const Broken broken[] = {
        {"data shorter than its length", "AD~10~0~05~123"},
        {"data without its '~'", "AD~10~0~05~12345 ~"},
        {"slot missing", "AD~10~0~05~12345~"},
        {"final '~' missing", "AD~10~0~05~12345~ "},
        {"bytes after the slot", "AD~10~0~05~12345~ ~x"},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        RecordReader reader = Record_Reader(b.record.data(), b.record.size());
        std::string_view code;
        uint32_t symbology = 0;
        int type = 0, length = 0;
        uint8_t slot = 0;
        ASSERT_EQ(Record_Read_Bytes(&reader, 2, &code), 0);
        ASSERT_EQ(Record_Read_Hex(&reader, 2, &symbology), 0);
        ASSERT_EQ(Record_Read_Decimal(&reader, 1, &type), 0);
        ASSERT_EQ(Record_Read_Decimal(&reader, 0, &length), 0);
        // Position 11, just after the length field, where the data should begin.
        const size_t before = reader.position;
        int rc = Record_Read_Bytes(&reader, static_cast<size_t>(length), &field);
        // The slot is tried only when the data was read. It must be the last thing in the record,
        // which is why the trailing 'x' fails here.
        if (rc == 0) rc = Record_Read_Slot(&reader, &slot);
        EXPECT_EQ(rc, HOST_RECORD_ERR_MALFORMED);
        EXPECT_LE(reader.position, b.record.size());
        // An unmoved position means the data read itself failed, so its output must be empty. When
        // only the slot failed, the position has reached 17 and field rightly holds the data.
        if (reader.position == before) {
            EXPECT_TRUE(field.empty());
        }
    }

    // Fields that do not match their width or kind.
    const std::string rec2 = "AC~12~G1~123456789012~";
    RecordReader reader = Record_Reader(rec2.data(), rec2.size());
    std::string_view code;
    ASSERT_EQ(Record_Read_Bytes(&reader, 2, &code), 0);
    // Three digits are asked for but the field is "12", so the '~' falls where a digit is
    // required.
    EXPECT_EQ(Record_Read_Decimal(&reader, 3, &value), HOST_RECORD_ERR_MALFORMED);
    EXPECT_EQ(reader.position, 3u);
    // Works because the failed read left the position at 3, so a caller can try the same field
    // again with another width.
    ASSERT_EQ(Record_Read_Decimal(&reader, 2, &value), 0);
    EXPECT_EQ(Record_Read_Hex(&reader, 2, &hex), HOST_RECORD_ERR_MALFORMED);
    // Steps over "G1" as plain text, since the failed hex read did not consume it.
    ASSERT_EQ(Record_Read_Field(&reader, &field), 0);
    // 123456789012 does not fit in an int and must be refused rather than cut down to some other
    // number.
    EXPECT_EQ(Record_Read_Decimal(&reader, 0, &value), HOST_RECORD_ERR_MALFORMED);  // 12 digits
    ASSERT_EQ(Record_Read_Field(&reader, &field), 0);
    EXPECT_EQ(Record_Read_End(&reader), 0);
    EXPECT_EQ(Record_Read_Field(&reader, &field), HOST_RECORD_ERR_MALFORMED);
    // Even a read of zero bytes needs its closing '~', and at the end of the record there is none.
    EXPECT_EQ(Record_Read_Bytes(&reader, 0, &field), HOST_RECORD_ERR_MALFORMED);
}

}  // namespace
