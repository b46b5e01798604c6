// The session ciphers: generator, key expansion, record scramble and payload encryption,
// checked against values worked out by hand from the generator and against Blowfish itself.
#include "encryption/session_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basecode/engine_link.h"
#include "basecode/logger.h"
#include "encryption/blowfish.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The generator from seed 1000: state 123000, 129120, 167600, ... each giving 1 + state % 255.
const int Seed = 1000;
const int Draws_From_Seed[] = {91,  91,  66,  201, 166, 211, 36,  66,  86,  191,
                               101, 141, 246, 71,  146, 211, 151, 226, 146, 141};
// The 16 key bytes that seed gives: its first 16 draws.
const uint8_t Key_From_Seed[16] = {0x5B, 0x5B, 0x42, 0xC9, 0xA6, 0xD3, 0x24, 0x42,
                                   0x56, 0xBF, 0x65, 0x8D, 0xF6, 0x47, 0x92, 0xD3};

std::string Hex(const void* data, size_t n) {
    std::string out;
    char three[4];
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(three, sizeof(three), i == 0 ? "%02X" : " %02X", p[i]);
        out += three;
    }
    return out;
}

// A heap buffer of exactly its capacity, so the sanitizer catches a write past it.
struct ExactBuffer {
    explicit ExactBuffer(size_t capacity, const Bytes& content = {})
        : size(capacity), data(new uint8_t[capacity]) {
        std::memset(data.get(), 0xCC, capacity);
        if (!content.empty()) std::memcpy(data.get(), content.data(), content.size());
    }
    Bytes Take(size_t n) const { return Bytes(data.get(), data.get() + n); }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
}

class SessionCipherTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        Set_Engine_Link(nullptr);
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Crypt_Set_Key(0, 0);
        Crypt_Clear_Blowfish_Keyed();
    }
    void TearDown() override {
        Set_Engine_Link(nullptr);
        LoggedTest::TearDown();
    }

    // Mode and key as the server sets them: service 20, then the clock's seed.
    static void Start_Session(int mode, int length = 16) {
        Crypt_Set_Mode(mode);
        Crypt_Set_Key(Seed, length);
    }

    // What the server does with an encrypted payload, from the key it shares.
    static Bytes Server_Decrypt(const Bytes& wire, const uint8_t* blowfish_key, size_t key_n) {
        BlowfishContext bf;
        bf.Set_Key(blowfish_key, key_n);
        uint8_t chain[8];
        for (int i = 0; i < 8; ++i)
            chain[i] = static_cast<uint8_t>(wire[0] ^ Key_From_Seed[i]);
        Bytes plain(wire.begin() + 1, wire.end());
        if (!plain.empty())
            bf.Decrypt(plain.data(), plain.data(), plain.size(), chain, BLOWFISH_MODE_CBC);
        return plain;
    }
    static Bytes Server_Encrypt(uint8_t v, Bytes padded) {
        BlowfishContext bf;
        bf.Set_Key(Key_From_Seed, 16);
        uint8_t chain[8];
        for (int i = 0; i < 8; ++i)
            chain[i] = static_cast<uint8_t>(v ^ Key_From_Seed[i]);
        bf.Encrypt(padded.data(), padded.data(), padded.size(), chain, BLOWFISH_MODE_CBC);
        padded.insert(padded.begin(), v);
        return padded;
    }
};

TEST_F(SessionCipherTest, GeneratorFollowsThePeersArithmetic) {
    Crypt_Set_Seed(Seed);
    for (int want : Draws_From_Seed)
        ASSERT_EQ(Crypt_Random(1, 255), want);

    // Seed 0 stays 0; a seed whose product passes 2^31 wraps negative as the peer's ints
    // do (no overflow trap), giving values below 1.
    Crypt_Set_Seed(0);
    EXPECT_EQ(Crypt_Random(1, 255), 1);
    Crypt_Set_Seed(20000000);
    EXPECT_EQ(Crypt_Random(1, 255), -150);
    EXPECT_EQ(Crypt_Random(1, 255), -162);
    // The latest second of a day, the largest seed the clock services give.
    Crypt_Set_Seed(86399);
    EXPECT_EQ(Crypt_Random(1, 255), 158);
    EXPECT_EQ(Crypt_Random(1, 255), 182);
    // An empty range gives its low end; the draw still counts.
    Crypt_Set_Seed(Seed);
    EXPECT_EQ(Crypt_Random(9, 3), 9);
    EXPECT_EQ(Crypt_Random(1, 255), Draws_From_Seed[1]);
}

