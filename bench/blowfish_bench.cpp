// Our Blowfish CBC against OpenSSL's over the same 1 MiB buffer and key, timed in alternation
// (paired_timing.h): "ours_per_s" and "openssl_per_s" are bytes per second, "vs_openssl" ours
// over OpenSSL's from the same iterations.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "paired_timing.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "encryption/blowfish.h"

namespace {

// A multiple of Blowfish's 8-byte block, 1048576 = 131072 * 8, so CBC needs no padding and the
// ciphertext is as long as the input. Keep it so, and within int, which Encrypt casts it to.
constexpr size_t Buffer_Bytes = size_t{1} << 20;
const uint8_t Key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                         0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
const uint8_t Iv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// Filled once, on the first call, by a 32-bit xorshift generator with a fixed seed, so every run
// encrypts the same bytes. The seed must not be 0, as xorshift would then yield only zeros.
const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(Buffer_Bytes);
        uint32_t x = 0x2545F491u;
        for (auto& b : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        return d;
    }();
    return data;
}

// OpenSSL 3 keeps Blowfish in its legacy provider; without it the low-level calls serve.
class OpenSslCbc {
  public:
    OpenSslCbc() {
        // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so
        // both are loaded here.
        if (OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
            OSSL_PROVIDER_load(nullptr, "default") != nullptr)
            cipher_ = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
        if (cipher_ != nullptr) {
            ctx_ = EVP_CIPHER_CTX_new();
            EVP_EncryptInit_ex(ctx_, cipher_, nullptr, nullptr, nullptr);
            // Blowfish takes keys of varying length, so the length is set before the second init
            // hands over the key.
            EVP_CIPHER_CTX_set_key_length(ctx_, sizeof(Key));
            // Without padding, EncryptUpdate alone writes all n bytes and no final call is needed.
            EVP_CIPHER_CTX_set_padding(ctx_, 0);
            EVP_EncryptInit_ex(ctx_, nullptr, nullptr, Key, Iv);
        }
        BF_set_key(&schedule_, sizeof(Key), Key);
    }
    ~OpenSslCbc() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
    }
    void Encrypt(const uint8_t* in, uint8_t* out, size_t n) {
        if (ctx_ != nullptr) {
            int written = 0;
            // Null cipher and key keep those already set, so the key schedule is not rebuilt on
            // each call.
            EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, Iv);  // chain from the IV again
            EVP_EncryptUpdate(ctx_, out, &written, in, static_cast<int>(n));
            return;
        }
        // BF_cbc_encrypt overwrites its IV argument with the last ciphertext block, so it gets a
        // fresh copy each time.
        uint8_t chain[8];
        std::memcpy(chain, Iv, sizeof(chain));
        BF_cbc_encrypt(in, out, static_cast<long>(n), &schedule_, chain, BF_ENCRYPT);
    }

  private:
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    BF_KEY schedule_;
};

OpenSslCbc& OpenSsl() {
    static OpenSslCbc cbc;
    return cbc;
}

BlowfishContext& Ours() {
    static BlowfishContext bf;
    // The static initialiser keys the context on the first call only.
    static const int keyed = bf.Set_Key(Key, sizeof(Key));
    (void)keyed;
    return bf;
}

void BM_Blowfish_Cbc_Vs_OpenSsl(benchmark::State& state) {
    const auto& d = Buffer();
    std::vector<uint8_t> ours(d.size());
    std::vector<uint8_t> theirs(d.size());
    // This untimed pass also builds the buffer and keys both ciphers, which keeps that setup out
    // of the measurement.
    Ours().Encrypt(d.data(), ours.data(), d.size(), Iv, BLOWFISH_MODE_CBC);
    OpenSsl().Encrypt(d.data(), theirs.data(), d.size());
    if (ours != theirs) {
        state.SkipWithError("ciphertext differs from OpenSSL's");
        return;
    }
    PairedTiming timing;
    for (auto _ : state) {
        timing.Iteration(
            state,
            [&] {
                Ours().Encrypt(d.data(), ours.data(), d.size(), Iv, BLOWFISH_MODE_CBC);
                benchmark::DoNotOptimize(ours.data());
            },
            [&] {
                OpenSsl().Encrypt(d.data(), theirs.data(), d.size());
                benchmark::DoNotOptimize(theirs.data());
            });
    }
    // Counts one side's bytes per iteration, though both sides encrypt the buffer.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Buffer_Bytes));
    timing.Report(state, static_cast<double>(Buffer_Bytes), "ours", "openssl", "vs_openssl");
}

}  // namespace

BENCHMARK(BM_Blowfish_Cbc_Vs_OpenSsl)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
