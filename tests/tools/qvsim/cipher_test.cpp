/*
 * Pins block encryption, key generation, field scrambling and payload sealing to fixed byte
 * values, working up from single blocks to whole records. A seeded Generator supplies the bytes of
 * a SessionKey through Expand_Key. That key then drives the XOR routines directly, or is handed to
 * Blowfish's Set_Key before a payload is sealed or opened, so expansion has to come first. Each
 * test builds its own generator, key and cipher objects, so the tests can run in any order.
 */
#include "cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qvsim {
namespace {

// Two digits make one byte, so "4EF9" gives 0x4E, 0xF9. The i + 1 bound drops an unpaired last
// digit without an error, and std::stoul throws when a pair does not start with a number.
std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The published Blowfish vectors (Eric Young's set): key, plain block, cipher block.
struct EcbVector {
    // All three are hex text of 16 digits, which Hex turns into 8 bytes. The key text also labels
    // a failed check.
    const char* key;
    const char* plain;
    const char* cipher;
};

TEST(QvsimBlowfishTest, PublishedBlockVectors) {
    const EcbVector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };
    for (const EcbVector& v : vectors) {
        // A new object for each vector keeps one key's schedule from influencing the next result.
        Blowfish bf;
        ASSERT_TRUE(bf.Set_Key(Hex(v.key)));
        uint8_t out[8];
        bf.Encrypt_Block(Hex(v.plain).data(), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), Hex(v.cipher)) << v.key;
        uint8_t back[8];
        // Decrypting the block just produced, not the listed cipher text, checks that the two
        // directions are inverse even when the encryption check above has failed.
        bf.Decrypt_Block(out, back);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 8), Hex(v.plain)) << v.key;
    }
}

TEST(QvsimBlowfishTest, PublishedVariableKeyLengthVectors) {
    // Key lengths 1 to 24 taken from one key; the plain block is FEDCBA9876543210.
    const std::vector<uint8_t> key = Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* ciphers[24] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    const std::vector<uint8_t> plain = Hex("FEDCBA9876543210");
    for (size_t n = 1; n <= 24; ++n) {
        Blowfish bf;
        // The span exposes only the first n bytes, so length 3 uses F0 E1 D2 and is checked
        // against ciphers[2]. The length must reach the key schedule as given, because
        // zero-filling a short key would give a different schedule.
        ASSERT_TRUE(bf.Set_Key(std::span<const uint8_t>(key.data(), n)));
        uint8_t out[8];
        bf.Encrypt_Block(plain.data(), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), Hex(ciphers[n - 1])) << "length " << n;
    }
}

TEST(QvsimBlowfishTest, PublishedCbcVectorAndLengthRules) {
    Blowfish bf;
    ASSERT_TRUE(bf.Set_Key(Hex("0123456789ABCDEFF0E1D2C3B4A59687")));
    const std::vector<uint8_t> iv = Hex("FEDCBA9876543210");
    // "7654321 Now is the time for " with its zero, padded with zeros to 32 bytes.
    const std::vector<uint8_t> plain =
        Hex("37363534333231204E6F77206973207468652074696D6520666F722000000000");
    std::vector<uint8_t> sealed;
    // 32 bytes go in and 32 come out: the CBC calls add no padding and do not store the chaining
    // value, so the caller has to supply the same iv again to decrypt.
    ASSERT_TRUE(bf.Encrypt_Cbc(plain, iv.data(), &sealed));
    EXPECT_EQ(sealed, Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
    std::vector<uint8_t> opened;
    ASSERT_TRUE(bf.Decrypt_Cbc(sealed, iv.data(), &opened));
    EXPECT_EQ(opened, plain);

    // 12 bytes is not a multiple of the 8-byte block, and empty input has no block at all. Both
    // are refused rather than padded, which leaves padding to Encrypt_Payload.
    EXPECT_FALSE(bf.Encrypt_Cbc(std::vector<uint8_t>(12, 0), iv.data(), &sealed));
    EXPECT_FALSE(bf.Encrypt_Cbc({}, iv.data(), &sealed));
    EXPECT_FALSE(Blowfish().Set_Key({}));
}

TEST(QvsimBlowfishTest, KeyLongerThan56BytesUsesItsFirst56) {
    // Multiplying by 7 and wrapping at 256 gives 72 different byte values, so the bytes after the
    // first 56 do not repeat earlier ones. Byte 56, for instance, is 393 - 256 = 137.
    std::vector<uint8_t> key(72);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 7 + 1);
    Blowfish whole;
    Blowfish first56;
    Blowfish first57;
    whole.Set_Key(key);
    first56.Set_Key(std::span<const uint8_t>(key.data(), 56));
    first57.Set_Key(std::span<const uint8_t>(key.data(), 57));
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t a[8];
    uint8_t b[8];
    uint8_t c[8];
    whole.Encrypt_Block(block, a);
    first56.Encrypt_Block(block, b);
    first57.Encrypt_Block(block, c);
    EXPECT_EQ(0, std::memcmp(a, b, 8));
    // Blowfish's 18 subkeys take in 72 key bytes, so without the cut at 56 both longer keys would
    // normally encrypt differently. The 57-byte key tests the limit at its very edge.
    EXPECT_EQ(0, std::memcmp(a, c, 8));
}

