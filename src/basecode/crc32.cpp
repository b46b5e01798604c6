#include "basecode/crc32.h"

#include <zlib.h>

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "basecode/err_report.h"
#include "platform/file_layer.h"

namespace {

// Files are summed in blocks of this many bytes: large reads, since the program's own file is
// summed while the first connect waits for it.
constexpr int File_Block_Bytes = 64 * 1024;

// zlib's sum, the path for every processor; it takes and gives finished sums.
uint32_t Zlib_Sum(uint32_t crc, const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(crc32_z(crc, p, n));
}

#if defined(__x86_64__)

// Carry-less multiply folding. The constants are x^n mod P for the fold distances, bit
// reflected and shifted left by one: 4 x 128 bits, 128 bits, 64 bits, then the Barrett pair
// (P and floor(x^64 / P)) for the last step to 32 bits.
constexpr int64_t Fold_512_Lo = 0x154442bd4;  // x^(512+32)
constexpr int64_t Fold_512_Hi = 0x1c6e41596;  // x^(512-32)
constexpr int64_t Fold_128_Lo = 0x1751997d0;  // x^(128+32)
constexpr int64_t Fold_128_Hi = 0x0ccaa009e;  // x^(128-32)
constexpr int64_t Fold_64 = 0x163cd6124;      // x^64
constexpr int64_t Barrett_Poly = 0x1db710641;
constexpr int64_t Barrett_Mu = 0x1f7011641;

// Shortest input worth the folding set-up (one 4 x 128-bit block).
constexpr size_t Clmul_Min_Bytes = 64;

#define QV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

QV_CLMUL_TARGET inline __m128i Load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Moves x forward by the distance whose constants k holds.
QV_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// n is at least 64 and a multiple of 16.
QV_CLMUL_TARGET uint32_t Crc_Clmul(uint32_t c, const unsigned char* p, size_t n) {
    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = Load(p + 16);
    __m128i x2 = Load(p + 32);
    __m128i x3 = Load(p + 48);
    p += 64;
    n -= 64;

    __m128i k = _mm_set_epi64x(Fold_512_Hi, Fold_512_Lo);
    while (n >= 64) {
        x0 = _mm_xor_si128(Fold(x0, k), Load(p));
        x1 = _mm_xor_si128(Fold(x1, k), Load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, k), Load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, k), Load(p + 48));
        p += 64;
        n -= 64;
    }

    k = _mm_set_epi64x(Fold_128_Hi, Fold_128_Lo);
    x0 = _mm_xor_si128(Fold(x0, k), x1);
    x0 = _mm_xor_si128(Fold(x0, k), x2);
    x0 = _mm_xor_si128(Fold(x0, k), x3);
    while (n >= 16) {
        x0 = _mm_xor_si128(Fold(x0, k), Load(p));
        p += 16;
        n -= 16;
    }

    // 128 to 64 bits.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, k, 0x10));
    // 64 to 32 bits plus 32 zero bits.
    k = _mm_set_epi64x(0, Fold_64);
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), k, 0x00),
                       _mm_srli_si128(x0, 4));
    // Barrett reduction to the 32-bit register.
    k = _mm_set_epi64x(Barrett_Mu, Barrett_Poly);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
    x0 = _mm_xor_si128(x0, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x0, 1));
}

#undef QV_CLMUL_TARGET

bool Clmul_Available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return available;
}

#endif

}  // namespace

void Crc32_Init() {
    // Only the processor check is left to settle.
#if defined(__x86_64__)
    (void)Clmul_Available();
#endif
}

uint32_t Crc32_Update(uint32_t crc, const void* data, size_t n) {
    if (data == nullptr || n == 0) return crc;
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (n >= Clmul_Min_Bytes && Clmul_Available()) {
        const size_t folded = n & ~size_t{15};
        crc = ~Crc_Clmul(~crc, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    // Short sums, the tail, and every processor without carry-less multiplication.
    return Zlib_Sum(crc, p, n);
}

uint32_t Crc32_Update_Portable(uint32_t crc, const void* data, size_t n) {
    if (data == nullptr || n == 0) return crc;
    return Zlib_Sum(crc, static_cast<const unsigned char*>(data), n);
}

Crc32FileResult Crc32_Sum_File(const char* path, uint32_t* crc_out) {
    if (crc_out != nullptr) *crc_out = 0;
    FileHandle h = File_Open(path, "r", 0);
    if (!File_Handle_Valid(h)) return Crc32FileResult::Cannot_Open;
    std::vector<unsigned char> buffer(File_Block_Bytes);
    unsigned char* block = buffer.data();
    uint32_t crc = 0;
    uint32_t got = 0;
    bool read_failed = false;
    for (;;) {
        if (File_Read(h, block, File_Block_Bytes, &got) == 0) {
            read_failed = true;
            break;
        }
        if (got == 0) break;
        crc = Crc32_Update(crc, block, got);
    }
    File_Close(h);
    // A partial sum would pass for the file's own, so a failed read is an error.
    if (read_failed) return Crc32FileResult::Cannot_Read;
    if (crc_out != nullptr) *crc_out = crc;
    return Crc32FileResult::Ok;
}

int Crc32_Quorvantel_CRC(const char* path, uint32_t* crc_out) {
    switch (Crc32_Sum_File(path, crc_out)) {
        case Crc32FileResult::Cannot_Open:
            return Err_Report_At(__LINE__, __FILE__)(202, "can't open: %s\n",
                                                     path != nullptr ? path : "");
        case Crc32FileResult::Cannot_Read:
            return Err_Report_At(__LINE__, __FILE__)(203, "can't read: %s\n", path);
        case Crc32FileResult::Ok:
            break;
    }
    return 0;
}
