/*
 * Makes and checks salted PBKDF2 password hashes with functions looked up in the crypto library at
 * run time. Password_Hash draws a random salt, derives 32 bytes and writes prefix, iteration
 * count, salt and hash as one text. Password_Check takes that text apart with Parse and derives
 * again from the candidate with the stored salt and count, or compares SHA-256 digests when the
 * stored value has no hash prefix. Everything that computes goes through Crypto_Functions first,
 * whereas Password_Is_Hash only parses and works without the library.
 */
#include "basecode/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/shared_library.h"

namespace {

// The crypto library is opened at the first password check: most starts never need it.
constexpr const char* Crypto_Library = "libcrypto.so.3";

// decltype takes just the signatures from the OpenSSL headers, so these functions need no linking;
// the pointers are filled at run time.
struct Crypto {
    decltype(&PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&RAND_bytes) rand_bytes = nullptr;
    decltype(&CRYPTO_memcmp) memcmp = nullptr;
    bool complete = false;
};

// Null when the library or one of its functions is missing: every check then fails.
const Crypto* Crypto_Functions() {
    // The static runs this once, even with several threads calling, and a failed load is
    // remembered until the process ends. The library object is static too, so that it lives on
    // after the lambda and the function pointers taken from it stay valid.
    static const Crypto crypto = [] {
        static SharedLibrary library(Crypto_Library);
        Crypto c;
        c.pbkdf2 = library.Function<decltype(PKCS5_PBKDF2_HMAC)>("PKCS5_PBKDF2_HMAC");
        c.sha256 = library.Function<decltype(EVP_sha256)>("EVP_sha256");
        c.digest = library.Function<decltype(EVP_Digest)>("EVP_Digest");
        c.rand_bytes = library.Function<decltype(RAND_bytes)>("RAND_bytes");
        c.memcmp = library.Function<decltype(CRYPTO_memcmp)>("CRYPTO_memcmp");
        c.complete = c.pbkdf2 && c.sha256 && c.digest && c.rand_bytes && c.memcmp;
        return c;
    }();
    return crypto.complete ? &crypto : nullptr;
}

constexpr size_t Salt_Bytes = 16;
constexpr size_t Hash_Bytes = 32;
// Bounds on what a stored hash may ask for, so a hand-edited file cannot stall the check.
constexpr long Max_Iterations = 10000000;
constexpr size_t Min_Salt_Bytes = 8;
constexpr size_t Max_Salt_Bytes = 64;

struct ParsedHash {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

std::string To_Hex(const unsigned char* bytes, size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two digits per byte, high one first: "1f" gives 1 * 16 + 15 = 31. Empty text, an odd
// length or a character that is no hex digit fails, and out may then hold the bytes read so far.
bool From_Hex(const std::string& text, std::vector<unsigned char>* out) {
    if (text.empty() || text.size() % 2 != 0) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = Hex_Digit(text[i]);
        const int lo = Hex_Digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// Accepts exactly two '$' after the 14-character prefix. For a text from Password_Hash the count
// 600000 takes positions 14 to 19, d1 is 20, the 32 salt digits end at 52, d2 is 53 and the 64
// hash digits follow. On failure out may be partly filled, so use it only after true.
bool Parse(const std::string& text, ParsedHash* out) {
    const size_t prefix_len = std::strlen(Password_Hash_Prefix);
    if (text.compare(0, prefix_len, Password_Hash_Prefix) != 0) return false;
    const size_t d1 = text.find('$', prefix_len);
    if (d1 == std::string::npos) return false;
    const size_t d2 = text.find('$', d1 + 1);
    if (d2 == std::string::npos || text.find('$', d2 + 1) != std::string::npos) return false;
    const std::string iter_text = text.substr(prefix_len, d1 - prefix_len);
    // Eight digits give at most 99999999, so the sum below cannot overflow a long, even one of 32
    // bits.
    if (iter_text.empty() || iter_text.size() > 8) return false;
    long iterations = 0;
    for (char c : iter_text) {
        if (c < '0' || c > '9') return false;
        iterations = iterations * 10 + (c - '0');
    }
    if (iterations < 1 || iterations > Max_Iterations) return false;
    if (!From_Hex(text.substr(d1 + 1, d2 - d1 - 1), &out->salt)) return false;
    if (out->salt.size() < Min_Salt_Bytes || out->salt.size() > Max_Salt_Bytes) return false;
    if (!From_Hex(text.substr(d2 + 1), &out->hash) || out->hash.size() != Hash_Bytes) return false;
    out->iterations = static_cast<int>(iterations);
    return true;
}

// The 32 bytes asked for are exactly one SHA-256 output, so PBKDF2 computes a single block; a
// longer result would multiply the cost of each check. The count is a parameter because a check
// must use the one stored with the hash, which keeps older hashes usable when
// Password_Hash_Iterations changes.
bool Derive(const Crypto& c, const std::string& plain, const unsigned char* salt, size_t salt_len,
            int iterations, unsigned char* out) {
    return c.pbkdf2(plain.data(), static_cast<int>(plain.size()), salt, static_cast<int>(salt_len),
                    iterations, c.sha256(), static_cast<int>(Hash_Bytes), out) == 1;
}

bool Sha256(const Crypto& c, const std::string& text, unsigned char* out) {
    unsigned int len = 0;
    return c.digest(text.data(), text.size(), out, &len, c.sha256(), nullptr) == 1 &&
           len == Hash_Bytes;
}

}  // namespace

// Also returns an empty text when the library is missing or the derivation fails, so the caller
// must test for that before storing the result. With a new salt each time, the same password gives
// a different text on each call.
std::string Password_Hash(const std::string& plain) {
    const Crypto* c = Crypto_Functions();
    if (c == nullptr) return std::string();
    unsigned char salt[Salt_Bytes];
    if (c->rand_bytes(salt, sizeof(salt)) != 1) return std::string();
    unsigned char hash[Hash_Bytes];
    if (!Derive(*c, plain, salt, sizeof(salt), Password_Hash_Iterations, hash))
        return std::string();
    return std::string(Password_Hash_Prefix) + std::to_string(Password_Hash_Iterations) + "$" +
           To_Hex(salt, sizeof(salt)) + "$" + To_Hex(hash, sizeof(hash));
}

bool Password_Is_Hash(const std::string& text) {
    ParsedHash parsed;
    return Parse(text, &parsed);
}

bool Password_Check(const std::string& stored, const std::string& candidate) {
    const Crypto* c = Crypto_Functions();
    if (c == nullptr) return false;
    // The prefix alone decides the branch. A damaged hash must end here with false and not fall
    // through to the plain comparison, where its own text would count as the password.
    if (stored.compare(0, std::strlen(Password_Hash_Prefix), Password_Hash_Prefix) == 0) {
        ParsedHash parsed;
        if (!Parse(stored, &parsed)) return false;
        unsigned char hash[Hash_Bytes];
        if (!Derive(*c, candidate, parsed.salt.data(), parsed.salt.size(), parsed.iterations, hash))
            return false;
        return c->memcmp(hash, parsed.hash.data(), Hash_Bytes) == 0;
    }
    // A plain value: compare digests, so neither length nor the first difference shows.
    unsigned char a[Hash_Bytes];
    unsigned char b[Hash_Bytes];
    if (!Sha256(*c, stored, a) || !Sha256(*c, candidate, b)) return false;
    // CRYPTO_memcmp needs two buffers of one length, which the digests provide whatever the
    // lengths of the texts.
    return c->memcmp(a, b, Hash_Bytes) == 0;
}
