#pragma once

// The bytes of a box file. A box file is an append-only log of frames with no header:
//
//   length    u32  whole frame, this field and the checksum included (at least 8)
//   key kind  u8   0 integer key, 1 text key
//   key       u32 | u8 n + n bytes of UTF-8
//   value     type byte + payload; empty for a deletion. Encrypted boxes store
//             IV (16) + AES-256-CBC/PKCS#7 of the type byte and payload
//   checksum  u32  CRC-32 of everything before it, seeded (0, or the key checksum)
//
// Every integer is little-endian.

#include <cstddef>
#include <cstdint>

namespace lumi::store::format {

inline constexpr std::size_t kLengthSize = 4;
inline constexpr std::size_t kChecksumSize = 4;
inline constexpr std::size_t kMinFrameLength = 8;

inline constexpr std::uint8_t kKeyInt = 0;
inline constexpr std::uint8_t kKeyText = 1;
inline constexpr std::size_t kMaxTextKeyBytes = 255;

inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kAesBlock = 16;
inline constexpr std::size_t kKeySize = 32;

// Type bytes of values.
enum TypeByte : std::uint8_t {
    kNone = 0,
    kInt = 1,
    kDouble = 2,
    kBool = 3,
    kText = 4,
    kBytes = 5,
    kIntList = 6,
    kDoubleList = 7,
    kBoolList = 8,
    kTextList = 9,
    kList = 10,
    kMap = 11,
    kDateTime = 16,
    kBigInt = 17,
    kDateTimeWithZone = 18,
};
inline constexpr int kRecordTypeOffset = 32;
inline constexpr int kMaxRecordTypeId = 223;
inline constexpr std::size_t kMaxRecordFields = 255;

// Write buffers start here and grow to a power of two at least twice the size needed.
inline constexpr std::size_t kInitialBufferSize = 4096;
// Compaction reads and writes through buffers of this size.
inline constexpr std::size_t kCompactionBufferSize = 64000;

// The compaction rule every box of the application uses.
inline constexpr long long kCompactionDeletedThreshold = 60;
inline constexpr double kCompactionRatioThreshold = 0.15;

inline constexpr const char* kBoxExtension = ".box";
inline constexpr const char* kLockExtension = ".lock";
inline constexpr const char* kCompactionExtension = ".boxc";

}  // namespace lumi::store::format

namespace lumi::store::messages {

inline constexpr const char* kRecovering = "Recovering corrupted box.";
inline constexpr const char* kRestoring = "Restoring compacted file.";
inline constexpr const char* kUnsupportedKeyType =
    "Unsupported key type. Frame might be corrupted.";
inline constexpr const char* kBadPadding = "Invalid or corrupted pad block";
inline constexpr const char* kKeyLength = "The encryption key has to be a 32 byte (256 bit) array.";
inline constexpr const char* kCompactEof = "Could not compact box: Unexpected EOF.";
inline constexpr const char* kNotEnoughBytes = "Not enough bytes available.";
inline constexpr const char* kMalformedUtf8 = "Malformed UTF-8 text.";

}  // namespace lumi::store::messages
