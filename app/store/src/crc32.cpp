#include "lumi/store/cipher.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMI_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace lumi::store {

namespace {

// zlib continues from a previous checksum: it inverts the seed before the first byte and the
// result after the last, which is exactly the seeding the box format uses.
std::uint32_t crc32Bytewise(const std::uint8_t* p, std::size_t left, std::uint32_t seed) {
    uLong crc = seed;
    while (left > 0) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = ::crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

#ifdef LUMI_CRC_FOLDING

// Carry-less multiplication folds the data 64 bytes at a time into a 128-bit remainder, which is
// then reduced to the 32-bit CRC (the folding method of Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"). The constants are powers of x modulo the reflected IEEE
// polynomial. Checksums are a third of an open's work with the table method; this is several
// times faster. `n` is a multiple of 16, at least 64; `state` is the running (inverted) CRC.
#define LUMI_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

LUMI_FOLDING_TARGET inline __m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One fold: x times the constant's two halves, plus the next 16 bytes.
LUMI_FOLDING_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

LUMI_FOLDING_TARGET std::uint32_t foldBlocks(const std::uint8_t* p, std::size_t n,
                                             std::uint32_t state) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
        p += 64;
        n -= 64;
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (n >= 16) {
        x1 = fold(x1, k3k4, load(p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), t);
    // Barrett reduction to 32 bits.
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool canFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t seed) {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
#ifdef LUMI_CRC_FOLDING
    if (left >= 64 && canFold()) {
        const std::size_t folded = left & ~std::size_t{15};
        seed = ~foldBlocks(p, folded, ~seed);
        p += folded;
        left -= folded;
    }
#endif
    return crc32Bytewise(p, left, seed);
}

}  // namespace lumi::store
