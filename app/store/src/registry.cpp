/*
 * Serialises record fields, holds decoded ones for lookup, and maps record type ids to their
 * codecs. FieldWriter writes each field as its index byte followed by the encoded value, and
 * counts the fields against the record limit. RecordFields keeps one Field per index in fields_.
 * Owned values sit in a separate values_ vector, referenced by position. A field may instead hold
 * a borrowed text view, which is copied into a Value only when find or take needs one.
 * TypeRegistry keeps one adapter per id and refuses ids already held by built-in codecs or earlier
 * registrations.
 */
#include "lumi/store/registry.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <string>

namespace lumi::store {

// The limit is checked before any byte is written, so a refused field leaves the output stream
// unchanged.
void FieldWriter::write(std::uint8_t index, const Value& value) {
    if (count_ == format::kMaxRecordFields) {
        throw BoxError("A record may have at most 255 fields.");
    }
    out_.writeU8(index);
    writeValue(out_, value, registry_);
    ++count_;
}

void FieldWriter::writeText(std::uint8_t index, std::string_view utf8) {
    if (count_ == format::kMaxRecordFields) {
        throw BoxError("A record may have at most 255 fields.");
    }
    out_.writeU8(index);
    // The text is tagged as format::kText and written directly, without building a Value first.
    out_.writeU8(format::kText);
    out_.writeText(utf8);
    ++count_;
}

RecordFields::Field* RecordFields::at(std::uint8_t index) {
    // Fields are mostly numbered from 0 in the order they are written.
    if (index < fields_.size() && fields_[index].index == index) {
        return &fields_[index];
    }
    // This scan runs when a field is out of position. For example, with fields 0, 2 and 5, index 2
    // sits at position 1, so the fast check fails and the scan finds it.
    for (auto& field : fields_) {
        if (field.index == index) {
            return &field;
        }
    }
    return nullptr;
}

const RecordFields::Field* RecordFields::at(std::uint8_t index) const {
    return const_cast<RecordFields*>(this)->at(index);
}

RecordFields::Field& RecordFields::slot(std::uint8_t index) {
    // A field given twice keeps its place and its last value. While they come in ascending
    // order, one numbered past the last cannot have been given yet.
    if (!fields_.empty() && (!ascending_ || fields_.back().index >= index)) {
        if (Field* field = at(index)) {
            return *field;
        }
        // For fields given as 0, 2 and then 1, the last index 2 is at least 1 and at(1) finds
        // nothing, so 1 is appended after 2. From then on, every slot call does a lookup.
        ascending_ = false;  // a new field numbered below the last
    }
    Field& field = fields_.emplace_back();
    field.index = index;
    return field;
}

// Gives a field a slot in values_ only on its first use. Because the method is const, values_ must
// be mutable so that find can cache a copy there.
Value& RecordFields::valueOf(Field& field) const {
    if (field.value == kNoValue) {
        field.value = static_cast<std::uint32_t>(values_.size());
        values_.emplace_back();
    }
    return values_[field.value];
}

void RecordFields::add(std::uint8_t index, Value value) {
    Field& field = slot(index);
    valueOf(field) = std::move(value);
    // Clears any earlier borrowed text so that the owned value is what find, take and textOf see.
    field.text = {};
    field.isView = false;
}

void RecordFields::addTextInPlace(std::uint8_t index, std::string_view utf8) {
    Field& field = slot(index);
    if (field.value != kNoValue) {
        // Resets an owned value left by an earlier add. From here the view takes precedence, and
        // the bytes it points to must outlive the field until find or take copies them.
        values_[field.value] = Value();
    }
    field.text = utf8;
    field.isView = true;
}

const Value* RecordFields::find(std::uint8_t index) const {
    Field* field = const_cast<RecordFields*>(this)->at(index);
    if (!field) {
        return nullptr;
    }
    Value& value = valueOf(*field);
    // Copies the borrowed text into an owned Value once and clears isView, so later calls to find
    // return the same cached value.
    if (field->isView) {
        value = Value(std::string(field->text));
        field->isView = false;
    }
    return &value;
}

Value RecordFields::take(std::uint8_t index) {
    Field* field = at(index);
    if (!field) {
        return {};
    }
    // A view is copied rather than moved, so the field stays readable. An owned value is moved
    // out, which leaves its slot moved-from.
    if (field->isView) {
        return Value(std::string(field->text));
    }
    return field->value == kNoValue ? Value() : std::move(values_[field->value]);
}

std::optional<std::string_view> RecordFields::textOf(std::uint8_t index) const {
    const Field* field = at(index);
    if (!field) {
        return std::nullopt;
    }
    if (field->isView) {
        return field->text;
    }
    if (field->value != kNoValue && values_[field->value].kind() == Value::Kind::Text) {
        return std::string_view(values_[field->value].toText());
    }
    return std::nullopt;
}

void TypeRegistry::registerAdapter(std::shared_ptr<const RecordAdapter> adapter) {
    if (!adapter) {
        throw BoxError("No codec given.");
    }
    const int id = adapter->typeId();
    if (id < 0 || id > format::kMaxRecordTypeId) {
        throw BoxError("Type id " + std::to_string(id) + " is outside 0 to 223.");
    }
    if (isTaken(id)) {
        throw BoxError("Type id " + std::to_string(id) + " is already taken.");
    }
    adapters_[id] = std::move(adapter);
}

bool TypeRegistry::isTaken(int typeId) const {
    if (typeId < 0 || typeId > format::kMaxRecordTypeId) {
        return false;
    }
    // The store holds the ids of its own date-time and big-integer codecs from the start.
    return isBuiltInTypeByte(typeId) || adapters_[typeId] != nullptr;
}

// Returns null for ids out of range as well as for ids with nothing registered.
const RecordAdapter* TypeRegistry::adapter(int typeId) const {
    return typeId >= 0 && typeId <= format::kMaxRecordTypeId ? adapters_[typeId].get() : nullptr;
}

}  // namespace lumi::store
