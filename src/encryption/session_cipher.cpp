#include "encryption/session_cipher.h"

#include <algorithm>
#include <cstring>

#include "basecode/engine_link.h"
#include "basecode/logger.h"
#include "encryption/blowfish.h"
#include "platform/window_port.h"

namespace {

constexpr int32_t Generator_Multiplier = 123;
constexpr int32_t Generator_Modulus = 178570;
// Service number that UWM_FSR_SUCCESS carries.
constexpr WPARAM Fsr_Service = 18;
// Key record "AC~xxxxxx~ ~".
constexpr size_t Key_Msg_First = 3;
constexpr size_t Key_Msg_Count = 6;
constexpr size_t Key_Msg_Slot = 10;

// Owned by the client thread (see the header); not locked.
struct CipherState {
    int mode = CRYPT_MODE_OFF;
    int key_length = 0;  // 0..16; bytes past it are 0 once a key was drawn
    uint8_t key[CRYPT_MAX_KEY_BYTES] = {};
    bool blowfish_keyed = false;  // the session's BlowfishContext holds a session key
    int32_t generator = 0;
};

CipherState& State() {
    static CipherState state;
    return state;
}

// The one Blowfish of the session.
BlowfishContext& Session_Blowfish() {
    static BlowfishContext context;
    return context;
}

int Floor_Mod(int value, int modulus) {
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// A draw is 1..255 while the generator runs at 0 or above. A seed whose product wrapped leaves
// it negative for the rest of the session (below the modulus in size, and prime to 123, it
// never comes back to 0), and then a draw may give 0.
bool Draws_Can_Be_Zero() {
    return State().generator < 0;
}

bool Payload_Cipher_On() {
    const CipherState& s = State();
    return s.mode == CRYPT_MODE_BLOWFISH && s.blowfish_keyed;
}

// Draws v, writes it into the slot and, in mode 1, XORs count bytes from first with the key
// byte v selects. The caller has checked that the slot lies inside the record.
char* Scramble(char* record, size_t first, size_t count, size_t slot) {
    const int v = Crypt_Random(1, 255);
    record[slot] = static_cast<char>(static_cast<uint8_t>(v));
    const CipherState& s = State();
    if (s.mode == CRYPT_MODE_SCRAMBLE && s.key_length > 0) {
        const char k = static_cast<char>(s.key[Floor_Mod(v, s.key_length)]);
        for (size_t i = first; i < first + count; ++i)
            record[i] = static_cast<char>(record[i] ^ k);
    }
    return record;
}

char* Refuse_Record(size_t capacity, size_t slot) {
    LOG_ERROR("RSA err: record too short for its scramble slot, size=%zu, slot=%zu\n", capacity,
              slot);
    return nullptr;
}

// The CBC chaining value of a payload: its value byte against the first eight key bytes.
void Make_Chain(uint8_t v, uint8_t (&chain)[BLOWFISH_BLOCK_BYTES]) {
    for (size_t i = 0; i < BLOWFISH_BLOCK_BYTES; ++i)
        chain[i] = static_cast<uint8_t>(v ^ State().key[i]);
}

size_t Padded_Length(size_t n) {
    return n == 0 ? 0 : n + BLOWFISH_BLOCK_BYTES - n % BLOWFISH_BLOCK_BYTES;
}

}  // namespace

void Crypt_Set_Mode(int mode) {
    State().mode = mode >= CRYPT_MODE_OFF && mode <= CRYPT_MODE_BLOWFISH ? mode : CRYPT_MODE_OFF;
}

int Crypt_Get_Mode() {
    return State().mode;
}

void Crypt_Clear_Blowfish_Keyed() {
    State().blowfish_keyed = false;
}

bool Crypt_Blowfish_Keyed() {
    return State().blowfish_keyed;
}

int Crypt_Random(int low, int high) {
    CipherState& s = State();
    // The peer computes in 32-bit ints, which wrap.
    const uint32_t product =
        static_cast<uint32_t>(s.generator) * static_cast<uint32_t>(Generator_Multiplier);
    s.generator = static_cast<int32_t>(product) % Generator_Modulus;
    const int64_t range = int64_t{high} - low + 1;
    if (range <= 0) return low;
    return static_cast<int>(low + s.generator % range);
}

void Crypt_Set_Seed(int seed) {
    State().generator = seed;
}

int Crypt_Set_Key(int seed, int length) {
    CipherState& s = State();
    if (Engine_Link().Complete_Renegotiation()) Post_To_Frame(UWM_FSR_SUCCESS, Fsr_Service);
    Engine_Link().Reset_Hotkey_Time();
    s.key_length = std::clamp(length, 0, CRYPT_MAX_KEY_BYTES);
    Crypt_Set_Seed(seed);
    if (s.mode != CRYPT_MODE_SCRAMBLE && s.mode != CRYPT_MODE_BLOWFISH) return 0;
    // Unused key bytes are zero, so a short key chains payloads the same way every session.
    std::memset(s.key, 0, sizeof(s.key));
    for (int i = 0; i < s.key_length; ++i)
        s.key[i] = static_cast<uint8_t>(Crypt_Random(1, 255));
    if (s.mode == CRYPT_MODE_BLOWFISH) {
        if (Session_Blowfish().Set_Key(s.key, static_cast<size_t>(s.key_length)) != BLOWFISH_OK)
            return CRYPT_ERR_KEY;
        s.blowfish_keyed = true;
    }
    return 0;
}

int Crypt_Blowfish_Rekey(const uint8_t* key, size_t n) {
    CipherState& s = State();
    if (s.mode != CRYPT_MODE_BLOWFISH) return 0;
    if (!s.blowfish_keyed) {
        LOG_ERROR("RSA err: no session key to replace\n");
        return CRYPT_ERR_NOT_KEYED;
    }
    if (Session_Blowfish().Set_Key(key, n) != BLOWFISH_OK) return CRYPT_ERR_KEY;
    return 0;
}

char* Crypt_Scramble_Key_Msg(char* record, size_t capacity) {
    if (record == nullptr || capacity <= Key_Msg_Slot) return Refuse_Record(capacity, Key_Msg_Slot);
    return Scramble(record, Key_Msg_First, Key_Msg_Count, Key_Msg_Slot);
}

char* Crypt_Scramble_Range(char* record, size_t capacity, int n, int start) {
    if (n < 0 || start < 0) return Refuse_Record(capacity, 0);
    const size_t slot = static_cast<size_t>(start) + static_cast<size_t>(n) + 1;
    if (record == nullptr || slot >= capacity) return Refuse_Record(capacity, slot);
    return Scramble(record, static_cast<size_t>(start), static_cast<size_t>(n), slot);
}

char* Crypt_Scramble_Reply(char* reply, size_t capacity, int length) {
    if (length < 0) return Refuse_Record(capacity, 0);
    const size_t slot = static_cast<size_t>(length);
    // The slot, the '~' and the zero.
    if (reply == nullptr || slot + 2 >= capacity) return Refuse_Record(capacity, slot + 2);
    const size_t covered = slot >= 2 ? slot - 2 : 0;
    Scramble(reply, 1, covered, slot);
    reply[slot + 1] = '~';
    reply[slot + 2] = '\0';
    return reply;
}

char* Crypt_Xor_Decode(char* bytes, size_t n, int position) {
    const CipherState& s = State();
    if (bytes == nullptr || s.mode != CRYPT_MODE_SCRAMBLE || s.key_length == 0) return bytes;
    int j = Floor_Mod(position, s.key_length);
    auto m = static_cast<uint8_t>(Floor_Mod(position, 255));
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ s.key[j] ^ m);
        j = j + 1 == s.key_length ? 0 : j + 1;
        ++m;
    }
    return bytes;
}

