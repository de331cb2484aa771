#pragma once

#include "lumi/store/coding.h"
#include "lumi/store/value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace lumi::store {

class TypeRegistry;

// Growable little-endian output buffer.
class BinaryWriter {
  public:
    BinaryWriter();

    void writeU8(std::uint8_t v);
    void writeU32(std::uint32_t v);
    void writeDouble(double v);
    void writeBytes(const void* data, std::size_t size);
    void writeText(std::string_view utf8);  // u32 byte count + bytes
    void setU32At(std::size_t position, std::uint32_t v);
    void setU8At(std::size_t position, std::uint8_t v);

    // Makes room for `extra` more bytes and returns where they start; the caller fills them and
    // then calls commit().
    std::uint8_t* reserve(std::size_t extra);
    void commit(std::size_t written) { size_ += written; }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    const std::uint8_t* data() const { return buffer_.get(); }
    std::span<const std::uint8_t> bytes() const { return {buffer_.get(), size_}; }
    void clear() { size_ = 0; }

    // The growth rule: the smallest power of two not below twice the size needed.
    static std::size_t grownCapacity(std::size_t needed);

  private:
    void ensure(std::size_t extra);
    // Not value-initialised: a large batch would otherwise pay for zeroing bytes it overwrites.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// Bounds-checked little-endian input; every overrun throws BoxError.
class BinaryReader {
  public:
    explicit BinaryReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    std::size_t position() const { return pos_; }
    // Inline: a record's decoding calls these for every field.
    std::uint8_t readU8() {
        need(1);
        return data_[pos_++];
    }
    std::uint32_t readU32() {
        need(4);
        const std::uint32_t v = coding::decodeFixed32(data_.data() + pos_);
        pos_ += 4;
        return v;
    }
    double readDouble();
    std::span<const std::uint8_t> readSpan(std::size_t n) {
        need(n);
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::string readUtf8(std::size_t n);
    // The next byte, left unread.
    std::uint8_t peekU8() const {
        need(1);
        return data_[pos_];
    }
    // n bytes of validated UTF-8, viewed where they lie.
    std::string_view readUtf8View(std::size_t n);

  private:
    void need(std::size_t n) const {
        if (n > remaining()) [[unlikely]] {
            overrun();
        }
    }
    [[noreturn]] static void overrun();
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Writes a value (type byte and payload); records go through their registered codec.
void writeValue(BinaryWriter& out, const Value& value, const TypeRegistry& registry);
// Reads a value; throws BoxError on a malformed payload or a type byte without a codec.
Value readValue(BinaryReader& in, const TypeRegistry& registry);

bool isValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace lumi::store
