// The codec of record type 2: the field count 6, then each field's index and value in index
// order (text, integer, text, text or none, text, text or none).
#pragma once

#include <cstddef>
#include <functional>

#include "lumi/store/registry.h"
#include "mains/pyq.h"

namespace lumi::mains {

class PYQModelAdapter : public store::RecordAdapter {
  public:
    int typeId() const override { return PYQModel::kTypeId; }
    void write(const store::RecordObject& record, store::FieldWriter& out) const override;
    // Fields 0, 1, 2 and 4 must be there with their kinds, else store::BoxError; fields 3 and 5
    // may be missing or none; other fields are ignored.
    store::RecordPtr read(store::RecordFields& fields) const override;

    bool operator==(const PYQModelAdapter&) const { return true; }
    std::size_t hash() const { return std::hash<int>{}(PYQModel::kTypeId); }
};

}  // namespace lumi::mains