TEST(QvsimGeneratorTest, SequenceFollowsTheMultiplyModRule) {
    // state = state * 123 mod 178570 from seed 1000, worked out by hand.
    Generator g;
    g.Seed(1000);
    const int32_t states[] = {123000, 129120, 167600, 79250, 104970, 54270, 68120, 164540};
    const int32_t draws[] = {91, 91, 66, 201, 166, 211, 36, 66};
    for (size_t i = 0; i < 8; ++i) {
        // A draw from 1 to 255 is the new state mod 255, plus 1: 123000 mod 255 is 90, giving 91.
        // The second state, 129120, also gives 91, which is why the state is checked beside the
        // draw.
        EXPECT_EQ(g.Next(1, 255), draws[i]) << i;
        EXPECT_EQ(g.State(), states[i]) << i;
    }
}

TEST(QvsimGeneratorTest, KeyExpansionAndItsLengthLimit) {
    // Seed 11045 is the clock 03:04:05 as the clock services pass it.
    const uint8_t expected[16] = {171, 176, 156, 251, 131, 81, 131, 61,
                                  226, 246, 141, 156, 1,   41, 1,   166};
    Generator g;
    SessionKey key;
    // The seed is 3 * 3600 + 4 * 60 + 5 = 11045. Its first state is 11045 * 123 mod 178570 =
    // 108545, and 108545 mod 255 + 1 = 171, the first expected byte.
    Expand_Key(g, 11045, 20, &key);
    EXPECT_EQ(key.length, 16);  // above 15 becomes 16
    EXPECT_EQ(0, std::memcmp(key.bytes.data(), expected, 16));

    // A shorter key from the same seed is its prefix; bytes past it keep the older key.
    Expand_Key(g, 11045, 4, &key);
    EXPECT_EQ(key.length, 4);
    EXPECT_EQ(0, std::memcmp(key.bytes.data(), expected, 16));
    // 15 is the longest length below the jump to 16 and must be kept as it is.
    Expand_Key(g, 11045, 15, &key);
    EXPECT_EQ(key.length, 15);
}

TEST(QvsimScrambleTest, FieldXorStartsAtThePositionAndUndoesItself) {
    Generator g;
    SessionKey key;
    Expand_Key(g, 11045, 4, &key);  // 171 176 156 251
    std::string field = "HELLO";
    // Each call makes a fresh view of the string's own storage, so Xor_Field changes the text in
    // place.
    auto bytes = [&]() {
        return std::span<uint8_t>(reinterpret_cast<uint8_t*>(field.data()), field.size());
    };
    // Position 300: key index 0 (300 mod 4), counter 45 (300 mod 255), both advancing.
    Xor_Field(bytes(), 300, key);
    // The first byte is 'H' 0x48 ^ 171 ^ 45 = 0xCE. The fifth is back at key index 0 with the
    // counter at 49: 'O' 0x4F ^ 171 ^ 49 = 0xD5.
    EXPECT_EQ(Bytes(field), Hex("CEDBFF87D5"));
    Xor_Field(bytes(), 300, key);
    EXPECT_EQ(field, "HELLO");
}

