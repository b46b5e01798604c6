// Our Blowfish against the published vectors and against OpenSSL's Blowfish.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "encryption/blowfish.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basecode/logger.h"
#include "support/logged_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns each pair of hex digits into one byte, so "4142" gives 0x41, 0x42. An odd last digit is
// dropped, an empty text gives no bytes, and a pair that does not start with a hex digit makes
// std::stoul throw.
Bytes From_Hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes upper-case digits without separators. The expected values are upper case too, because the
// tests compare the texts and not the bytes.
std::string To_Hex(const uint8_t* p, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof(two), "%02X", p[i]);
        out += two;
    }
    return out;
}

std::string To_Hex(const Bytes& b) {
    return To_Hex(b.data(), b.size());
}

// OpenSSL 3 keeps Blowfish in its legacy provider; without it the low-level calls serve.
// The providers are unloaded at exit, so the leak checker sees nothing of them.
struct Providers {
    // The default provider is loaded by name because an explicit load of any provider turns off
    // OpenSSL's own automatic loading of the default one. Either handle stays null when its load
    // fails.
    Providers()
        : legacy(OSSL_PROVIDER_load(nullptr, "legacy")),
          fallback(OSSL_PROVIDER_load(nullptr, "default")) {}
    ~Providers() {
        // A load that failed left no handle to give back.
        if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
        if (fallback != nullptr) OSSL_PROVIDER_unload(fallback);
    }
    OSSL_PROVIDER* legacy;
    OSSL_PROVIDER* fallback;
};

// Tells whether both providers are there. The static object loads them on the first call and keeps
// them for the rest of the run, so the many later calls from Reference cost nothing.
bool Load_Legacy_Provider() {
    static const Providers providers;
    return providers.legacy != nullptr && providers.fallback != nullptr;
}

// The same result through OpenSSL's BF_ calls, which need no provider. The input must be whole
// 8-byte blocks: the ECB loop reads 8 bytes at each step, whatever is left.
Bytes Low_Level_Reference(int mode, bool encrypt, const Bytes& key, const uint8_t* iv,
                          const Bytes& in) {
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    Bytes out(in.size());
    // The CBC and CFB calls write the running chaining value back into this buffer, so they get a
    // copy and the caller's iv stays as it was. Without an iv the copy remains zero.
    uint8_t chain[8] = {};
    if (iv != nullptr) std::memcpy(chain, iv, sizeof(chain));
    const int direction = encrypt ? BF_ENCRYPT : BF_DECRYPT;
    if (mode == BLOWFISH_MODE_ECB) {
        // BF_ecb_encrypt handles one block per call, so the loop walks the buffer in steps of 8.
        for (size_t i = 0; i < in.size(); i += 8)
            BF_ecb_encrypt(in.data() + i, out.data() + i, &schedule, direction);
    } else if (mode == BLOWFISH_MODE_CBC) {
        BF_cbc_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &schedule, chain,
                       direction);
    } else {
        // The position inside the current keystream block. It must be 0 at the start of a message;
        // OpenSSL moves it on as it consumes bytes.
        int num = 0;
        BF_cfb64_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &schedule, chain,
                         &num, direction);
    }
    return out;
}

// OpenSSL's result for our mode (iv null: zeros).
Bytes Reference(int mode, bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& in) {
    // Any mode other than ECB and CBC is taken as CFB here, so a test must not pass a bad mode and
    // expect a refusal.
    const char* name = mode == BLOWFISH_MODE_ECB   ? "BF-ECB"
                       : mode == BLOWFISH_MODE_CBC ? "BF-CBC"
                                                   : "BF-CFB";
    // A fetched cipher is owned by this function and freed below. Null means that a provider or
    // the cipher itself is not available, and then the low-level calls give the answer.
    EVP_CIPHER* cipher =
        Load_Legacy_Provider() ? EVP_CIPHER_fetch(nullptr, name, nullptr) : nullptr;
    if (cipher == nullptr) return Low_Level_Reference(mode, encrypt, key, iv, in);
    const uint8_t zeros[8] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One spare block, the room EVP may ask for beyond the input length; the resize at the end
    // cuts it off again.
    Bytes out(in.size() + 8);
    int n1 = 0;
    int n2 = 0;
    // The order matters: the first init picks cipher and direction without a key, then the key
    // length is set, and only then is the key handed over. With the key in the first init, OpenSSL
    // would take its default length of 16 bytes. Padding is off so that the output is as long as
    // the input, and the -1 in the second init keeps the direction already chosen. The chain stops
    // at the first call that fails.
    const bool ok =
        EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv != nullptr ? iv : zeros, -1) == 1 &&
        EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    // Both objects are released before the check, so a failed step leaks nothing. The failure is
    // recorded but does not stop the test; the caller still gets whatever bytes were counted.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    EXPECT_TRUE(ok) << name;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

