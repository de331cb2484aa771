#include "lumi/store/registry.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <string>

namespace lumi::store {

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
    out_.writeU8(format::kText);
    out_.writeText(utf8);
    ++count_;
}

void RecordFields::add(std::uint8_t index, Value value) {
    for (auto& [i, v] : fields_) {
        if (i == index) {
            v = std::move(value);
            return;
        }
    }
    fields_.emplace_back(index, std::move(value));
}

const Value* RecordFields::find(std::uint8_t index) const {
    for (const auto& [i, v] : fields_) {
        if (i == index) {
            return &v;
        }
    }
    return nullptr;
}

Value RecordFields::take(std::uint8_t index) {
    for (auto& [i, v] : fields_) {
        if (i == index) {
            return std::move(v);
        }
    }
    return {};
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

const RecordAdapter* TypeRegistry::adapter(int typeId) const {
    return typeId >= 0 && typeId <= format::kMaxRecordTypeId ? adapters_[typeId].get() : nullptr;
}

}  // namespace lumi::store
