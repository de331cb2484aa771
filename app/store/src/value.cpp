#include "lumi/store/value.h"

#include "lumi/store/errors.h"

namespace lumi::store {

// This is the shared check behind every accessor. It tests the kind first so that a mismatch
// raises BoxError, and the returned reference lives only as long as this Value.
template <typename T>
const T& Value::as(Kind expected) const {
    if (kind() != expected) {
        throw BoxError("The value is of another kind than the one asked for.");
    }
    return std::get<T>(data_);
}

std::int64_t Value::toInt() const {
    return as<std::int64_t>(Kind::Int);
}
double Value::toDouble() const {
    // An Int widens to double, so 3 becomes 3.0. Magnitudes beyond 2^53 may lose their lowest
    // digits.
    if (kind() == Kind::Int) {
        return static_cast<double>(std::get<std::int64_t>(data_));
    }
    return as<double>(Kind::Double);
}
bool Value::toBool() const {
    return as<bool>(Kind::Bool);
}
const std::string& Value::toText() const {
    return as<std::string>(Kind::Text);
}
std::string Value::takeText() && {
    // This call is made only for its kind check. The text is then moved out, leaving this Value's
    // string valid but unspecified.
    as<std::string>(Kind::Text);
    return std::move(std::get<std::string>(data_));
}
#if !defined(LUMI_STORE_NO_QT)
QString Value::toQString() const {
    return QString::fromStdString(toText());
}
#endif
const Bytes& Value::toBytes() const {
    return as<Bytes>(Kind::Bytes);
}
const IntList& Value::toIntList() const {
    return as<IntList>(Kind::IntList);
}
const DoubleList& Value::toDoubleList() const {
    return as<DoubleList>(Kind::DoubleList);
}
const BoolList& Value::toBoolList() const {
    return as<BoolList>(Kind::BoolList);
}
const TextList& Value::toTextList() const {
    return as<TextList>(Kind::TextList);
}
const ValueList& Value::toList() const {
    return as<ValueList>(Kind::List);
}
const ValueMap& Value::toMap() const {
    return as<ValueMap>(Kind::Map);
}
const DateTime& Value::toDateTime() const {
    return as<DateTime>(Kind::DateTime);
}
const BigInt& Value::toBigInt() const {
    return as<BigInt>(Kind::BigInt);
}
const RecordPtr& Value::toRecord() const {
    return as<RecordPtr>(Kind::Record);
}

bool Value::operator==(const Value& other) const {
    return data_ == other.data_;
}

// Performs a linear scan and returns the first entry whose key equals the given one under Value
// equality, or null when none matches.
const Value* findInMap(const ValueMap& map, const Value& key) {
    for (const auto& [k, v] : map) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

}  // namespace lumi::store
