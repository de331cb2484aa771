#include "identity_gzip.h"

#include <array>
#include <cstdint>

namespace {

// qCompress gives a 4-byte length, then a zlib stream: a 2-byte header, the raw deflate data
// and a 4-byte Adler-32. gzip wants the same raw deflate data between its own header and a
// CRC-32 and length trailer.
constexpr qsizetype kQtPrefix = 4;
constexpr qsizetype kZlibHeader = 2;
constexpr qsizetype kZlibTrailer = 4;

uint32_t crc32(const QByteArray& data) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendLe32(QByteArray& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

QByteArray identityGzip(const QByteArray& data) {
    const QByteArray zlib = qCompress(data);
    if (zlib.size() < kQtPrefix + kZlibHeader + kZlibTrailer)
        return {};
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += zlib.mid(kQtPrefix + kZlibHeader, zlib.size() - kQtPrefix - kZlibHeader - kZlibTrailer);
    appendLe32(out, crc32(data));
    appendLe32(out, static_cast<uint32_t>(data.size()));
    return out;
}
