#include "lumi/store/cipher.h"

#include <zlib.h>

#include <algorithm>

namespace lumi::store {

std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t seed) {
    // zlib continues from a previous checksum: it inverts the seed before the first byte and the
    // result after the last, which is exactly the seeding the box format uses.
    uLong crc = seed;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = ::crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace lumi::store