// Only modes 1 and 2 draw key bytes; lengths above 15 give 16 bytes (the draws consumed
// show how many were taken).
TEST_F(SessionCipherTest, SetKeyDrawsTheKeyOnlyWhenACipherIsOn) {
    struct Case {
        int mode;
        int length;
        int draws;
    };
    const Case cases[] = {{CRYPT_MODE_OFF, 16, 0},       {CRYPT_MODE_SCRAMBLE, 20, 16},
                          {CRYPT_MODE_SCRAMBLE, 15, 15}, {CRYPT_MODE_BLOWFISH, 8, 8},
                          {CRYPT_MODE_SCRAMBLE, 0, 0},   {CRYPT_MODE_SCRAMBLE, -4, 0}};
    for (const Case& c : cases) {
        Crypt_Set_Mode(c.mode);
        EXPECT_EQ(Crypt_Set_Key(Seed, c.length), 0) << c.length;
        EXPECT_EQ(Crypt_Random(1, 255), Draws_From_Seed[c.draws]) << c.mode << "/" << c.length;
    }
    Crypt_Set_Mode(7);
    EXPECT_EQ(Crypt_Get_Mode(), CRYPT_MODE_OFF);
}

// The engine's side of a renegotiation: pending once, and what was posted when it was told.
struct RenegotiationLink final : EngineLink {
    explicit RenegotiationLink(RecordingWindowPort& port) : port(port) {}
    bool Complete_Renegotiation() override {
        if (!std::exchange(pending, false)) return false;
        ++renegotiated;
        posted_before_told = port.Take().size();
        return true;
    }
    RecordingWindowPort& port;
    bool pending = true;
    int renegotiated = 0;
    int hotkey_resets = 0;
    size_t posted_before_told = 0;
    void Reset_Hotkey_Time() override { ++hotkey_resets; }
};

TEST_F(SessionCipherTest, SetKeyAnnouncesAPendingRenegotiationOnce) {
    RecordingWindowPort port;
    RenegotiationLink link(port);
    Set_Engine_Link(&link);
    Crypt_Set_Key(Seed, 16);
    Crypt_Set_Key(Seed, 16);
    EXPECT_EQ(link.hotkey_resets, 2);
    EXPECT_EQ(link.renegotiated, 1);
    EXPECT_EQ(link.posted_before_told, 0u);
    auto messages = port.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, UWM_FSR_SUCCESS);
    EXPECT_EQ(messages[0].wparam, 18u);
    EXPECT_EQ(messages[0].target, WindowTarget::MainFrame);
    EXPECT_FALSE(messages[0].sent);
}

// Mode 1 on the record forms of the catalogue, with seed 1000 and 16 key bytes: the
// draws after the key are 151, 226 and 146; each selects key[v % 16] = 0x42.
TEST_F(SessionCipherTest, ScrambleOfClientRecordsInMode1) {
    Start_Session(CRYPT_MODE_SCRAMBLE);

    char key_msg[13] = "AC~41410C~ ~";
    ASSERT_EQ(Crypt_Scramble_Key_Msg(key_msg, sizeof(key_msg)), key_msg);
    EXPECT_EQ(Hex(key_msg, 13), "41 43 7E 76 73 76 73 72 01 7E 97 7E 00");

    char scan[20] = "AD~00~0~05~HELLO~ ~";
    ASSERT_EQ(Crypt_Scramble_Range(scan, sizeof(scan), 5, 11), scan);
    EXPECT_EQ(Hex(scan, 20), "41 44 7E 30 30 7E 30 7E 30 35 7E 0A 07 0E 0E 0D 7E E2 7E 00");

    // A reply grows by the value and a '~'; its first byte and last '~' stay clear.
    char reply[16] = "xB0000018~OK~";
    ASSERT_EQ(Crypt_Scramble_Reply(reply, sizeof(reply), 13), reply);
    EXPECT_EQ(Hex(reply, 16), "78 00 72 72 72 72 72 73 7A 3C 0D 09 7E 92 7E 00");

    // The server undoes the key record with the value from its slot.
    const char k = static_cast<char>(Key_From_Seed[static_cast<uint8_t>(key_msg[10]) % 16]);
    for (int i = 3; i <= 8; ++i)
        key_msg[i] = static_cast<char>(key_msg[i] ^ k);
    EXPECT_EQ(std::string(key_msg, 10), "AC~41410C~");
}