class BlowfishTest : public LoggedTest {};

// One 8-byte key, one 8-byte block and its ciphertext, all as upper-case hex because the results
// are compared as text.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published variable-key vectors.
const EcbVector Ecb_Vectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST_F(BlowfishTest, PublishedVariableKeyVectors) {
    for (const EcbVector& v : Ecb_Vectors) {
        const Bytes key = From_Hex(v.key);
        const Bytes plain = From_Hex(v.plain);
        BlowfishContext bf;
        ASSERT_EQ(bf.Set_Key(key.data(), key.size()), BLOWFISH_OK);
        uint8_t out[8];
        ASSERT_EQ(bf.Encrypt(plain.data(), out, 8, nullptr, BLOWFISH_MODE_ECB), BLOWFISH_OK);
        EXPECT_EQ(To_Hex(out, 8), v.cipher) << v.key;
        // Source and destination are the same buffer, so this also checks decrypting in place.
        ASSERT_EQ(bf.Decrypt(out, out, 8, nullptr, BLOWFISH_MODE_ECB), BLOWFISH_OK);
        EXPECT_EQ(To_Hex(out, 8), v.plain) << v.key;
    }
}

// One key cut to every length from 1 to 24 bytes: the key bytes cycle into the P-array.
TEST_F(BlowfishTest, PublishedKeyLengthVectors) {
    // 24 bytes, one for each entry of the table below. The loop uses the first n of them: n = 1
    // takes F0 alone and expects entry 0, n = 2 takes F0 E1 and expects entry 1.
    const Bytes key = From_Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const Bytes plain = From_Hex("FEDCBA9876543210");
    const char* const cipher[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (size_t n = 1; n <= key.size(); ++n) {
        // A fresh context for each length, so no schedule of a shorter key can influence the next
        // result.
        BlowfishContext bf;
        bf.Set_Key(key.data(), n);
        uint8_t out[8];
        bf.Encrypt(plain.data(), out, 8, nullptr, BLOWFISH_MODE_ECB);
        EXPECT_EQ(To_Hex(out, 8), cipher[n - 1]) << n;
    }
}

// The published chaining vectors: key, IV and the 29 bytes "7654321 Now is the time for \0".
const char* const Chain_Key = "0123456789ABCDEFF0E1D2C3B4A59687";
// Also compared as text with To_Hex, so its digits must stay upper case.
const char* const Chain_Iv = "FEDCBA9876543210";
// 29 bytes are three whole blocks and 5 bytes more. The CBC test fills them up to 32, the CFB test
// takes the first 24.
const char* const Chain_Plain = "37363534333231204E6F77206973207468652074696D6520666F722000";

TEST_F(BlowfishTest, PublishedCbcVector) {
    const Bytes key = From_Hex(Chain_Key);
    const Bytes iv = From_Hex(Chain_Iv);
    Bytes plain = From_Hex(Chain_Plain);
    plain.resize(32, 0);  // zero-filled to whole blocks, as published
    BlowfishContext bf;
    bf.Set_Key(key.data(), key.size());
    Bytes out(32);
    ASSERT_EQ(bf.Encrypt(plain.data(), out.data(), 32, iv.data(), BLOWFISH_MODE_CBC), 0);
    EXPECT_EQ(To_Hex(out), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    EXPECT_EQ(To_Hex(iv), Chain_Iv);  // the caller's chaining value is left alone
    // In place, CBC decryption overwrites a ciphertext block that the next block still needs for
    // its XOR. This fails if that block is not saved first.
    ASSERT_EQ(bf.Decrypt(out.data(), out.data(), 32, iv.data(), BLOWFISH_MODE_CBC), 0);
    EXPECT_EQ(out, plain);
}

// Every CFB call starts from a zero register, so the published IV is reached through a
// leading block whose ciphertext is that IV: P0 = IV ^ E(0). The blocks behind it are then
// the published ciphertext (its first three whole blocks).
TEST_F(BlowfishTest, PublishedCfb64Vector) {
    const Bytes key = From_Hex(Chain_Key);
    const Bytes iv = From_Hex(Chain_Iv);
    BlowfishContext bf;
    bf.Set_Key(key.data(), key.size());
    // Encrypting a zero block gives E(0), which is the keystream CFB uses for its first block when
    // the register starts at zero.
    uint8_t lead[8] = {};
    bf.Encrypt(lead, lead, 8, nullptr, BLOWFISH_MODE_ECB);
    Bytes plain(lead, lead + 8);
    // CFB will XOR E(0) in again, which cancels it and leaves the IV as the first ciphertext
    // block. That block then feeds the register for the second one, just as a real IV would.
    for (size_t i = 0; i < 8; ++i)
        plain[i] ^= iv[i];
    const Bytes published = From_Hex(Chain_Plain);
    // Three whole blocks; the last 5 bytes of the text would not fill a fourth.
    plain.insert(plain.end(), published.begin(), published.begin() + 24);

    Bytes out(plain.size());
    ASSERT_EQ(bf.Encrypt(plain.data(), out.data(), out.size(), nullptr, BLOWFISH_MODE_CFB), 0);
    EXPECT_EQ(To_Hex(out.data(), 8), Chain_Iv);
    EXPECT_EQ(To_Hex(out.data() + 8, 24), "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200");
    // Encryption got no chaining value and decryption gets one. The round trip works only because
    // CFB ignores it in both directions.
    ASSERT_EQ(bf.Decrypt(out.data(), out.data(), out.size(), iv.data(), BLOWFISH_MODE_CFB), 0);
    EXPECT_EQ(out, plain);
}

// Random keys (1..56 bytes), lengths and chaining values in all three modes, both ways, also
// in place; every call starts afresh, so repeating one gives the same bytes.
TEST_F(BlowfishTest, MatchesOpenSslOnRandomKeysAndLengths) {
    // A fixed seed, so a failing round comes back with the same key, data and chaining value on
    // the next run. Adding or moving a draw changes all the cases after it.
    std::mt19937 rng(20240611u);
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFFu); };
    for (int round = 0; round < 150; ++round) {
        Bytes key(1 + rng() % BLOWFISH_MAX_KEY_BYTES);
        for (auto& b : key)
            b = byte();
        // Whole blocks from 8 to 512 bytes, since other lengths are refused.
        Bytes plain(8 * (1 + rng() % 64));
        for (auto& b : plain)
            b = byte();
        uint8_t iv[8];
        for (auto& b : iv)
            b = byte();
        // One context serves all three modes and both directions of a round. A chaining value left
        // over from one call would spoil the next.
        BlowfishContext bf;
        ASSERT_EQ(bf.Set_Key(key.data(), key.size()), BLOWFISH_OK);
        for (int mode : {BLOWFISH_MODE_ECB, BLOWFISH_MODE_CBC, BLOWFISH_MODE_CFB}) {
            // Our CFB ignores the chaining value and starts from zero.
            const uint8_t* ref_iv = mode == BLOWFISH_MODE_CFB ? nullptr : iv;
            const Bytes want = Reference(mode, true, key, ref_iv, plain);
            Bytes out(plain.size());
            ASSERT_EQ(bf.Encrypt(plain.data(), out.data(), out.size(), iv, mode), 0);
            ASSERT_EQ(out, want) << "mode " << mode << " key " << key.size() << " n "
                                 << plain.size();
            // The input is copied because the call overwrites it; plain is still needed for the
            // comparisons below.
            Bytes again = plain;
            bf.Encrypt(again.data(), again.data(), again.size(), iv, mode);
            ASSERT_EQ(again, want) << "in place, mode " << mode;
            // Decrypts the reference's ciphertext and not our own output, so an error that cancels
            // out between our two directions cannot hide.
            ASSERT_EQ(bf.Decrypt(want.data(), out.data(), out.size(), iv, mode), 0);
            ASSERT_EQ(out, plain) << "mode " << mode;
            // Checks the reference against itself, so that a wrong setup of the OpenSSL side shows
            // up as such.
            ASSERT_EQ(Reference(mode, false, key, ref_iv, want), plain);
        }
    }
}

