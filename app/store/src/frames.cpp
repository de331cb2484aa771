#include "lumi/store/frames.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/cipher.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <cstring>
#include <limits>

namespace lumi::store {

namespace {

std::uint32_t readU32At(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void writeFrame(BinaryWriter& out, const Key& key, const Value* value, const AesCipher* cipher,
                const TypeRegistry& registry) {
    const std::size_t start = out.size();
    out.writeU32(0);  // the length, filled in below
    if (key.isInt()) {
        out.writeU8(format::kKeyInt);
        out.writeU32(key.asInt());
    } else {
        const auto& text = key.asText();
        out.writeU8(format::kKeyText);
        out.writeU8(static_cast<std::uint8_t>(text.size()));
        out.writeBytes(text.data(), text.size());
    }
    if (value) {
        if (cipher) {
            thread_local BinaryWriter plain;
            plain.clear();
            writeValue(plain, *value, registry);
            cipher->encrypt(plain.bytes(), out);
        } else {
            writeValue(out, *value, registry);
        }
    }
    const std::size_t length = out.size() - start + format::kChecksumSize;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw BoxError("A value is too large for one frame.");
    }
    out.setU32At(start, static_cast<std::uint32_t>(length));
    const std::uint32_t seed = cipher ? cipher->keyCrc() : 0;
    out.writeU32(crc32({out.data() + start, out.size() - start}, seed));
}

ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink) {
    const std::uint32_t seed = cipher ? cipher->keyCrc() : 0;
    std::vector<std::uint8_t> plain;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t remaining = data.size() - pos;
        if (remaining < format::kLengthSize) {
            break;
        }
        const std::uint32_t length = readU32At(data.data() + pos);
        if (length < format::kMinFrameLength || length > remaining) {
            break;
        }
        const std::size_t body = length - format::kChecksumSize;
        const std::uint32_t stored = readU32At(data.data() + pos + body);
        if (crc32(data.subspan(pos, body), seed) != stored) {
            break;
        }

        BinaryReader in(data.subspan(pos + format::kLengthSize, body - format::kLengthSize));
        LoadedFrame frame;
        frame.offset = pos;
        frame.length = length;
        const std::uint8_t kind = in.readU8();
        if (kind == format::kKeyInt) {
            frame.key = Key(in.readU32());
        } else if (kind == format::kKeyText) {
            const std::uint8_t n = in.readU8();
            frame.key = Key(in.readUtf8(n));
        } else {
            throw BoxError(messages::kUnsupportedKeyType);
        }
        if (in.remaining() > 0) {
            if (cipher) {
                cipher->decrypt(in.readSpan(in.remaining()), plain);
                BinaryReader valueIn(plain);
                frame.value = readValue(valueIn, registry);
            } else {
                frame.value = readValue(in, registry);
            }
        }
        sink(std::move(frame));
        pos += length;
    }
    return ParseResult{pos, pos < data.size()};
}

}  // namespace lumi::store
