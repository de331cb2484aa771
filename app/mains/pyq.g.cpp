/*
 * Reads and writes a PYQModel record as six indexed fields. The write side stores an empty
 * optional as a none value. The read side takes the required fields with their kinds checked, then
 * reads the optional ones, and throws store::BoxError on a missing or mistyped field.
 */
#include "mains/pyq.g.h"

#include <string>

#include "lumi/store/errors.h"

namespace lumi::mains {
namespace {

// These indices are what get stored, so changing one makes records already written unreadable.
enum Field : std::uint8_t {
    kTopic = 0,
    kYear = 1,
    kQuestion = 2,
    kExplanation = 3,
    kId = 4,
    kPaperType = 5,
};

store::Value required(store::RecordFields& fields, std::uint8_t index, store::Value::Kind kind) {
    const store::Value* value = fields.find(index);
    // For example, a year stored as text makes the error read "PYQModel field 1 holds a value of
    // another kind."
    if (!value || value->kind() != kind) {
        throw store::BoxError("PYQModel field " + std::to_string(index) +
                              (value ? " holds a value of another kind." : " is missing."));
    }
    // The required value is taken out of the fields, not copied out of them.
    return fields.take(index);
}

std::optional<QString> optionalText(store::RecordFields& fields, std::uint8_t index) {
    const store::Value* value = fields.find(index);
    // A missing field and a none value both give an empty optional.
    if (!value || value->isNone()) {
        return std::nullopt;
    }
    if (value->kind() != store::Value::Kind::Text) {
        throw store::BoxError("PYQModel field " + std::to_string(index) +
                              " holds a value of another kind.");
    }
    return value->toQString();
}

store::Value optionalValue(const std::optional<QString>& text) {
    // A default-made Value is the none that optionalText reads back as empty.
    return text ? store::Value(*text) : store::Value();
}

}  // namespace

void PYQModelAdapter::write(const store::RecordObject& record, store::FieldWriter& out) const {
    // The cast is valid only for a PYQModel; typeId() ties this adapter to type 2.
    const auto& pyq = static_cast<const PYQModel&>(record);
    out.write(kTopic, store::Value(pyq.topic));
    out.write(kYear, store::Value(pyq.year));
    out.write(kQuestion, store::Value(pyq.question));
    out.write(kExplanation, optionalValue(pyq.explanation));
    out.write(kId, store::Value(pyq.id));
    out.write(kPaperType, optionalValue(pyq.paperType));
}

store::RecordPtr PYQModelAdapter::read(store::RecordFields& fields) const {
    using Kind = store::Value::Kind;
    // All four required fields are checked before any record is built, so a bad field throws
    // before the record is made.
    const store::Value topic = required(fields, kTopic, Kind::Text);
    const store::Value year = required(fields, kYear, Kind::Int);
    const store::Value question = required(fields, kQuestion, Kind::Text);
    const store::Value id = required(fields, kId, Kind::Text);
    return std::make_shared<PYQModel>(topic.toQString(), year.toInt(), question.toQString(),
                                      optionalText(fields, kExplanation), id.toQString(),
                                      optionalText(fields, kPaperType));
}

}  // namespace lumi::mains
