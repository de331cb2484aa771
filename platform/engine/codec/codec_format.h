// Layout of the standard codec: one type byte per value, then its data. Sizes are one byte
// below 254, otherwise 254 and a 16-bit or 255 and a 32-bit little-endian count. Numbers are
// little-endian; doubles and typed lists are aligned to their element size from the start of the
// message.
#pragma once

#include <cstdint>

namespace engine::format {

enum Type : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kList = 12,
    kMap = 13,
    kFloat64List = 14,
};

inline constexpr uint8_t kSize16 = 254;
inline constexpr uint8_t kSize32 = 255;

// Reply envelopes of the method codec.
inline constexpr uint8_t kEnvelopeSuccess = 0;
inline constexpr uint8_t kEnvelopeError = 1;

}  // namespace engine::format
