// Blowfish: 64-bit blocks, 16 rounds, keys of 1 to 56 bytes, with ECB, CBC and CFB-64
// chaining over whole blocks. Block halves are big-endian in the byte stream.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t BLOWFISH_BLOCK_BYTES = 8;
// Longer keys are cut to this length.
constexpr size_t BLOWFISH_MAX_KEY_BYTES = 56;

// Chaining modes of BlowfishContext::Encrypt and BlowfishContext::Decrypt.
enum : int {
    BLOWFISH_MODE_ECB = 0,
    BLOWFISH_MODE_CBC = 1,
    BLOWFISH_MODE_CFB = 2,  // CFB-64
};

// Pad types of Blowfish_Pad and Blowfish_Unpad.
enum : int {
    BLOWFISH_PAD_ZERO = 0,   // zero bytes
    BLOWFISH_PAD_BLANK = 1,  // ' '
    BLOWFISH_PAD_COUNT = 2,  // p bytes of value p
};

// Statuses of the context's operations.
enum : int {
    BLOWFISH_OK = 0,
    BLOWFISH_ERR_KEY = 1,     // empty key
    BLOWFISH_ERR_LENGTH = 2,  // zero length or not a whole number of blocks
    BLOWFISH_ERR_MODE = 3,    // unknown chaining mode
};

// The initial P-array and S-boxes: the fractional hexadecimal digits of pi.
extern const uint32_t Blowfish_Init_P[18];
extern const uint32_t Blowfish_Init_S[4][256];

class BlowfishContext {
  public:
    // Unkeyed: the tables of pi, the registers zero.
    BlowfishContext();
    BlowfishContext(const BlowfishContext&) = delete;
    BlowfishContext& operator=(const BlowfishContext&) = delete;

    // Runs the key schedule with the first 56 bytes at most. An empty key is refused (logged)
    // and leaves the schedule as it was.
    int Set_Key(const uint8_t* key, size_t n);

    // n bytes from in to out (out may be in itself, but must not overlap it otherwise).
    // CBC starts from the 8 bytes of chain (zeros when null), which are not changed; CFB
    // starts every call from the context's feedback register (zero) and ignores chain. A
    // length that is zero or not a multiple of 8, or an unknown mode, is logged and leaves
    // out untouched.
    int Encrypt(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* chain, int mode);
    int Decrypt(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* chain, int mode);

    // One block in place, halves as 32-bit words.
    void Encrypt_Block(uint32_t* left, uint32_t* right) const;
    void Decrypt_Block(uint32_t* left, uint32_t* right) const;

  private:
    int Check(const uint8_t* in, const uint8_t* out, size_t n, int mode) const;

    uint8_t cfb_[BLOWFISH_BLOCK_BYTES] = {};  // where every CFB call starts; stays zero
    uint32_t p_[18];
    uint32_t s_[4][256];
};

// Appends the pad of the given type after n bytes (a whole block when n is already a
// multiple of 8) and a zero behind it. Returns the padded length, 0 for n = 0, or -1 when
// the padded bytes and the zero would not fit in capacity (nothing is written then).
int Blowfish_Pad(uint8_t* buffer, size_t capacity, size_t n, int type);
// Replaces trailing pad bytes by zeros: ' ' for type 1, the last byte for type 2 (at most
// that many), 0 otherwise; stops at the first byte that differs or is '~'. Returns the
// length without them.
int Blowfish_Unpad(uint8_t* buffer, size_t n, int type);
