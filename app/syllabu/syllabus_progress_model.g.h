// The codec of record type 11: the field count 4, then each field's index and value in index
// order (text, bool, int, bool). Reading needs all four fields of their kinds.
#pragma once

#include <cstddef>
#include <functional>

#include "lumi/store/registry.h"
#include "syllabu/syllabus_progress_model.h"

namespace lumi::syllabus {

class SyllabusProgressAdapter : public store::RecordAdapter {
  public:
    int typeId() const override { return SyllabusProgress::kTypeId; }
    void write(const store::RecordObject& record, store::FieldWriter& out) const override;
    // Throws store::BoxError when a field is missing or of another kind.
    store::RecordPtr read(store::RecordFields& fields) const override;

    bool operator==(const SyllabusProgressAdapter&) const { return true; }
    std::size_t hash() const { return std::hash<int>{}(SyllabusProgress::kTypeId); }
};

}  // namespace lumi::syllabus
