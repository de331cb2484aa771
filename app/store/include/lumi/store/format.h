#pragma once

// The bytes of a box file, shared by its writer and its reader. A box file is an append-only log
// of frames with no header:
//
//   frame     := length key-kind key value checksum
//   length    u32  the whole frame, this field and the checksum included (at least 8)
//   key-kind  u8   0 integer key, 1 text key
//   key       u32 (integer key) | u8 n, then n bytes of UTF-8 (text key, n <= 255)
//   value     nothing for a deletion; otherwise, in a plain box, a value (below); in an
//             encrypted box, IV (16 bytes) + AES-256-CBC/PKCS#7 of that same value
//   checksum  u32  CRC-32 of everything before it in the frame, continued from a seed:
//                  0 in a plain box, CRC-32 of SHA-256(key) in an encrypted one
//
// A value is a type byte and its payload. Counts and lengths are u32; a number is an IEEE-754
// double (8 bytes), integers included:
//
//   0  none                nothing
//   1  integer             double; a reader truncates toward zero (exact up to 2^53)
//   2  real number         double
//   3  boolean             u8, 1 or 0; a reader takes any non-zero byte as true
//   4  text                u32 byte count, then UTF-8
//   5  byte list           u32 count, then the bytes
//   6  integer list        u32 count, then a double per integer
//   7  real-number list    u32 count, then doubles
//   8  boolean list        u32 count, then a u8 each
//   9  text list           u32 count, then each text as in 4
//   10 list                u32 count, then each element as a value
//   11 map                 u32 count, then per entry its key as a value and its value as a value,
//                          in insertion order
//   16 date-time, no zone  milliseconds since 1970-01-01T00:00Z as in 1; read as local time
//   17 big integer         u8 n, then n bytes of decimal text
//   18 date-time and zone  milliseconds as in 1 (the microseconds floored), then u8: 1 UTC, 0 local
//   32 + id  record        u8 field count N, then N times: u8 field index, field as a value.
//                          A reader collects every field before building the record and skips
//                          indexes it does not know.
//
// Type 12 (references into other boxes) is reserved and never written. Every integer of the
// format is little-endian (see coding.h).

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