TEST_F(BlowfishTest, KeyLongerThan56BytesSchedulesWithItsFirst56) {
    // 72 bytes is the most the P-array can take in: 18 subkeys of 4 bytes. Beyond byte 56 the two
    // schedules part: ours starts again at the first key byte, while OpenSSL goes on with bytes 56
    // to 71.
    Bytes key(72);
    // A varying pattern (A5, A2, AB and so on), so that bytes 56 to 71 differ from the first 16.
    // With a constant fill both schedules would be equal and the last check would fail.
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
    const Bytes plain = From_Hex("0123456789ABCDEF0011223344556677");
    BlowfishContext bf;
    bf.Set_Key(key.data(), key.size());
    Bytes out(plain.size());
    bf.Encrypt(plain.data(), out.data(), out.size(), nullptr, BLOWFISH_MODE_ECB);
    const Bytes first56(key.begin(), key.begin() + 56);
    EXPECT_EQ(out, Reference(BLOWFISH_MODE_ECB, true, first56, nullptr, plain));
    // OpenSSL itself would use all 72 bytes.
    EXPECT_NE(out, Reference(BLOWFISH_MODE_ECB, true, key, nullptr, plain));
}

TEST_F(BlowfishTest, BadLengthModeAndKeyAreRefusedAndLeaveEverythingAlone) {
    const Bytes key = From_Hex(Chain_Key);
    BlowfishContext bf;
    bf.Set_Key(key.data(), key.size());
    const Bytes plain(16, 0x41);
    // Zero counts as a bad length too, not as an empty success.
    for (size_t n : {0u, 7u, 12u}) {
        // The fill value marks bytes that were not written, so even a partly processed block would
        // show after a refusal.
        Bytes out(16, 0xEE);
        EXPECT_EQ(bf.Encrypt(plain.data(), out.data(), n, nullptr, BLOWFISH_MODE_CBC),
                  BLOWFISH_ERR_LENGTH)
            << n;
        EXPECT_EQ(bf.Decrypt(plain.data(), out.data(), n, nullptr, BLOWFISH_MODE_ECB),
                  BLOWFISH_ERR_LENGTH)
            << n;
        EXPECT_EQ(out, Bytes(16, 0xEE)) << n;
    }
    Bytes out(16, 0xEE);
    // Values just above and just below the valid modes, each with a good length, so that the mode
    // alone is the reason for the refusal.
    EXPECT_EQ(bf.Encrypt(plain.data(), out.data(), 16, nullptr, 3), BLOWFISH_ERR_MODE);
    EXPECT_EQ(bf.Decrypt(plain.data(), out.data(), 16, nullptr, -1), BLOWFISH_ERR_MODE);
    EXPECT_EQ(out, Bytes(16, 0xEE));

    // An empty key keeps the schedule that was there.
    EXPECT_EQ(bf.Set_Key(key.data(), 0), BLOWFISH_ERR_KEY);
    // Encrypting after the refused key shows that the old schedule still works, not merely that an
    // error came back.
    bf.Encrypt(plain.data(), out.data(), 16, nullptr, BLOWFISH_MODE_ECB);
    EXPECT_EQ(out, Reference(BLOWFISH_MODE_ECB, true, key, nullptr, plain));

    // The texts are matched with their line ends, so rewording a message breaks this test. A match
    // shows that a message was logged at least once, not how often.
    const std::string log = Log();
    EXPECT_NE(log.find("RSA err: incorrect buffer length\r\n"), std::string::npos);
    EXPECT_NE(log.find("RSA err: invalid mode==3\r\n"), std::string::npos);
    EXPECT_NE(log.find("RSA err: invalid mode==-1\r\n"), std::string::npos);
    EXPECT_NE(log.find("RSA err: incorrect key length\r\n"), std::string::npos);
}