int Crypt_Encrypt_Payload(uint8_t* payload, size_t capacity, size_t* length) {
    if (!Payload_Cipher_On()) return 0;
    const size_t n = length != nullptr ? *length : 0;
    const size_t padded = Padded_Length(n);
    // The value byte, the padded bytes and the zero behind them.
    if (payload == nullptr || length == nullptr || padded + 2 > capacity) {
        LOG_ERROR("RSA err: payload buffer too small, len=%zu, size=%zu\n", n, capacity);
        return CRYPT_ERR_ROOM;
    }
    const auto v = static_cast<uint8_t>(Crypt_Random(1, 255));
    uint8_t chain[BLOWFISH_BLOCK_BYTES];
    Make_Chain(v, chain);
    uint8_t* body = payload + 1;
    std::memmove(body, payload, n);
    Blowfish_Pad(body, capacity - 1, n, BLOWFISH_PAD_COUNT);
    if (padded > 0) Session_Blowfish().Encrypt(body, body, padded, chain, BLOWFISH_MODE_CBC);
    payload[0] = v;
    payload[padded + 1] = 0;
    *length = padded + 1;
    return 0;
}

int Crypt_Decrypt_Payload(uint8_t* payload, size_t capacity, size_t* length) {
    if (!Payload_Cipher_On()) return 0;
    const size_t n = length != nullptr ? *length : 0;
    if (payload == nullptr || length == nullptr || n > capacity) {
        LOG_ERROR("RSA err: payload buffer too small, len=%zu, size=%zu\n", n, capacity);
        return CRYPT_ERR_ROOM;
    }
    const long body_length = static_cast<long>(n) - 1;
    if (body_length < 0 || body_length % BLOWFISH_BLOCK_BYTES != 0) {
        LOG_ERROR("RSA blowfish block-size=%d\n",
                  static_cast<int>(body_length % static_cast<long>(BLOWFISH_BLOCK_BYTES)));
        return CRYPT_ERR_BLOCK_SIZE;
    }
    const uint8_t v = payload[0];
    if (v == 0 && !Draws_Can_Be_Zero()) {
        LOG_ERROR("RSA err: invalid payload version=%d\n", v);
        return CRYPT_ERR_VERSION;
    }
    uint8_t chain[BLOWFISH_BLOCK_BYTES];
    Make_Chain(v, chain);
    const auto body_bytes = static_cast<size_t>(body_length);
    uint8_t* body = payload + 1;
    if (body_bytes > 0) {
        // The pad lies in the last block: check it before anything is overwritten, so a
        // refused payload stays as it came.
        uint8_t last[BLOWFISH_BLOCK_BYTES];
        const uint8_t* last_cipher = body + body_bytes - BLOWFISH_BLOCK_BYTES;
        const uint8_t* before =
            body_bytes == BLOWFISH_BLOCK_BYTES ? chain : last_cipher - BLOWFISH_BLOCK_BYTES;
        Session_Blowfish().Decrypt(last_cipher, last, BLOWFISH_BLOCK_BYTES, before,
                                   BLOWFISH_MODE_CBC);
        const uint8_t pad = last[BLOWFISH_BLOCK_BYTES - 1];
        bool good = pad >= 1 && pad <= BLOWFISH_BLOCK_BYTES;
        for (size_t i = BLOWFISH_BLOCK_BYTES - pad; good && i < BLOWFISH_BLOCK_BYTES; ++i)
            good = last[i] == pad;
        if (!good) {
            LOG_ERROR("RSA err: invalid payload padding\n");
            return CRYPT_ERR_PADDING;
        }
        Session_Blowfish().Decrypt(body, body, body_bytes, chain, BLOWFISH_MODE_CBC);
    }
    const auto plain = static_cast<size_t>(Blowfish_Unpad(body, body_bytes, BLOWFISH_PAD_COUNT));
    std::memmove(payload, body, plain);
    payload[plain] = 0;
    *length = plain;
    return 0;
}

size_t Crypt_Payload_Plain_Limit(size_t wire_limit) {
    if (!Payload_Cipher_On()) return wire_limit;
    if (wire_limit < CRYPT_PAYLOAD_GROWTH_MAX) return 0;
    // Whole blocks that fit behind the value byte, less the one the pad may take.
    return ((wire_limit - 1) / BLOWFISH_BLOCK_BYTES - 1) * BLOWFISH_BLOCK_BYTES +
           (BLOWFISH_BLOCK_BYTES - 1);
}
