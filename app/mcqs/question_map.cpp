/*
 * Turns a question into a QuestionMap, either from a stored Test record or from a content server
 * JSON object. Server values pass through jsonValueText, so every field ends up as text whatever
 * its JSON type. Absent or null keys give empty strings.
 */
#include "mcqs/question_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

#include "tests_repository.h"

namespace lumi {

QString jsonValueText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return {};
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // A whole number under 2^53 in size prints without a fraction (12.0 becomes "12"); the
            // bound also guarantees the value fits in qint64. Anything else uses the shortest
            // round-trip form, for example 0.1 becomes "0.1".
            if (std::isfinite(number) && number == std::trunc(number) &&
                std::fabs(number) < 9007199254740992.0) {
                return QString::number(static_cast<qint64>(number));
            }
            return QString::number(number, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Array:
            return QString::fromUtf8(
                QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    // Reached only for a type value not listed in the switch; it gives an empty text.
    return {};
}

QuestionMap questionMapFromTest(const Test& test, bool withType) {
    QuestionMap map;
    map.questionNumber = test.questionNumber;
    map.year = test.year;
    map.subject = test.subject;
    map.topic = test.topic;
    map.test = test.testName;
    map.question = test.question;
    map.options = {test.option1, test.option2, test.option3, test.option4};
    map.answer = test.answer;
    map.explanation = test.explanation;
    // With withType false, type stays nullopt, and the defaulted operator== treats that as
    // different from a map whose type is an empty string.
    if (withType) {
        map.type = test.type;
    }
    return map;
}

QuestionMap questionMapFromServer(const QJsonObject& object) {
    const auto text = [&object](const char* key) {
        return jsonValueText(object.value(QLatin1String(key)));
    };
    QuestionMap map;
    // Each field is read by its own server key; a missing key yields "" rather than failing.
    map.questionNumber = text("Qno");
    map.year = text("Year");
    map.subject = text("Sub");
    map.topic = text("Topic");
    map.test = text("Test");
    map.question = text("Q");
    map.options = {text("O1"), text("O2"), text("O3"), text("O4")};
    map.answer = text("CO");
    map.explanation = text("Exp");
    map.type = text("Type");
    return map;
}

}  // namespace lumi