TEST_F(BlowfishTest, PadAddsUpToAWholeBlockAndAZero) {
    struct Case {
        // The length of the data, the pad type, the length expected back, and the byte expected in
        // the pad.
        size_t n;
        int type;
        int want;
        uint8_t fill;
    };
    // The pad has 1 to 8 bytes: 5 bytes of data get three 03, while 8 bytes, already a whole
    // block, get another eight 08. A full block therefore grows as well, and callers must leave
    // room for that.
    const Case cases[] = {
        {5, BLOWFISH_PAD_COUNT, 8, 3},
        {8, BLOWFISH_PAD_COUNT, 16, 8},
        {13, BLOWFISH_PAD_BLANK, 16, ' '},
        {1, BLOWFISH_PAD_ZERO, 8, 0},
        {16, 7, 24, 0},  // unknown types pad with zeros
    };
    for (const Case& c : cases) {
        // One byte more than the padded length, for the closing zero that the returned length does
        // not count. The 0x55 fill stands for the data and shows whether it is touched.
        Bytes buf(c.want + 1, 0x55);
        ASSERT_EQ(Blowfish_Pad(buf.data(), buf.size(), c.n, c.type), c.want) << c.n;
        for (size_t i = c.n; i < static_cast<size_t>(c.want); ++i)
            EXPECT_EQ(buf[i], c.fill) << c.n << "@" << i;
        EXPECT_EQ(buf[c.want], 0) << c.n;
        EXPECT_EQ(buf[0], 0x55);
        // One byte less and nothing is written.
        Bytes tight(c.want, 0x55);
        // The buffer has room for the pad but not for the closing zero, and that already counts as
        // too small.
        EXPECT_EQ(Blowfish_Pad(tight.data(), tight.size(), c.n, c.type), -1);
        EXPECT_EQ(tight, Bytes(c.want, 0x55));
    }
    // Empty data stays empty: it gets no block of pad, unlike 8 bytes, and not even the closing
    // zero, though there is room for it.
    uint8_t none[1] = {0x55};
    EXPECT_EQ(Blowfish_Pad(none, 1, 0, BLOWFISH_PAD_COUNT), 0);
    EXPECT_EQ(none[0], 0x55);
}

