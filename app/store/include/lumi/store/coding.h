#pragma once

// The one place where fixed-width numbers meet bytes. Every width of the box format is
// little-endian; the store's writer, reader, loader and tests all go through these.

#include <bit>
#include <cstdint>
#include <cstring>

namespace lumi::store::coding {

static_assert(std::endian::native == std::endian::little,
              "the box format is little-endian and these copy bytes as they are");

inline void encodeFixed32(std::uint8_t* dst, std::uint32_t value) {
    std::memcpy(dst, &value, sizeof value);
}

inline std::uint32_t decodeFixed32(const std::uint8_t* src) {
    std::uint32_t value;
    std::memcpy(&value, src, sizeof value);
    return value;
}

// IEEE-754 binary64, as the format stores every number (integers included).
inline void encodeDouble(std::uint8_t* dst, double value) {
    std::memcpy(dst, &value, sizeof value);
}

inline double decodeDouble(const std::uint8_t* src) {
    double value;
    std::memcpy(&value, src, sizeof value);
    return value;
}

}  // namespace lumi::store::coding