// Modes 0 and 2 still draw and fill the slot (the peer draws too) but leave the fields;
// so does mode 1 before any key was drawn.
TEST_F(SessionCipherTest, ScrambleWithoutXorStillFillsTheSlot) {
    for (int mode : {CRYPT_MODE_OFF, CRYPT_MODE_BLOWFISH, CRYPT_MODE_SCRAMBLE}) {
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Crypt_Set_Key(Seed, mode == CRYPT_MODE_SCRAMBLE ? 0 : 16);
        Crypt_Set_Mode(mode);
        char key_msg[13] = "AC~41410C~ ~";
        Crypt_Scramble_Key_Msg(key_msg, sizeof(key_msg));
        EXPECT_EQ(std::string(key_msg, 10), "AC~41410C~") << mode;
        EXPECT_EQ(static_cast<uint8_t>(key_msg[10]), Draws_From_Seed[0]) << mode;
        EXPECT_EQ(std::string(key_msg + 11), "~") << mode;
        char field[16] = "AI~005~abcde~ ~";
        Crypt_Scramble_Range(field, sizeof(field), 5, 7);
        EXPECT_EQ(std::string(field, 13), "AI~005~abcde~") << mode;
        EXPECT_EQ(static_cast<uint8_t>(field[13]), Draws_From_Seed[1]) << mode;
    }
}

// A record too short for its slot is refused before anything is drawn or written.
TEST_F(SessionCipherTest, ScrambleRefusesSlotsOutsideTheRecord) {
    Start_Session(CRYPT_MODE_SCRAMBLE);
    char record[12];
    std::memset(record, 'z', sizeof(record));
    EXPECT_EQ(Crypt_Scramble_Key_Msg(record, 10), nullptr);
    EXPECT_EQ(Crypt_Scramble_Key_Msg(nullptr, 13), nullptr);
    EXPECT_EQ(Crypt_Scramble_Range(record, 12, 5, 6), nullptr);  // slot 12
    EXPECT_EQ(Crypt_Scramble_Range(record, 12, -1, 3), nullptr);
    EXPECT_EQ(Crypt_Scramble_Range(record, 12, 3, -8), nullptr);
    EXPECT_EQ(Crypt_Scramble_Reply(record, 12, 10), nullptr);  // zero at 12
    EXPECT_EQ(Crypt_Scramble_Reply(record, 12, -1), nullptr);
    EXPECT_EQ(std::string(record, 12), std::string(12, 'z'));
    EXPECT_EQ(Crypt_Random(1, 255), Draws_From_Seed[16]);
    EXPECT_NE(Log().find("RSA err: record too short for its scramble slot"), std::string::npos);

    // The largest that fits.
    EXPECT_EQ(Crypt_Scramble_Range(record, 12, 5, 5), record);
    EXPECT_EQ(Crypt_Scramble_Reply(record, 12, 9), record);
    EXPECT_EQ(record[11], '\0');
}