// A client record scrambled as its sender does: one key byte chosen by v over the field.
std::string Scramble(std::string plain, size_t start, size_t n, uint8_t v, const SessionKey& key) {
    // With the 4-byte test key, v = 6 picks index 2, which is 156, and turns a '0' (48) into 172.
    // The key must not be empty, since its length is the divisor.
    const uint8_t k = key.bytes[v % key.length];
    for (size_t i = start; i < start + n; ++i)
        plain[i] = static_cast<char>(plain[i] ^ k);
    // The slot is the character just before the closing "~". It carries v in the clear, which is
    // how the receiver finds the same key byte.
    plain[plain.size() - 2] = static_cast<char>(v);
    return plain;
}

TEST(QvsimScrambleTest, ClientRecordsComeBackPlainWithABlankSlot) {
    CipherState mode1;
    mode1.mode = 1;
    Generator g;
    Expand_Key(g, 11045, 4, &mode1.key);
    struct Case {
        const char* name;
        std::string raw;
        std::string plain;
    };
    // The start offsets depend on the width of the length field: "05" puts the scan text at 11,
    // "005" at 12. The v values 6, 9, 10, 255 and 1 are mostly above the key length, so the modulo
    // is exercised as well.
    const Case cases[] = {
        {"key record", Scramble("AC~0D0000~ ~", 3, 6, 6, mode1.key), "AC~0D0000~ ~"},
        {"scan, 2-digit length", Scramble("AD~00~0~05~12345~ ~", 11, 5, 9, mode1.key),
         "AD~00~0~05~12345~ ~"},
        {"scan, 3-digit length", Scramble("AD~00~0~005~12345~ ~", 12, 5, 10, mode1.key),
         "AD~00~0~005~12345~ ~"},
        {"long scan", Scramble("AL~003~abc~ ~", 7, 3, 255, mode1.key), "AL~003~abc~ ~"},
        {"field text", Scramble("AI~002~hi~ ~", 7, 2, 1, mode1.key), "AI~002~hi~ ~"},
        // No known field: only the slot is restored.
        {"navigate", "AJ~05~06~\x07~", "AJ~05~06~ ~"},
        // A length that does not fit the record: nothing is undone but the slot.
        {"scan, bad length", "AD~00~0~09~12345~\x07~", "AD~00~0~09~12345~ ~"},
        // Replies start with the request's opaque byte and carry no slot.
        {"reply", "aB0000110~00~", "aB0000110~00~"},
        {"record without slot", "AG~01~02~", "AG~01~02~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Plain_Client_Record(c.raw, mode1), c.plain) << c.name;
    }

    // Outside mode 1 the slot holds the generator's value and the field is plain.
    CipherState mode0;
    // The slot's 0x42 becomes a blank while 0D0000 stays untouched; undoing a scramble here would
    // damage a field that was never scrambled.
    EXPECT_EQ(Plain_Client_Record(std::string("AC~0D0000~\x42~"), mode0), "AC~0D0000~ ~");
}

TEST(QvsimPayloadTest, SixteenBytesBecomeValueAndThreeBlocks) {
    CipherState c;
    Generator g;
    Expand_Key(g, 11045, 16, &c.key);
    ASSERT_TRUE(c.blowfish.Set_Key(std::span<const uint8_t>(c.key.bytes.data(), 16)));
    const std::vector<uint8_t> plain = Bytes("0123456789ABCDEF");

    const std::vector<uint8_t> sealed = Encrypt_Payload(plain, 0x5A, c.key, c.blowfish);
    ASSERT_EQ(sealed.size(), 1u + 24u);  // a whole pad block is added
    EXPECT_EQ(sealed[0], 0x5A);

    // The chaining value is v XOR each of the first eight key bytes; the pad is 8 x 0x08.
    uint8_t iv[8];
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<uint8_t>(0x5A ^ c.key.bytes[i]);
    std::vector<uint8_t> opened;
    // subspan(1) skips the leading value, which is not encrypted. The first chaining byte is 0x5A
    // ^ 171 = 0xF1.
    ASSERT_TRUE(c.blowfish.Decrypt_Cbc(std::span<const uint8_t>(sealed).subspan(1), iv, &opened));
    std::vector<uint8_t> padded = plain;
    padded.insert(padded.end(), 8, 0x08);
    EXPECT_EQ(opened, padded);

    std::string why;
    const auto back = Decrypt_Payload(sealed, c.key, c.blowfish, &why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(*back, plain);

    const std::vector<uint8_t> short_record = Bytes("AC~0D0000~ ~");
    const std::vector<uint8_t> sealed2 = Encrypt_Payload(short_record, 7, c.key, c.blowfish);
    // 12 bytes take 4 bytes of padding to reach 16, and the leading value makes 17.
    EXPECT_EQ(sealed2.size(), 1u + 16u);
    // An empty optional never equals a vector, so a refused payload fails this check too.
    EXPECT_EQ(Decrypt_Payload(sealed2, c.key, c.blowfish, &why), short_record);
}

TEST(QvsimPayloadTest, BadLengthsAndPaddingAreRefused) {
    CipherState c;
    Generator g;
    Expand_Key(g, 77, 8, &c.key);
    ASSERT_TRUE(c.blowfish.Set_Key(std::span<const uint8_t>(c.key.bytes.data(), 8)));
    std::string why;
    // 13 is 1 + 12, which is not whole blocks. The next two cases have a value without any block,
    // and nothing at all.
    EXPECT_FALSE(Decrypt_Payload(std::vector<uint8_t>(13, 1), c.key, c.blowfish, &why));
    EXPECT_EQ(why, "encrypted length is not 1 + whole blocks");
    EXPECT_FALSE(Decrypt_Payload(std::vector<uint8_t>(1, 1), c.key, c.blowfish, &why));
    EXPECT_FALSE(Decrypt_Payload({}, c.key, c.blowfish, &why));

    // One block whose last byte claims more padding than the bytes before it hold.
    uint8_t iv[8];
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<uint8_t>(9 ^ c.key.bytes[i]);
    // The endings fail for different reasons: 3 is a possible count but the two bytes before it
    // are not 3, 0 is no padding although some is required, and 9 is more than a block.
    const char* bad_blocks[] = {"ABCDEFG\x03", "ABCDEFG\x00", "ABCDEFG\x09"};
    for (const char* block : bad_blocks) {
        std::vector<uint8_t> sealed;
        // Copying by pointer range takes exactly 8 bytes, so the block ending in \x00 keeps its
        // last byte.
        ASSERT_TRUE(c.blowfish.Encrypt_Cbc(std::vector<uint8_t>(block, block + 8), iv, &sealed));
        // The value 9 must match the one mixed into iv, so that the block decrypts to the intended
        // bytes and the padding check is what refuses it.
        sealed.insert(sealed.begin(), 9);
        EXPECT_FALSE(Decrypt_Payload(sealed, c.key, c.blowfish, &why)) << block;
        EXPECT_EQ(why, "bad padding");
    }

    CipherState unkeyed;
    // 9 bytes is a valid length, so the length rule does not explain this refusal; neither the key
    // nor the cipher has been set up.
    EXPECT_FALSE(Decrypt_Payload(std::vector<uint8_t>(9, 1), unkeyed.key, unkeyed.blowfish, &why));
}

}  // namespace
}  // namespace qvsim
