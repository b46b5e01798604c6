// The session ciphers as the server applies them: the shared generator and its key
// expansion, the XOR scramble of request fields (mode 1), the descramble of the client's
// records, and the Blowfish payload format (mode 2). Blowfish itself is OpenSSL's.
#pragma once

#include <openssl/blowfish.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

constexpr int Session_Key_Max_Bytes = 16;
constexpr int Blowfish_Key_Max_Bytes = 56;
constexpr size_t Blowfish_Block_Bytes = 8;

// state = state * 123 mod 178570; each draw advances first, then maps into [low, high].
class Generator {
  public:
    void Seed(int32_t seed) { state_ = seed; }
    int32_t Next(int32_t low, int32_t high);
    int32_t State() const { return state_; }

  private:
    int32_t state_ = 0;
};

struct SessionKey {
    // Bytes past `length` keep what an earlier, longer key left: the payload chaining value
    // always reads eight bytes.
    std::array<uint8_t, Session_Key_Max_Bytes> bytes{};
    int length = 0;
};

// Seeds the generator and draws the key bytes (1..255); a length above 15 becomes 16.
void Expand_Key(Generator& generator, int32_t seed, int length, SessionKey* key);

// XOR of request fields with the key from `position` on; its own inverse.
void Xor_Field(std::span<uint8_t> bytes, int position, const SessionKey& key);

// Blowfish over OpenSSL's low-level interface.
class Blowfish {
  public:
    // 1..56 bytes are used (longer keys are cut to 56); false for an empty key.
    bool Set_Key(std::span<const uint8_t> key);
    bool Keyed() const { return keyed_; }
    void Encrypt_Block(const uint8_t in[8], uint8_t out[8]) const;
    void Decrypt_Block(const uint8_t in[8], uint8_t out[8]) const;
    // CBC over whole blocks; false when the length is 0 or not a multiple of 8.
    bool Encrypt_Cbc(std::span<const uint8_t> in, const uint8_t iv[8],
                     std::vector<uint8_t>* out) const;
    bool Decrypt_Cbc(std::span<const uint8_t> in, const uint8_t iv[8],
                     std::vector<uint8_t>* out) const;

  private:
    BF_KEY schedule_{};
    bool keyed_ = false;
};

// Mode 2 payload: the value v, then CBC of the plain bytes padded to whole blocks with
// p bytes of value p (a whole block when already aligned); chaining value v ^ key[i].
std::vector<uint8_t> Encrypt_Payload(std::span<const uint8_t> plain, uint8_t v,
                                     const SessionKey& key, const Blowfish& cipher);
// nullopt, with the reason, for a length that is not 1 + a whole number of blocks or a
// padding that is not p bytes of value p.
std::optional<std::vector<uint8_t>> Decrypt_Payload(std::span<const uint8_t> payload,
                                                    const SessionKey& key, const Blowfish& cipher,
                                                    std::string* why);

// The server's view of one session's cipher.
struct CipherState {
    int mode = 0;  // 0 plain, 1 field scramble, 2 Blowfish payloads
    SessionKey key;
    Blowfish blowfish;
    bool blowfish_keyed = false;
};

// The client's record as written before its scramble: in mode 1 the scrambled field of
// AC, AD, AI and AL records is restored, and the scramble slot of records that close with
// "~x~" is set back to the blank it held.
std::string Plain_Client_Record(std::string_view raw, const CipherState& cipher);

}  // namespace qvsim