// key[j] ^ m per byte, j from position mod key length wrapping at the key length, m from
// position mod 255 wrapping as a byte: three key bytes 5B 5B 42 from position 250.
TEST_F(SessionCipherTest, XorDecodeOfServiceFields) {
    Start_Session(CRYPT_MODE_SCRAMBLE, 3);
    char field[] = "0123456789";
    Crypt_Xor_Decode(field, 10, 250);
    EXPECT_EQ(Hex(field, 10), "91 88 95 95 88 91 6D 74 61 61");
    Crypt_Unscramble_Data(field, 10, 250);
    EXPECT_EQ(std::string(field), "0123456789");

    // Other modes, and mode 1 with no key, leave the bytes.
    for (int mode : {CRYPT_MODE_OFF, CRYPT_MODE_BLOWFISH}) {
        Crypt_Set_Mode(mode);
        Crypt_Xor_Decode(field, 10, 250);
        EXPECT_EQ(std::string(field), "0123456789") << mode;
    }
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    Crypt_Set_Key(Seed, 0);
    Crypt_Xor_Decode(field, 10, 250);
    EXPECT_EQ(std::string(field), "0123456789");

    // A negative position (a field read as i16) stays inside the key.
    Crypt_Set_Key(Seed, 3);
    Crypt_Xor_Decode(field, 10, -32768);
    Crypt_Xor_Decode(field, 10, -32768);
    EXPECT_EQ(std::string(field), "0123456789");
}

// Seed 1000 keys the session; the payload's value byte is the next draw, 151.
TEST_F(SessionCipherTest, PayloadWireForm) {
    Start_Session(CRYPT_MODE_BLOWFISH);
    ASSERT_TRUE(Crypt_Blowfish_Keyed());
    const Bytes plain = Pattern(16);
    ExactBuffer buf(1 + 24 + 1, plain);
    size_t length = plain.size();
    ASSERT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), 0);
    ASSERT_EQ(length, 25u);  // a whole pad block is added
    EXPECT_EQ(buf.data[0], 151);
    EXPECT_EQ(buf.data[25], 0);
    const Bytes wire = buf.Take(25);
    Bytes want = plain;
    want.insert(want.end(), 8, 0x08);
    EXPECT_EQ(Server_Decrypt(wire, Key_From_Seed, 16), want);
    EXPECT_EQ(Crypt_Random(1, 255), Draws_From_Seed[17]);  // one draw per payload

    // An empty payload is the value byte alone.
    ExactBuffer empty(2);
    length = 0;
    ASSERT_EQ(Crypt_Encrypt_Payload(empty.data.get(), empty.size, &length), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(empty.data[0], Draws_From_Seed[18]);
    ASSERT_EQ(Crypt_Decrypt_Payload(empty.data.get(), empty.size, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(empty.data[0], 0);
}

// Every length up to the largest payload, each in a buffer of exactly the room it needs.
TEST_F(SessionCipherTest, PayloadRoundTripUpToTheLargest) {
    Start_Session(CRYPT_MODE_BLOWFISH);
    for (size_t n = 0; n <= 1024; ++n) {
        const Bytes plain = Pattern(n);
        const size_t padded = n == 0 ? 0 : (n / 8 + 1) * 8;
        ExactBuffer buf(padded + 2, plain);
        size_t length = n;
        ASSERT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), 0) << n;
        ASSERT_EQ(length, padded + 1) << n;
        ASSERT_EQ(Crypt_Decrypt_Payload(buf.data.get(), buf.size, &length), 0) << n;
        ASSERT_EQ(length, n);
        ASSERT_EQ(buf.Take(n), plain) << n;
        ASSERT_EQ(buf.data[n], 0) << n;
    }
    // 1024 bytes become 1033: more than a datagram carries. 1015 is the most that fits.
    EXPECT_EQ(Crypt_Payload_Plain_Limit(1024), 1015u);
    for (size_t n : {1015u, 1016u}) {
        ExactBuffer buf(1040, Pattern(n));
        size_t length = n;
        Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length);
        EXPECT_EQ(length <= 1024, n == 1015) << n;
    }
    EXPECT_EQ(Crypt_Payload_Plain_Limit(9), 7u);
    EXPECT_EQ(Crypt_Payload_Plain_Limit(8), 0u);
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    EXPECT_EQ(Crypt_Payload_Plain_Limit(1024), 1024u);
}

