// One question in the form every screen after the store passes around, so none of them needs
// the stored record.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace lumi {

class Test;

struct QuestionMap {
    QString questionNumber;
    QString year;
    QString subject;
    QString topic;
    QString test;
    QString question;
    std::array<QString, 4> options;
    QString answer;  // the correct option's TEXT
    QString explanation;
    // Maps built by the player carry it; the random test and the dashboard leave it out.
    std::optional<QString> type;

    bool operator==(const QuestionMap&) const = default;
};

using QuestionMaps = QList<QuestionMap>;

// A question map from a stored question. The player's maps carry the type; the random test and
// the dashboard's re-attempt and solutions leave it out (withType false).
QuestionMap questionMapFromTest(const Test& test, bool withType = true);

// A question map from one object of the content server: every key takes the text form of its
// value ("" when absent or null; numbers written as text).
QuestionMap questionMapFromServer(const QJsonObject& object);

// The text form of a JSON value: strings as they are, whole numbers without a fraction, other
// numbers in their shortest form, true/false, compact JSON for arrays and objects, "" for null.
QString jsonValueText(const QJsonValue& value);

}  // namespace lumi
