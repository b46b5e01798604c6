// The session ciphers on what the server sends: the mode-1 descramble of request fields and the
// mode-2 decipher of payloads, under a key drawn from the input's seed and, as service 47 sets
// it, a Blowfish key from the input; and the round trip of a payload enciphered here.
//
// Input: a 13-byte set-up, the service key, then the data.
//   byte 0       bit 0: service 47 replaces the Blowfish schedule with the input's key
//   bytes 1-4    key seed (int32, little-endian); byte 5: key length (int8)
//   bytes 6-9    the fields' scramble position (int32, little-endian)
//   byte 10      buffer slack (int8): what the buffers hold beyond what the data needs
//   byte 11      a wire limit for the plain-limit check, mod 64 (every pad length and the
//                limits below one block)
//   byte 12      the service key's length, then its bytes
//   the rest     the data: scrambled fields, a received payload and a plain payload at once
//
// A Blowfish schedule takes about a millisecond in the sanitized build, so an input that keys
// the session as the last keyed one did (seed, key length and service key) keeps the schedule
// it left: the state is the one those keys give, so every input still replays alone.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "encryption/session_cipher.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t Setup_Bytes = 13;
constexpr size_t Block_Bytes = 8;
constexpr size_t Wire_Limit_Span = 64;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// What the session's Blowfish schedule was last made from: the seed and key length, and the
// service key when one replaced it; empty while no schedule is in force.
std::vector<uint8_t> g_schedule_from;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A heap buffer of exactly its size, so a write past it is caught.
struct Exact {
    Exact(const uint8_t* data, size_t n, size_t size)
        : size(std::max<size_t>(size, 1)), bytes(new uint8_t[std::max<size_t>(size, 1)]) {
        std::memset(bytes.get(), 0xCC, this->size);
        if (n > 0) std::memcpy(bytes.get(), data, n);
    }
    bool Holds(const uint8_t* data, size_t n) const {
        return n == 0 || std::memcmp(bytes.get(), data, n) == 0;
    }
    size_t size;
    std::unique_ptr<uint8_t[]> bytes;
};

// The generator's next draw from seed, which leaves it where it was found.
int Next_Draw_From(int seed) {
    Crypt_Set_Seed(seed);
    return Crypt_Random(1, 255);
}

// Mode 1: the descramble is its own inverse, and payloads pass as they are.
void Descramble(int seed, int key_length, int position, const uint8_t* data, size_t n) {
    Crypt_Set_Mode(CRYPT_MODE_SCRAMBLE);
    Check(Crypt_Set_Key(seed, key_length) == 0);
    Exact field(data, n, n);
    char* text = reinterpret_cast<char*>(field.bytes.get());
    Check(Crypt_Unscramble_Data(text, n, position) == text);
    if (key_length <= 0) Check(field.Holds(data, n));
    Check(Crypt_Xor_Decode(text, n, position) == text);
    Check(field.Holds(data, n));

    size_t length = n;
    Check(Crypt_Decrypt_Payload(field.bytes.get(), field.size, &length) == 0);
    Check(length == n && field.Holds(data, n));
}

// Mode 2: a received payload is deciphered or refused untouched.
void Decipher(const uint8_t* data, size_t n, int slack) {
    const size_t capacity = static_cast<size_t>(std::max<long>(0, static_cast<long>(n) + slack));
    Exact wire(data, n, std::max(n, capacity));
    size_t length = n;
    const int status = Crypt_Decrypt_Payload(wire.bytes.get(), capacity, &length);
    if (!Crypt_Blowfish_Keyed() || status != 0) {
        Check(status == 0 || status == CRYPT_ERR_ROOM || status == CRYPT_ERR_BLOCK_SIZE ||
              status == CRYPT_ERR_VERSION || status == CRYPT_ERR_PADDING);
        Check(length == n && wire.Holds(data, n));
        return;
    }
    // The value byte and a pad of 1 to 8 bytes are gone, and a zero follows.
    Check(n >= 1 && capacity >= n && length < capacity && wire.bytes[length] == 0);
    if (n == 1)
        Check(length == 0);
    else
        Check(length + 2 <= n && length + Block_Bytes + 1 >= n);
}