TEST_F(SessionCipherTest, PayloadThatCannotFitIsRefusedUntouched) {
    Start_Session(CRYPT_MODE_BLOWFISH);
    const Bytes plain = Pattern(16);
    ExactBuffer buf(25, plain);  // one short of value, 24 bytes and the zero
    const Bytes before = buf.Take(25);
    size_t length = 16;
    EXPECT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), CRYPT_ERR_ROOM);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(buf.Take(25), before);
    EXPECT_EQ(Crypt_Random(1, 255), Draws_From_Seed[16]);  // nothing drawn
    EXPECT_EQ(Crypt_Decrypt_Payload(buf.data.get(), 8, &length), CRYPT_ERR_ROOM);
    EXPECT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, nullptr), CRYPT_ERR_ROOM);
    EXPECT_NE(Log().find("RSA err: payload buffer too small, len=16, size=25\r\n"),
              std::string::npos);
}

TEST_F(SessionCipherTest, BadCiphertextsAreRefusedUntouched) {
    Start_Session(CRYPT_MODE_BLOWFISH);
    struct Case {
        const char* what;
        Bytes wire;
        int status;
        const char* log;
    };
    // The last plain block decides the padding; the server side builds each one.
    auto with_last_block = [](const Bytes& last) {
        Bytes plain = Pattern(8);
        plain.insert(plain.end(), last.begin(), last.end());
        return Server_Encrypt(0x33, plain);
    };
    const Bytes good = with_last_block({1, 2, 3, 4, 4, 4, 4, 4});
    Bytes no_version = good;
    no_version[0] = 0;
    const Case cases[] = {
        {"1 + 12 bytes", Bytes(13, 0x41), CRYPT_ERR_BLOCK_SIZE, "RSA blowfish block-size=4\r\n"},
        {"truncated", Bytes(good.begin(), good.end() - 1), CRYPT_ERR_BLOCK_SIZE,
         "RSA blowfish block-size=7\r\n"},
        {"empty", Bytes(), CRYPT_ERR_BLOCK_SIZE, "RSA blowfish block-size=-1\r\n"},
        {"version 0", no_version, CRYPT_ERR_VERSION, "RSA err: invalid payload version=0\r\n"},
        {"pad 0", with_last_block({1, 2, 3, 4, 5, 6, 7, 0}), CRYPT_ERR_PADDING,
         "RSA err: invalid payload padding\r\n"},
        {"pad 9", with_last_block({9, 9, 9, 9, 9, 9, 9, 9}), CRYPT_ERR_PADDING, nullptr},
        {"pad 255", with_last_block({1, 2, 3, 4, 5, 6, 7, 0xFF}), CRYPT_ERR_PADDING, nullptr},
        {"pad 4, one differs", with_last_block({1, 2, 3, 4, 3, 4, 4, 4}), CRYPT_ERR_PADDING,
         nullptr},
    };
    for (const Case& c : cases) {
        ExactBuffer buf(std::max<size_t>(c.wire.size(), 1), c.wire);
        size_t length = c.wire.size();
        EXPECT_EQ(Crypt_Decrypt_Payload(buf.data.get(), buf.size, &length), c.status) << c.what;
        EXPECT_EQ(length, c.wire.size()) << c.what;
        EXPECT_EQ(buf.Take(c.wire.size()), c.wire) << c.what;
        if (c.log != nullptr) {
            EXPECT_NE(Log().find(c.log), std::string::npos) << c.what;
        }
    }
    // The same build with a sound pad passes, through the full pad of 4.
    ExactBuffer buf(good.size(), good);
    size_t length = good.size();
    ASSERT_EQ(Crypt_Decrypt_Payload(buf.data.get(), buf.size, &length), 0);
    EXPECT_EQ(length, 12u);
}

// A seed whose product passes 2^31 leaves the generator negative for the session, and then
// some draws give value byte 0: those payloads must come back too, as the peer's do.
TEST_F(SessionCipherTest, ValueByteZeroFromAWrappedGeneratorRoundTrips) {
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    ASSERT_EQ(Crypt_Set_Key(20000000, 16), 0);
    const Bytes plain = Pattern(13);
    int zero_values = 0;
    for (int i = 0; i < 1000; ++i) {
        ExactBuffer buf(18, plain);
        size_t length = plain.size();
        ASSERT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), 0);
        if (buf.data[0] == 0) ++zero_values;
        ASSERT_EQ(Crypt_Decrypt_Payload(buf.data.get(), buf.size, &length), 0) << i;
        ASSERT_EQ(buf.Take(length), plain) << i;
    }
    EXPECT_GT(zero_values, 0);
}

