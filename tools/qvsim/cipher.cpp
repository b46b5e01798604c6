/*
 * Turns a seed into a session key and uses that key in two ways: to XOR record fields and to build
 * the chaining value of Blowfish CBC payloads. Expand_Key fills the SessionKey from the generator;
 * Xor_Field then runs through the key byte by byte, while Plain_Client_Record picks a single key
 * byte for a whole field. Encrypt_Payload and Decrypt_Payload combine the same key with a Blowfish
 * object, which needs its own Set_Key call first. Malformed input is reported or passed through,
 * not thrown on.
 */
#include "cipher.h"

#include <cstring>

// OpenSSL 3 marks the low-level Blowfish calls deprecated; they stay the simplest way to
// get Blowfish without loading a provider, so the warning is silenced for this file only.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace qvsim {

namespace {

constexpr int32_t Generator_Multiplier = 123;
constexpr int32_t Generator_Modulus = 178570;

bool Is_Digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits of text[from, to); -1 when empty or not all digits.
int Read_Number(std::string_view text, size_t from, size_t to) {
    // The first test also keeps the unsigned to - from from wrapping. Six digits at most keep n
    // below 1000000, well inside an int.
    if (from >= to || to > text.size() || to - from > 6) return -1;
    int n = 0;
    for (size_t i = from; i < to; ++i) {
        if (!Is_Digit(text[i])) return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// Field of a client record that its sender scrambled, as [start, start + n); false when
// the record does not have the layout of its code.
bool Scrambled_Field(std::string_view r, size_t* start, size_t* n) {
    // Needs at least two bytes; Plain_Client_Record has already turned away records shorter than
    // six.
    const char code = r[1];
    if (code == 'C') {
        // "AC~" six key characters "~ ~": always 12 bytes.
        if (r.size() != 12 || r[2] != '~' || r[9] != '~') return false;
        *start = 3;
        *n = 6;
        return true;
    }
    if (code == 'D') {
        // "AD~" 2 hex "~" 1 digit "~" 2 or 3 digits "~" data "~ ~"
        if (r.size() < 13 || r[2] != '~' || r[5] != '~' || r[7] != '~') return false;
        // Stops after three digits at the latest, so a fourth digit is found where the "~" must be
        // and the record is refused.
        size_t end = 8;
        while (end < r.size() && end < 11 && Is_Digit(r[end]))
            ++end;
        if (end == 8 || end >= r.size() || r[end] != '~') return false;
        const int len = Read_Number(r, 8, end);
        if (len < 0) return false;
        *start = end + 1;
        *n = static_cast<size_t>(len);
    } else if (code == 'I' || code == 'L') {
        // "AI~" 3 digits "~" data "~ ~"
        if (r.size() < 10 || r[2] != '~' || r[6] != '~') return false;
        const int len = Read_Number(r, 3, 6);
        if (len < 0) return false;
        *start = 7;
        *n = static_cast<size_t>(len);
    } else {
        return false;
    }
    // The three bytes are the closing "~ ~". "AD~1A~0~05~HELLO~ ~" gives start 11 and n 5, and 11
    // + 5 + 3 is its size, 19. This equality is what keeps the caller's XOR loop inside the
    // record.
    return *start + *n + 3 == r.size();
}

}  // namespace

int32_t Generator::Next(int32_t low, int32_t high) {
    // 64-bit product: identical to the 32-bit one for every state the seeds can produce,
    // and free of overflow for odd seeds.
    state_ = static_cast<int32_t>((static_cast<int64_t>(state_) * Generator_Multiplier) %
                                  Generator_Modulus);
    const int32_t range = high - low + 1;
    // The state has advanced even here, so an empty range still uses up a draw.
    if (range <= 0) return low;
    // From state 1, Next(1, 255) moves to 123 and returns 1 + 123 % 255 = 124.
    return low + state_ % range;
}

void Expand_Key(Generator& generator, int32_t seed, int length, SessionKey* key) {
    if (length > Session_Key_Max_Bytes - 1) length = Session_Key_Max_Bytes;
    if (length < 0) length = 0;
    // The caller's generator is reseeded and left `length` draws further on, so its later draws
    // depend on this key.
    generator.Seed(seed);
    key->length = length;
    for (int i = 0; i < length; ++i)
        key->bytes[i] = static_cast<uint8_t>(generator.Next(1, 255));
}

void Xor_Field(std::span<uint8_t> bytes, int position, const SessionKey& key) {
    // A zero length would make the modulo below divide by zero; the bytes then stay as they are.
    if (key.length <= 0 || position < 0) return;
    int j = position % key.length;
    // The start is reduced modulo 255, but the steps below wrap at 256. From position 254 the mask
    // runs 254, 255, 0, while a call starting at 255 begins with 0, so splitting a field there
    // changes its result.
    uint8_t m = static_cast<uint8_t>(position % 255);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(b ^ key.bytes[j] ^ m);
        j = (j + 1) % key.length;
        m = static_cast<uint8_t>(m + 1);
    }
}

bool Blowfish::Set_Key(std::span<const uint8_t> key) {
    // An empty key leaves an earlier schedule in force.
    if (key.empty()) return false;
    const size_t n = key.size() > Blowfish_Key_Max_Bytes ? Blowfish_Key_Max_Bytes : key.size();
    BF_set_key(&schedule_, static_cast<int>(n), key.data());
    keyed_ = true;
    return true;
}

void Blowfish::Encrypt_Block(const uint8_t in[8], uint8_t out[8]) const {
    BF_ecb_encrypt(in, out, &schedule_, BF_ENCRYPT);
}

void Blowfish::Decrypt_Block(const uint8_t in[8], uint8_t out[8]) const {
    BF_ecb_encrypt(in, out, &schedule_, BF_DECRYPT);
}

bool Blowfish::Encrypt_Cbc(std::span<const uint8_t> in, const uint8_t iv[8],
                           std::vector<uint8_t>* out) const {
    if (in.empty() || in.size() % Blowfish_Block_Bytes != 0) return false;
    uint8_t chain[Blowfish_Block_Bytes];
    // BF_cbc_encrypt overwrites its chaining argument, so it gets a copy and the caller's iv stays
    // intact.
    std::memcpy(chain, iv, sizeof chain);
    out->resize(in.size());
    BF_cbc_encrypt(in.data(), out->data(), static_cast<long>(in.size()), &schedule_, chain,
                   BF_ENCRYPT);
    return true;
}

bool Blowfish::Decrypt_Cbc(std::span<const uint8_t> in, const uint8_t iv[8],
                           std::vector<uint8_t>* out) const {
    if (in.empty() || in.size() % Blowfish_Block_Bytes != 0) return false;
    uint8_t chain[Blowfish_Block_Bytes];
    std::memcpy(chain, iv, sizeof chain);
    out->resize(in.size());
    BF_cbc_encrypt(in.data(), out->data(), static_cast<long>(in.size()), &schedule_, chain,
                   BF_DECRYPT);
    return true;
}

namespace {

void Chaining_Value(uint8_t v, const SessionKey& key, uint8_t iv[8]) {
    for (size_t i = 0; i < Blowfish_Block_Bytes; ++i)
        iv[i] = static_cast<uint8_t>(v ^ key.bytes[i]);
}

}  // namespace

std::vector<uint8_t> Encrypt_Payload(std::span<const uint8_t> plain, uint8_t v,
                                     const SessionKey& key, const Blowfish& cipher) {
    std::vector<uint8_t> padded(plain.begin(), plain.end());
    if (!padded.empty()) {
        // Gives 1 to 8: five bytes get three of value 3, eight bytes get eight of value 8.
        const size_t pad = Blowfish_Block_Bytes - padded.size() % Blowfish_Block_Bytes;
        padded.insert(padded.end(), pad, static_cast<uint8_t>(pad));
    }
    uint8_t iv[Blowfish_Block_Bytes];
    Chaining_Value(v, key, iv);
    std::vector<uint8_t> sealed;
    // For empty input this returns false and leaves sealed empty, so the result is the lone byte
    // v, which Decrypt_Payload refuses as too short.
    cipher.Encrypt_Cbc(padded, iv, &sealed);
    std::vector<uint8_t> out;
    out.reserve(1 + sealed.size());
    out.push_back(v);
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
}

std::optional<std::vector<uint8_t>> Decrypt_Payload(std::span<const uint8_t> payload,
                                                    const SessionKey& key, const Blowfish& cipher,
                                                    std::string* why) {
    // The smallest accepted payload is nine bytes, which guarantees that plain.back() below has a
    // byte to read.
    if (payload.size() < 1 + Blowfish_Block_Bytes ||
        (payload.size() - 1) % Blowfish_Block_Bytes != 0) {
        if (why) *why = "encrypted length is not 1 + whole blocks";
        return std::nullopt;
    }
    if (!cipher.Keyed()) {
        if (why) *why = "no Blowfish key";
        return std::nullopt;
    }
    uint8_t iv[Blowfish_Block_Bytes];
    Chaining_Value(payload[0], key, iv);
    std::vector<uint8_t> plain;
    cipher.Decrypt_Cbc(payload.subspan(1), iv, &plain);
    const uint8_t pad = plain.back();
    // The upper bound also keeps plain.size() - pad from wrapping below zero.
    if (pad == 0 || pad > Blowfish_Block_Bytes) {
        if (why) *why = "bad padding";
        return std::nullopt;
    }
    for (size_t i = plain.size() - pad; i < plain.size(); ++i) {
        if (plain[i] != pad) {
            if (why) *why = "bad padding";
            return std::nullopt;
        }
    }
    // A block of eight 8s leaves an empty vector, which is still a success and distinct from
    // nullopt.
    plain.resize(plain.size() - pad);
    return plain;
}

std::string Plain_Client_Record(std::string_view raw, const CipherState& cipher) {
    std::string r(raw);
    if (r.size() < 6 || r[0] != 'A') return r;
    const char code = r[1];
    if (code != 'C' && code != 'D' && code != 'I' && code != 'J' && code != 'L') return r;
    // A record without the closing "~x~" has no slot to blank and is returned unchanged.
    if (r.back() != '~' || r[r.size() - 3] != '~') return r;
    const size_t slot = r.size() - 2;
    size_t start = 0;
    size_t n = 0;
    // When the layout does not match, the field stays as received, but the slot is still blanked.
    if (cipher.mode == 1 && cipher.key.length > 0 && Scrambled_Field(r, &start, &n)) {
        // The slot must be read before it is blanked, since it selects the key byte: 'A' (65) with
        // a five-byte key picks bytes[0]. The unsigned cast keeps the index from going negative.
        const uint8_t v = static_cast<uint8_t>(r[slot]);
        const uint8_t k = cipher.key.bytes[v % cipher.key.length];
        for (size_t i = start; i < start + n; ++i)
            r[i] = static_cast<char>(r[i] ^ k);
    }
    r[slot] = ' ';
    return r;
}

}  // namespace qvsim
