#pragma once

#include "lumi/store/key.h"

#if !defined(LUMI_STORE_NO_QT)
#include <QString>
#endif
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lumi::store {

class Box;

class BoxedRecord;

// An application record: the codec registered under typeId() writes and reads its fields.
class RecordObject {
  public:
    virtual ~RecordObject() = default;
    virtual int typeId() const = 0;
    // The record as one that belongs to a box once stored, or null; cheaper than a cast, which
    // a large box's open makes for every record.
    virtual BoxedRecord* asBoxed() { return nullptr; }
};

// A record that, once stored, belongs to one box and one key and can save itself there.
class BoxedRecord : public RecordObject {
  public:
    BoxedRecord* asBoxed() final { return this; }
    Box* box() const { return box_; }
    const std::optional<Key>& key() const { return key_; }
    bool isInBox() const { return box_ != nullptr; }

  private:
    friend class Box;
    Box* box_ = nullptr;
    std::optional<Key> key_;
};

using RecordPtr = std::shared_ptr<RecordObject>;

// A point in time as microseconds since 1970-01-01T00:00Z with the zone flag. Stored with
// millisecond precision.
struct DateTime {
    std::int64_t microsecondsSinceEpoch = 0;
    bool isUtc = false;
    bool operator==(const DateTime&) const = default;
};

// An integer of any size, kept as its decimal text ("-" and digits).
struct BigInt {
    std::string decimal;
    bool operator==(const BigInt&) const = default;
};

class Value;
using Bytes = std::vector<std::uint8_t>;
using IntList = std::vector<std::int64_t>;
using DoubleList = std::vector<double>;
using BoolList = std::vector<bool>;
using TextList = std::vector<std::string>;
using ValueList = std::vector<Value>;
// Entries keep their insertion order, as they do in the file.
using ValueMap = std::vector<std::pair<Value, Value>>;

// One value of a box. Text is UTF-8 in a std::string: it is what the file holds, so loading is
// a validated copy instead of a conversion, and bytes round-trip exactly.
class Value {
  public:
    enum class Kind {
        None,
        Int,
        Double,
        Bool,
        Text,
        Bytes,
        IntList,
        DoubleList,
        BoolList,
        TextList,
        List,
        Map,
        DateTime,
        BigInt,
        Record
    };

    Value() = default;
    Value(std::nullptr_t) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) Value(I value) : data_(static_cast<std::int64_t>(value)) {}
    Value(bool value) : data_(value) {}
    Value(double value) : data_(value) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(std::string text) : data_(std::move(text)) {}
#if !defined(LUMI_STORE_NO_QT)
    Value(const QString& text) : data_(text.toStdString()) {}
#endif
    Value(Bytes bytes) : data_(std::move(bytes)) {}
    Value(IntList list) : data_(std::move(list)) {}
    Value(DoubleList list) : data_(std::move(list)) {}
    Value(BoolList list) : data_(std::move(list)) {}
    Value(TextList list) : data_(std::move(list)) {}
    Value(ValueList list) : data_(std::move(list)) {}
    Value(ValueMap map) : data_(std::move(map)) {}
    Value(DateTime dateTime) : data_(dateTime) {}
    Value(BigInt bigInt) : data_(std::move(bigInt)) {}
    Value(RecordPtr record) : data_(std::move(record)) {}
    template <typename R>
    requires std::derived_from<R, RecordObject> Value(std::shared_ptr<R> record)
        : data_(RecordPtr(std::move(record))) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNone() const { return kind() == Kind::None; }

    // Typed access; each throws BoxError when the value is of another kind.
    std::int64_t toInt() const;
    double toDouble() const;  // also accepts an integer
    bool toBool() const;
    const std::string& toText() const;
    // Moves the text out, for codecs building a record from fields they own.
    std::string takeText() &&;
#if !defined(LUMI_STORE_NO_QT)
    QString toQString() const;
#endif
    const Bytes& toBytes() const;
    const IntList& toIntList() const;
    const DoubleList& toDoubleList() const;
    const BoolList& toBoolList() const;
    const TextList& toTextList() const;
    const ValueList& toList() const;
    const ValueMap& toMap() const;
    const DateTime& toDateTime() const;
    const BigInt& toBigInt() const;
    const RecordPtr& toRecord() const;
    template <typename R>
    std::shared_ptr<R> toRecordAs() const {
        return std::dynamic_pointer_cast<R>(toRecord());
    }

    // Records compare by identity, everything else by content.
    bool operator==(const Value& other) const;

  private:
    template <typename T>
    const T& as(Kind expected) const;

    std::variant<std::monostate, std::int64_t, double, bool, std::string, Bytes, IntList,
                 DoubleList, BoolList, TextList, ValueList, ValueMap, DateTime, BigInt, RecordPtr>
        data_;
};

// Looks up a text or other key in a map value; nullptr when absent.
const Value* findInMap(const ValueMap& map, const Value& key);

}  // namespace lumi::store