// Payloads are enciphered only in mode 2 once a schedule is set; otherwise they pass as
// they are, whatever their shape.
TEST_F(SessionCipherTest, PayloadsPassPlainWithoutASessionSchedule) {
    const Bytes plain = Pattern(13);
    auto unchanged = [&](const char* what) {
        ExactBuffer buf(13, plain);
        size_t length = 13;
        EXPECT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), 0) << what;
        EXPECT_EQ(Crypt_Decrypt_Payload(buf.data.get(), buf.size, &length), 0) << what;
        EXPECT_EQ(length, 13u) << what;
        EXPECT_EQ(buf.Take(13), plain) << what;
    };
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    unchanged("mode 2, never keyed");
    Start_Session(CRYPT_MODE_SCRAMBLE);
    unchanged("mode 1");
    Start_Session(CRYPT_MODE_BLOWFISH);
    Crypt_Clear_Blowfish_Keyed();
    unchanged("mode 2 after the network start");
}

TEST_F(SessionCipherTest, ServiceKeyReplacesTheSchedule) {
    const char secret[] = "SECRETKEY47";
    const auto* key = reinterpret_cast<const uint8_t*>(secret);
    const size_t key_n = sizeof(secret) - 1;

    // Not yet keyed: refused, and payloads still pass plain.
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    EXPECT_EQ(Crypt_Blowfish_Rekey(key, key_n), CRYPT_ERR_NOT_KEYED);
    EXPECT_FALSE(Crypt_Blowfish_Keyed());

    Crypt_Set_Key(Seed, 16);
    ASSERT_EQ(Crypt_Blowfish_Rekey(key, key_n), 0);
    const Bytes plain = Pattern(20);
    ExactBuffer buf(32, plain);
    size_t length = plain.size();
    ASSERT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), 0);
    Bytes want = plain;
    want.insert(want.end(), 4, 0x04);
    // The chain still comes from the drawn key; only the schedule is the server's.
    EXPECT_EQ(Server_Decrypt(buf.Take(length), key, key_n), want);

    // An empty key keeps the schedule in force.
    EXPECT_EQ(Crypt_Blowfish_Rekey(key, 0), CRYPT_ERR_KEY);
    ASSERT_EQ(Crypt_Decrypt_Payload(buf.data.get(), buf.size, &length), 0);
    EXPECT_EQ(buf.Take(length), plain);

    // A new seed keys the schedule again from the generator.
    Crypt_Set_Key(Seed, 16);
    length = plain.size();
    std::memcpy(buf.data.get(), plain.data(), plain.size());
    ASSERT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), 0);
    EXPECT_EQ(Server_Decrypt(buf.Take(length), Key_From_Seed, 16), want);

    // Outside mode 2 the key is not taken.
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    EXPECT_EQ(Crypt_Blowfish_Rekey(key, key_n), 0);
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    length = plain.size();
    std::memcpy(buf.data.get(), plain.data(), plain.size());
    ASSERT_EQ(Crypt_Encrypt_Payload(buf.data.get(), buf.size, &length), 0);
    EXPECT_EQ(Server_Decrypt(buf.Take(length), Key_From_Seed, 16), want);

    EXPECT_EQ(Log().find(secret), std::string::npos);  // key text is never logged
    EXPECT_NE(Log().find("RSA err: no session key to replace\r\n"), std::string::npos);
}

TEST_F(SessionCipherTest, EmptyKeyInMode2IsAnError) {
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    EXPECT_EQ(Crypt_Set_Key(Seed, 0), CRYPT_ERR_KEY);
    EXPECT_FALSE(Crypt_Blowfish_Keyed());
    EXPECT_NE(Log().find("RSA err: incorrect key length\r\n"), std::string::npos);
}

}  // namespace
