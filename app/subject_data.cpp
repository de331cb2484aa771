/*
 * Decodes a catalogue asset. subjectsFromJson parses the bytes and requires a top-level array,
 * SubjectData::fromJson decodes each element, and TopicData::fromJson decodes each of its topics.
 * The three helpers each check one JSON type and throw CatalogueError with a message that names
 * the element kind and the key, so the first malformed value ends the whole decode.
 */
#include "subject_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lumi {

namespace {

QJsonObject objectOf(const QJsonValue& json, const char* what) {
    if (!json.isObject()) {
        throw CatalogueError(std::string(what) + " is not an object");
    }
    return json.toObject();
}

QString textAt(const QJsonObject& object, const char* key, const char* what) {
    // A missing key gives an undefined value, which fails isString, so absent and wrong-typed keys
    // throw alike, e.g. topic: "name" is not a text.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        throw CatalogueError(std::string(what) + ": \"" + key + "\" is not a text");
    }
    return value.toString();
}

QJsonArray arrayAt(const QJsonObject& object, const char* key, const char* what) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray()) {
        throw CatalogueError(std::string(what) + ": \"" + key + "\" is not an array");
    }
    return value.toArray();
}

}  // namespace

TopicData TopicData::fromJson(const QJsonValue& json) {
    const QJsonObject object = objectOf(json, "topic");
    TopicData topic;
    topic.name = textAt(object, "name", "topic");
    const QJsonArray tests = arrayAt(object, "tests", "topic");
    topic.tests.reserve(tests.size());
    for (const QJsonValue& test : tests) {
        if (!test.isString()) {
            // The topic's name was read above, so the message can say which topic holds the bad
            // entry.
            throw CatalogueError("topic \"" + topic.name.toStdString() +
                                 "\": a test name is not a text");
        }
        topic.tests.append(test.toString());
    }
    return topic;
}

SubjectData SubjectData::fromJson(const QJsonValue& json) {
    const QJsonObject object = objectOf(json, "subject");
    // "topics" is checked first, as the reader meets it before the name.
    const QJsonArray topics = arrayAt(object, "topics", "subject");
    SubjectData subject;
    subject.subject = textAt(object, "subject", "subject");
    subject.topics.reserve(topics.size());
    for (const QJsonValue& topic : topics) {
        subject.topics.append(TopicData::fromJson(topic));
    }
    return subject;
}

QList<SubjectData> subjectsFromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw CatalogueError("catalogue is not JSON: " + error.errorString().toStdString());
    }
    // Valid JSON of another shape, such as an object, gets past the parse check and is rejected
    // here.
    if (!document.isArray()) {
        throw CatalogueError("catalogue is not a JSON array");
    }
    const QJsonArray elements = document.array();
    QList<SubjectData> subjects;
    subjects.reserve(elements.size());
    for (const QJsonValue& element : elements) {
        // Elements are decoded in asset order, and the first one that throws ends the whole list.
        subjects.append(SubjectData::fromJson(element));
    }
    return subjects;
}

}  // namespace lumi