TEST_F(BlowfishTest, UnpadCutsItsPadOnly) {
    struct Case {
        const char* bytes;  // hex
        int type;
        int want;
    };
    // The type chooses what may be cut: copies of the last byte, up to as many as its value says,
    // or trailing blanks or zeros. An incomplete pad is cut as far as it goes and not refused: in
    // 41 03 02 02 03 one byte goes and 4 remain. The lengths need not be whole blocks.
    const Case cases[] = {
        {"414243050505050505", BLOWFISH_PAD_COUNT, 4},  // five 05 of six cut: at most the count
        {"4142030303", BLOWFISH_PAD_COUNT, 2},
        {"4142030303", 0, 5},  // no zero at the end: nothing to cut
        {"41420202", BLOWFISH_PAD_COUNT, 2},
        {"4103020203", BLOWFISH_PAD_COUNT, 4},        // stops at the first byte that differs
        {"41422020207E2020", BLOWFISH_PAD_BLANK, 6},  // stops at '~'
        {"4142000000", BLOWFISH_PAD_ZERO, 2},
        {"2020", BLOWFISH_PAD_BLANK, 0},
    };
    for (const Case& c : cases) {
        Bytes buf = From_Hex(c.bytes);
        // Unpad works in place, so the original bytes are kept for the comparison.
        const Bytes before = buf;
        ASSERT_EQ(Blowfish_Unpad(buf.data(), buf.size(), c.type), c.want) << c.bytes;
        // The kept bytes must be unchanged and the cut ones overwritten with zeros, up to the old
        // end of the data.
        for (size_t i = 0; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], i < static_cast<size_t>(c.want) ? before[i] : 0) << c.bytes;
    }
    // A null buffer gives length 0 even when the stated length is not 0.
    EXPECT_EQ(Blowfish_Unpad(nullptr, 4, BLOWFISH_PAD_COUNT), 0);
}

}  // namespace
