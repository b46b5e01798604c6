// The session ciphers the server chooses per session: mode 0 plain, mode 1 a keyed XOR
// scramble of record fields, mode 2 Blowfish CBC over whole packet payloads. Key bytes come
// from a seed that the server sends, expanded by a generator that both sides run in step.
//
// These are the peer's formats, kept byte for byte: the scramble is weak by design and the
// payload mode is what the server dictates.
//
// The state (mode, key, generator, the session's BlowfishContext) belongs to the client
// thread: the transport, the service handlers and the input tasks that call in here all run
// on it, so nothing is locked. Key bytes are never logged.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
    CRYPT_MODE_OFF = 0,
    CRYPT_MODE_SCRAMBLE = 1,
    CRYPT_MODE_BLOWFISH = 2,
};

constexpr int CRYPT_MAX_KEY_BYTES = 16;
// An encrypted payload is the plain one plus one value byte and 1 to 8 pad bytes.
constexpr size_t CRYPT_PAYLOAD_GROWTH_MAX = 9;

// Statuses (0 is success).
enum : int {
    CRYPT_ERR_ROOM = 1,        // the buffer's capacity cannot hold the result
    CRYPT_ERR_BLOCK_SIZE = 2,  // ciphertext not a whole number of blocks
    CRYPT_ERR_VERSION = 3,     // value byte 0, which no draw gives while the generator is >= 0
    CRYPT_ERR_PADDING = 4,     // pad bytes do not match their count
    CRYPT_ERR_KEY = 5,         // empty Blowfish key
    CRYPT_ERR_NOT_KEYED = 6,   // no session schedule to replace
};

// ---- Mode ----

// Service 20 sets it; every connect sets 0 at its start and end. Values outside 0..2 give 0.
void Crypt_Set_Mode(int mode);
int Crypt_Get_Mode();
// Net_Init forgets the session's Blowfish schedule; payloads pass plain until the next one.
void Crypt_Clear_Blowfish_Keyed();
bool Crypt_Blowfish_Keyed();

// ---- Generator and keys ----

// Advances the generator: state = state * 123 mod 178570 in wrapping signed 32-bit
// arithmetic; returns low + state mod (high - low + 1) (low when high < low).
int Crypt_Random(int low, int high);
void Crypt_Set_Seed(int seed);
// The clock services' seed and key length (above 15 becomes 16). In modes 1 and 2 draws the
// key bytes; in mode 2 also keys the session's Blowfish. Posts UWM_FSR_SUCCESS (18) first
// when the key completes a fast restart's renegotiation (the engine link says so). 0, or
// CRYPT_ERR_KEY in mode 2 with length 0.
int Crypt_Set_Key(int seed, int length);
// Service 47: in mode 2 replaces the session's Blowfish schedule with these key bytes. 0
// (also outside mode 2, where nothing changes); CRYPT_ERR_NOT_KEYED when no schedule was set
// yet; CRYPT_ERR_KEY for an empty key.
int Crypt_Blowfish_Rekey(const uint8_t* key, size_t n);

// ---- Record scramble ----
// Each draws one value v (1..255) in every mode, so client and server stay in step, and
// writes it into the record's scramble slot; only mode 1 XORs the covered bytes with the key
// byte key[v mod key length]. Each returns the record, or null without drawing when the
// record's capacity does not reach the slot.

// Key record "AC~xxxxxx~ ~": covers bytes 3 to 8, slot at byte 10.
char* Crypt_Scramble_Key_Msg(char* record, size_t capacity);
// Covers bytes start .. start + n - 1; slot at start + n + 1 (behind the field's '~').
char* Crypt_Scramble_Range(char* record, size_t capacity, int n, int start);
// Service reply of length bytes: covers bytes 1 .. length - 2; appends v, '~' and a zero
// (the reply grows by 2).
char* Crypt_Scramble_Reply(char* reply, size_t capacity, int length);

// Undoes the scramble of received service fields (mode 1 only; otherwise, or with no key,
// the bytes stay): byte ^= key[j] ^ m with j from position mod key length and m from
// position mod 255, both stepping by one per byte (j wraps at the key length, m as a byte).
char* Crypt_Xor_Decode(char* bytes, size_t n, int position);
// The same, under the name the printer knows it by.
inline char* Crypt_Unscramble_Data(char* bytes, size_t n, int position) {
    return Crypt_Xor_Decode(bytes, n, position);
}

// ---- Payload encryption (mode 2 once keyed; otherwise payloads pass unchanged) ----
// Wire form: v, then the CBC ciphertext of the payload padded with count bytes (a whole
// block when already aligned), chained from v ^ key[i] for i = 0..7.

// Encrypts *length bytes in place; *length becomes padded length + 1 and a zero follows.
// capacity must hold *length + CRYPT_PAYLOAD_GROWTH_MAX + 1 bytes in the worst case.
// 0, or CRYPT_ERR_ROOM (logged; nothing drawn, buffer and length unchanged).
int Crypt_Encrypt_Payload(uint8_t* payload, size_t capacity, size_t* length);
// Decrypts in place; *length becomes the plain length and a zero follows. A ciphertext that
// is not whole blocks, has bad padding or a value byte 0 that the generator cannot draw (it
// can only once a wrapped seed has taken it below zero) is refused (logged) with buffer and
// length unchanged.
int Crypt_Decrypt_Payload(uint8_t* payload, size_t capacity, size_t* length);
// The longest plain payload whose enciphered form fits wire_limit bytes under the current
// mode (wire_limit itself while payloads pass plain; 1015 for 1024 in mode 2).
size_t Crypt_Payload_Plain_Limit(size_t wire_limit);
