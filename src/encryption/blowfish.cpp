/*
 * Runs a block cipher over whole buffers and pads or unpads messages to block length. Set_Key
 * turns key bytes into the P-array and S-boxes by running the cipher on its own half-built tables,
 * and later calls only read those tables. Encrypt and Decrypt pass their arguments through Check
 * first, then load big-endian halves, put them through the inlined rounds and store them again.
 * Until a key is set, the context enciphers with the constant starting tables. Padding is separate
 * from the context: callers pad before Encrypt and unpad after Decrypt.
 */
#include "encryption/blowfish.h"

#include <algorithm>
#include <cstring>

#include "basecode/logger.h"

namespace {

constexpr int Rounds = 16;

inline uint32_t Load_Be(const uint8_t* p) {
    // Each byte is widened to unsigned before shifting; as a promoted signed int, a top byte of
    // 0x80 or more would shift into the sign bit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void Store_Be(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The round function.
inline uint32_t Mix(const uint32_t (&s)[4][256], uint32_t x) {
    // The add, XOR, add order is part of the cipher, and the additions rely on unsigned wraparound
    // modulo 2^32.
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFFu]) ^ s[2][(x >> 8) & 0xFFu]) + s[3][x & 0xFFu];
}

// The rounds go two at a time, so the halves never swap places. Forced inline into the
// chaining loops: a call per block was a fifth slower.
inline __attribute__((always_inline)) void Encipher(const uint32_t (&p)[18],
                                                    const uint32_t (&s)[4][256], uint32_t& l,
                                                    uint32_t& r) {
    uint32_t a = l;
    uint32_t b = r;
#pragma GCC unroll 8
    for (int i = 0; i < Rounds; i += 2) {
        a ^= p[i];
        b ^= Mix(s, a);
        b ^= p[i + 1];
        a ^= Mix(s, b);
    }
    // The loop has used p[0] to p[15]; the last two entries whiten the output. The halves cross
    // here, which lets Decipher run the same pattern from p[17] downwards.
    l = b ^ p[Rounds + 1];
    r = a ^ p[Rounds];
}

inline __attribute__((always_inline)) void Decipher(const uint32_t (&p)[18],
                                                    const uint32_t (&s)[4][256], uint32_t& l,
                                                    uint32_t& r) {
    uint32_t a = l;
    uint32_t b = r;
#pragma GCC unroll 8
    // Mirrors Encipher: the first XOR with p[17] and the one with p[16] strip the whitening, then
    // the rounds unwind down to p[2], leaving p[1] and p[0] for the end.
    for (int i = Rounds + 1; i > 1; i -= 2) {
        a ^= p[i];
        b ^= Mix(s, a);
        b ^= p[i - 1];
        a ^= Mix(s, b);
    }
    l = b ^ p[0];
    r = a ^ p[1];
}

}  // namespace

BlowfishContext::BlowfishContext() {
    std::memcpy(p_, Blowfish_Init_P, sizeof(p_));
    std::memcpy(s_, Blowfish_Init_S, sizeof(s_));
}

void BlowfishContext::Encrypt_Block(uint32_t* left, uint32_t* right) const {
    Encipher(p_, s_, *left, *right);
}

void BlowfishContext::Decrypt_Block(uint32_t* left, uint32_t* right) const {
    Decipher(p_, s_, *left, *right);
}