// Mode 2: a payload enciphered here, its value byte the first draw from seed, comes back as it
// was.
void Round_Trip(int seed, const uint8_t* data, size_t n, int slack) {
    const bool keyed = Crypt_Blowfish_Keyed();
    const size_t padded = n == 0 ? 0 : (n / Block_Bytes + 1) * Block_Bytes;
    const size_t needed = padded + 2;
    const size_t capacity =
        static_cast<size_t>(std::max<long>(0, static_cast<long>(needed) + slack));
    Exact buffer(data, n, std::max(n, capacity));
    size_t length = n;
    Crypt_Set_Seed(seed);
    const int status = Crypt_Encrypt_Payload(buffer.bytes.get(), capacity, &length);
    if (!keyed || status != 0) {
        // Plain, or refused before anything was drawn.
        Check(status == 0 || (status == CRYPT_ERR_ROOM && capacity < needed));
        Check(length == n && buffer.Holds(data, n));
        if (status != 0) Check(Crypt_Random(1, 255) == Next_Draw_From(seed));
        return;
    }
    Check(capacity >= needed && length == padded + 1 && buffer.bytes[length] == 0);
    Check(Crypt_Decrypt_Payload(buffer.bytes.get(), capacity, &length) == 0);
    Check(length == n && buffer.Holds(data, n) && buffer.bytes[n] == 0);
}

// The longest plain payload for a wire limit fits it, and one byte more does not.
void Plain_Limit(size_t wire_limit) {
    const size_t limit = Crypt_Payload_Plain_Limit(wire_limit);
    if (!Crypt_Blowfish_Keyed()) {
        Check(limit == wire_limit);
        return;
    }
    std::vector<uint8_t> buffer(limit + 1 + CRYPT_PAYLOAD_GROWTH_MAX + 1, 'p');
    for (size_t n : {limit, limit + 1}) {
        size_t length = n;
        Check(Crypt_Encrypt_Payload(buffer.data(), buffer.size(), &length) == 0);
        if (n == limit && wire_limit > 0) Check(length <= wire_limit);
        if (n > limit) Check(length > wire_limit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Setup_Bytes) return 0;
    const bool rekey = (data[0] & 0x01) != 0;
    const auto seed = static_cast<int32_t>(Le32(data + 1));
    const int key_length = static_cast<int8_t>(data[5]);
    const auto position = static_cast<int32_t>(Le32(data + 6));
    const int slack = static_cast<int8_t>(data[10]);
    const size_t wire_limit = data[11] % Wire_Limit_Span;
    const size_t service_key_n = std::min<size_t>(data[12], size - Setup_Bytes);
    const uint8_t* service_key = data + Setup_Bytes;
    const uint8_t* text = service_key + service_key_n;
    const size_t n = size - Setup_Bytes - service_key_n;

    // Room for both parts first: g++ 12 at -O2 takes an insert that grows a five-byte vector
    // for a write past it.
    std::vector<uint8_t> keys;
    keys.reserve(5 + 1 + service_key_n);
    keys.assign(data + 1, data + 6);
    if (rekey) keys.insert(keys.end(), service_key - 1, service_key + service_key_n);
    const bool same_schedule = !g_schedule_from.empty() && keys == g_schedule_from;
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    if (!same_schedule) Crypt_Clear_Blowfish_Keyed();
    Crypt_Set_Seed(0);

    // Mode 1 draws the same key bytes as mode 2 does from the same seed.
    Descramble(seed, key_length, position, text, n);

    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    if (!same_schedule) {
        g_schedule_from.clear();
        const int keyed = Crypt_Set_Key(seed, key_length);
        Check(keyed == (key_length > 0 ? 0 : CRYPT_ERR_KEY));
        Check(Crypt_Blowfish_Keyed() == (keyed == 0));
        if (rekey) {
            const int status = Crypt_Blowfish_Rekey(service_key, service_key_n);
            Check(status == (keyed != 0           ? CRYPT_ERR_NOT_KEYED
                             : service_key_n == 0 ? CRYPT_ERR_KEY
                                                  : 0));
        }
        if (keyed == 0) g_schedule_from = keys;
    }
    Decipher(text, n, slack);
    Round_Trip(seed, text, n, slack);
    Plain_Limit(wire_limit);

    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Fuzz_Check_Guards();
    return 0;
}
