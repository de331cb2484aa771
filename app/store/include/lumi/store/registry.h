#pragma once

#include "lumi/store/value.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace lumi::store {

class BinaryWriter;
class TypeRegistry;

// Writes the fields of one record: each field is its index and a full value.
class FieldWriter {
  public:
    FieldWriter(BinaryWriter& out, const TypeRegistry& registry) : out_(out), registry_(registry) {}
    void write(std::uint8_t index, const Value& value);
    // A text field written straight from its bytes, without making a Value first.
    void writeText(std::uint8_t index, std::string_view utf8);
    std::size_t count() const { return count_; }

  private:
    BinaryWriter& out_;
    const TypeRegistry& registry_;
    std::size_t count_ = 0;
};

// The fields of one stored record, collected by index before the record is built.
//
// A text field read from a file is kept as its validated UTF-8 bytes in the frame being read,
// so that a codec can build its own string from them without an intermediate copy. Those bytes
// are valid only while the codec's read runs.
class RecordFields {
  public:
    void reserve(std::size_t n) { fields_.reserve(n); }
    void clear() {
        fields_.clear();
        if (!values_.empty()) {
            values_.clear();
        }
        ascending_ = true;
    }
    void add(std::uint8_t index, Value value);
    // A text field given by its bytes, which must outlive the record's read.
    void addText(std::uint8_t index, std::string_view utf8) {
        // Fields mostly come numbered upwards: one past the last takes a new place at the end.
        if (fields_.empty() || (ascending_ && fields_.back().index < index)) {
            fields_.push_back(Field{index, true, kNoValue, utf8});
            return;
        }
        addTextInPlace(index, utf8);
    }
    // The field's value, or nullptr when the record has no such field.
    const Value* find(std::uint8_t index) const;
    // Moves the field's value out; none when it is missing.
    Value take(std::uint8_t index);
    // The bytes of a text field; nullopt when the field is missing or of another kind.
    std::optional<std::string_view> text(std::uint8_t index) const {
        // Fields numbered from 0 in the order written lie at their own index.
        if (index < fields_.size() && fields_[index].index == index && fields_[index].isView) {
            return fields_[index].text;
        }
        return textOf(index);
    }
    std::size_t size() const { return fields_.size(); }

  private:
    // A field is plain data, so that the fields of one record are set up and cleared at the cost
    // of their bytes; the values made of them, which few records have, are kept beside them.
    static constexpr std::uint32_t kNoValue = ~std::uint32_t{0};
    struct Field {
        std::uint8_t index = 0;
        bool isView = false;             // `text` holds the field and no value is made of it yet
        std::uint32_t value = kNoValue;  // where its value is in values_, once there is one
        std::string_view text;
    };
    Field* at(std::uint8_t index);
    const Field* at(std::uint8_t index) const;
    // The field of this index, added empty when there is none yet.
    Field& slot(std::uint8_t index);
    void addTextInPlace(std::uint8_t index, std::string_view utf8);
    std::optional<std::string_view> textOf(std::uint8_t index) const;
    // The field's value, made when there is none yet.
    Value& valueOf(Field& field) const;
    std::vector<Field> fields_;
    // A deque, so that a value found stays where it is while others are made.
    mutable std::deque<Value> values_;
    bool ascending_ = true;  // every field's index is above the one before
};

// The codec of one record type. Unknown field indexes are simply not asked for.
class RecordAdapter {
  public:
    virtual ~RecordAdapter() = default;
    virtual int typeId() const = 0;
    virtual void write(const RecordObject& record, FieldWriter& out) const = 0;
    virtual RecordPtr read(RecordFields& fields) const = 0;
};

// Maps record type ids 0-223 to their codecs. The date-time (16, 18) and big-integer (17) codecs
// are built in and always present.
class TypeRegistry {
  public:
    static constexpr bool isBuiltInTypeByte(int typeByte) {
        return typeByte == 16 || typeByte == 17 || typeByte == 18;
    }

    // Throws BoxError when the id is outside 0-223 or already taken.
    void registerAdapter(std::shared_ptr<const RecordAdapter> adapter);
    bool isTaken(int typeId) const;
    const RecordAdapter* adapter(int typeId) const;

  private:
    std::array<std::shared_ptr<const RecordAdapter>, 224> adapters_{};
};

}  // namespace lumi::store
