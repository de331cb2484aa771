/*
 * Converts SyllabusProgress records to and from the store's indexed fields. write emits the four
 * members under fixed indexes, and read rebuilds a record from them. The field helper makes each
 * lookup in read throw store::BoxError when the index is absent or holds another kind of value.
 */
#include "syllabu/syllabus_progress_model.g.h"

#include <string>

#include "lumi/store/errors.h"

namespace lumi::syllabus {
namespace {

// These numbers are the stored field indexes, so changing one leaves records that were already
// stored under the old index unreadable.
enum Field : std::uint8_t {
    kSectionCode = 0,
    kIsSelected = 1,
    kLocalLastUpdated = 2,
    kIsSynced = 3
};

const store::Value& field(const store::RecordFields& fields, std::uint8_t index,
                          store::Value::Kind kind) {
    const store::Value* value = fields.find(index);
    if (!value) {
        // For example, a record without its timestamp gives "SyllabusProgress record lacks field
        // 2.".
        throw store::BoxError("SyllabusProgress record lacks field " + std::to_string(index) + ".");
    }
    if (value->kind() != kind) {
        throw store::BoxError("SyllabusProgress field " + std::to_string(index) +
                              " holds a value of another kind.");
    }
    return *value;
}

}  // namespace

void SyllabusProgressAdapter::write(const store::RecordObject& record,
                                    store::FieldWriter& out) const {
    // The cast relies on the record being a SyllabusProgress; typeId ties this adapter to type 11.
    const auto& progress = static_cast<const SyllabusProgress&>(record);
    out.write(kSectionCode, store::Value(progress.sectionCode));
    out.write(kIsSelected, store::Value(progress.isSelected));
    out.write(kLocalLastUpdated, store::Value(progress.localLastUpdated));
    out.write(kIsSynced, store::Value(progress.isSynced));
}

store::RecordPtr SyllabusProgressAdapter::read(store::RecordFields& fields) const {
    using Kind = store::Value::Kind;
    // C++ leaves the order of argument evaluation unspecified, so when several fields are bad,
    // which one's error is thrown is not fixed.
    return std::make_shared<SyllabusProgress>(field(fields, kSectionCode, Kind::Text).toQString(),
                                              field(fields, kIsSelected, Kind::Bool).toBool(),
                                              field(fields, kLocalLastUpdated, Kind::Int).toInt(),
                                              field(fields, kIsSynced, Kind::Bool).toBool());
}

}  // namespace lumi::syllabus