int BlowfishContext::Set_Key(const uint8_t* key, size_t n) {
    if (key == nullptr || n == 0) {
        LOG_ERROR("RSA err: incorrect key length\n");
        return BLOWFISH_ERR_KEY;
    }
    n = std::min(n, BLOWFISH_MAX_KEY_BYTES);
    // Rekeying must start from the constant tables, otherwise the previous key would still
    // influence the new schedule.
    std::memcpy(p_, Blowfish_Init_P, sizeof(p_));
    std::memcpy(s_, Blowfish_Init_S, sizeof(s_));
    size_t j = 0;
    // The key repeats cyclically over the 72 bytes of the P-array: a 3-byte key A B C yields the
    // words ABCA, BCAB, CABC and so on.
    for (uint32_t& word : p_) {
        uint32_t data = 0;
        for (int k = 0; k < 4; ++k) {
            data = (data << 8) | key[j];
            j = j + 1 == n ? 0 : j + 1;
        }
        word ^= data;
    }
    uint32_t l = 0;
    uint32_t r = 0;
    // Each result overwrites table entries that the next encryption already uses, and l and r
    // carry over from the P-array into the S-boxes. The steps therefore cannot be reordered or run
    // in parallel: 9 encryptions fill p_, then 512 fill s_.
    for (int i = 0; i < Rounds + 2; i += 2) {
        Encrypt_Block(&l, &r);
        p_[i] = l;
        p_[i + 1] = r;
    }
    for (auto& box : s_) {
        for (int i = 0; i < 256; i += 2) {
            Encrypt_Block(&l, &r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
    return BLOWFISH_OK;
}

// Shared gate for both directions. Null buffers report the length error, and length is tested
// before mode. Since unknown modes stop here, the final else in Encrypt and Decrypt can only mean
// CFB.
int BlowfishContext::Check(const uint8_t* in, const uint8_t* out, size_t n, int mode) const {
    if (in == nullptr || out == nullptr || n == 0 || n % BLOWFISH_BLOCK_BYTES != 0) {
        LOG_ERROR("RSA err: incorrect buffer length\n");
        return BLOWFISH_ERR_LENGTH;
    }
    if (mode != BLOWFISH_MODE_ECB && mode != BLOWFISH_MODE_CBC && mode != BLOWFISH_MODE_CFB) {
        LOG_ERROR("RSA err: invalid mode==%d\n", mode);
        return BLOWFISH_ERR_MODE;
    }
    return BLOWFISH_OK;
}

// Each block is read whole before its output is written, so out may be in.
int BlowfishContext::Encrypt(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* chain,
                             int mode) {
    if (const int rc = Check(in, out, n, mode); rc != BLOWFISH_OK) return rc;
    if (mode == BLOWFISH_MODE_ECB) {
        for (size_t i = 0; i < n; i += BLOWFISH_BLOCK_BYTES) {
            uint32_t l = Load_Be(in + i);
            uint32_t r = Load_Be(in + i + 4);
            Encipher(p_, s_, l, r);
            Store_Be(out + i, l);
            Store_Be(out + i + 4, r);
        }
    } else if (mode == BLOWFISH_MODE_CBC) {
        uint32_t cl = chain != nullptr ? Load_Be(chain) : 0;
        uint32_t cr = chain != nullptr ? Load_Be(chain + 4) : 0;
        for (size_t i = 0; i < n; i += BLOWFISH_BLOCK_BYTES) {
            cl ^= Load_Be(in + i);
            cr ^= Load_Be(in + i + 4);
            // After this call cl and cr hold the ciphertext just produced, which is also the
            // chaining value for the next block.
            Encipher(p_, s_, cl, cr);
            Store_Be(out + i, cl);
            Store_Be(out + i + 4, cr);
        }
    } else {
        uint32_t fl = Load_Be(cfb_);
        uint32_t fr = Load_Be(cfb_ + 4);
        for (size_t i = 0; i < n; i += BLOWFISH_BLOCK_BYTES) {
            // Enciphering the register gives the keystream; XORing in the plaintext turns it into
            // ciphertext, which feeds the next round.
            Encipher(p_, s_, fl, fr);
            fl ^= Load_Be(in + i);
            fr ^= Load_Be(in + i + 4);
            Store_Be(out + i, fl);
            Store_Be(out + i + 4, fr);
        }
    }
    return BLOWFISH_OK;
}

int BlowfishContext::Decrypt(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* chain,
                             int mode) {
    if (const int rc = Check(in, out, n, mode); rc != BLOWFISH_OK) return rc;
    if (mode == BLOWFISH_MODE_ECB) {
        for (size_t i = 0; i < n; i += BLOWFISH_BLOCK_BYTES) {
            uint32_t l = Load_Be(in + i);
            uint32_t r = Load_Be(in + i + 4);
            Decipher(p_, s_, l, r);
            Store_Be(out + i, l);
            Store_Be(out + i + 4, r);
        }
    } else if (mode == BLOWFISH_MODE_CBC) {
        uint32_t cl = chain != nullptr ? Load_Be(chain) : 0;
        uint32_t cr = chain != nullptr ? Load_Be(chain + 4) : 0;
        for (size_t i = 0; i < n; i += BLOWFISH_BLOCK_BYTES) {
            // The ciphertext is kept aside because an in-place call overwrites it below, yet the
            // next block must be XORed with it.
            const uint32_t il = Load_Be(in + i);
            const uint32_t ir = Load_Be(in + i + 4);
            uint32_t l = il;
            uint32_t r = ir;
            Decipher(p_, s_, l, r);
            Store_Be(out + i, l ^ cl);
            Store_Be(out + i + 4, r ^ cr);
            cl = il;
            cr = ir;
        }
    } else {
        uint32_t fl = Load_Be(cfb_);
        uint32_t fr = Load_Be(cfb_ + 4);
        for (size_t i = 0; i < n; i += BLOWFISH_BLOCK_BYTES) {
            const uint32_t il = Load_Be(in + i);
            const uint32_t ir = Load_Be(in + i + 4);
            // CFB decrypts with Encipher too, since both sides need the same keystream; only the
            // source of the next register differs, here the input block.
            Encipher(p_, s_, fl, fr);
            Store_Be(out + i, fl ^ il);
            Store_Be(out + i + 4, fr ^ ir);
            fl = il;
            fr = ir;
        }
    }
    return BLOWFISH_OK;
}

int Blowfish_Pad(uint8_t* buffer, size_t capacity, size_t n, int type) {
    if (n == 0) return 0;
    const size_t pad = BLOWFISH_BLOCK_BYTES - n % BLOWFISH_BLOCK_BYTES;
    // One byte beyond the pad is needed for the closing zero: n = 5 gives pad 3 and needs a
    // capacity of at least 9, while n = 8 gives pad 8 and needs 17.
    if (buffer == nullptr || n + pad >= capacity) return -1;
    uint8_t value = 0;
    if (type == BLOWFISH_PAD_BLANK) value = ' ';
    if (type == BLOWFISH_PAD_COUNT) value = static_cast<uint8_t>(pad);
    std::memset(buffer + n, value, pad);
    buffer[n + pad] = 0;
    return static_cast<int>(n + pad);
}

// Does not report a malformed pad; it just stops early, so a caller that must reject one has to
// check beforehand. For types 0 and 1 the limit is the whole buffer, so matching trailing bytes of
// the data itself are removed too.
int Blowfish_Unpad(uint8_t* buffer, size_t n, int type) {
    if (buffer == nullptr || n == 0) return 0;
    uint8_t value = 0;
    size_t most = n;
    if (type == BLOWFISH_PAD_BLANK) value = ' ';
    if (type == BLOWFISH_PAD_COUNT) {
        value = buffer[n - 1];
        // Caps the cut at the count: data ending in 3 3 3 3 loses three bytes, not four. A last
        // byte of 0 cuts nothing, and a count above n is limited to n, which keeps the index below
        // in range.
        most = std::min<size_t>(most, value);
    }
    size_t cut = 0;
    while (cut < most && buffer[n - 1 - cut] == value && buffer[n - 1 - cut] != '~') {
        buffer[n - 1 - cut] = 0;
        ++cut;
    }
    return static_cast<int>(n - cut);
}
