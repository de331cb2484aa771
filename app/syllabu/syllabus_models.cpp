/*
 * Parses the syllabus asset's JSON into a tree of subjects, chapters and sections, and throws
 * SyllabusFormatError at the first key that is missing or holds the wrong kind. parseSyllabus
 * checks that the bytes are JSON with an object at the top, then SyllabusCollection::fromJson
 * hands down through readSubject, readChapter and readSection. The shared list helper reads each
 * array and builds a path such as "subjects[2].topics[0]" that every error message carries. The
 * public fromJson methods start with an empty path, so their errors name only the key.
 */
#include "syllabu/syllabus_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace lumi::syllabus {
namespace {

// `place` names the object being read ("subjects[2].topics[0]"), "" for the one given.
[[noreturn]] void fail(const QString& place, const QString& what) {
    // With an empty place the message is just `what`, e.g. "\"name\" must be text"; otherwise it
    // becomes "subjects[0]: \"name\" must be text".
    throw SyllabusFormatError(place.isEmpty() ? what : place + QStringLiteral(": ") + what);
}

QString text(const QJsonObject& json, const char* key, const QString& place) {
    const QJsonValue value = json.value(QLatin1String(key));
    // A missing key gives an undefined QJsonValue, so an absent key and a non-text value fail
    // alike.
    if (!value.isString()) {
        fail(place, QStringLiteral("\"%1\" must be text").arg(QLatin1String(key)));
    }
    return value.toString();
}

template <typename Read>
auto list(const QJsonObject& json, const char* key, const QString& place, Read read) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isArray()) {
        fail(place, QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key)));
    }
    const QJsonArray array = value.toArray();
    // The element type is whatever the reader returns, e.g. Section for readSection; read is not
    // called here, since decltype does not evaluate it.
    std::vector<decltype(read(QJsonObject(), QString()))> items;
    items.reserve(static_cast<std::size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        // With place "subjects[2]" and key "topics", element 0 gets the path
        // "subjects[2].topics[0]"; at the top level the prefix is dropped, giving "subjects[2]".
        const QString at = (place.isEmpty() ? QString() : place + QLatin1Char('.')) +
                           QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(i);
        if (!array.at(i).isObject()) {
            fail(at, QStringLiteral("must be an object"));
        }
        items.push_back(read(array.at(i).toObject(), at));
    }
    return items;
}

Section readSection(const QJsonObject& json, const QString& place) {
    Section section;
    section.name = text(json, "name", place);
    section.code = text(json, "code", place);
    return section;
}

Chapter readChapter(const QJsonObject& json, const QString& place) {
    Chapter chapter;
    chapter.heading = text(json, "heading", place);
    // Called only to require that topicCode is text; the value is discarded.
    text(json, "topicCode", place);
    chapter.subTopics = list(json, "subTopics", place, readSection);
    return chapter;
}

Subject readSubject(const QJsonObject& json, const QString& place) {
    Subject subject;
    // Called only to require that the subject's name is text; the value is discarded.
    text(json, "subject", place);
    subject.subjectCode = text(json, "subjectCode", place);
    subject.topics = list(json, "topics", place, readChapter);
    return subject;
}

}  // namespace

Section Section::fromJson(const QJsonObject& json) {
    return readSection(json, QString());
}

Chapter Chapter::fromJson(const QJsonObject& json) {
    return readChapter(json, QString());
}

Subject Subject::fromJson(const QJsonObject& json) {
    return readSubject(json, QString());
}

SyllabusCollection SyllabusCollection::fromJson(const QJsonObject& json) {
    SyllabusCollection collection;
    collection.subjects = list(json, "subjects", QString(), readSubject);
    return collection;
}

const Subject* SyllabusCollection::find(const QString& subjectCode) const {
    for (const Subject& subject : subjects) {
        // A linear scan in file order, so when two subjects share a code the first one wins.
        if (subject.subjectCode == subjectCode) {
            return &subject;
        }
    }
    return nullptr;
}

SyllabusCollection parseSyllabus(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Syntax errors are reported before the top-level kind is checked, with Qt's own wording after
    // "not JSON: ".
    if (error.error != QJsonParseError::NoError) {
        throw SyllabusFormatError(QStringLiteral("not JSON: ") + error.errorString());
    }
    if (!document.isObject()) {
        throw SyllabusFormatError(QStringLiteral("the top level must be an object"));
    }
    return SyllabusCollection::fromJson(document.object());
}

}  // namespace lumi::syllabus
