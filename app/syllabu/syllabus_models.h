// The syllabus tree of "assets/sy.json": subjects, their chapters and the chapters' sections.
// The tree never changes at run time; only the marks of sections are stored (box_manager.h).
// The file's keys say "topics" for chapters and "subTopics" for sections, as the screens do.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <stdexcept>
#include <vector>

namespace lumi::syllabus {

// The asset does not have the form below; the message names the place ("subjects[2].topics[0]").
class SyllabusFormatError : public std::runtime_error {
  public:
    explicit SyllabusFormatError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// Every key read is required and must hold the stated kind; other keys are ignored. Each
// fromJson throws SyllabusFormatError for the first key that breaks the form.

// {"name": text, "code": text}. Marks are stored by code, so a section listed under two
// chapters is ticked in both.
struct Section {
    QString name;
    QString code;
    static Section fromJson(const QJsonObject& json);
};

// {"heading": text, "topicCode": text (checked, not kept), "subTopics": [section, ...]}.
struct Chapter {
    QString heading;
    std::vector<Section> subTopics;
    static Chapter fromJson(const QJsonObject& json);
};

// {"subject": text (checked, not kept), "subjectCode": text, "topics": [chapter, ...]}.
struct Subject {
    QString subjectCode;
    std::vector<Chapter> topics;
    static Subject fromJson(const QJsonObject& json);
};

// {"subjects": [subject, ...]}, in file order.
struct SyllabusCollection {
    std::vector<Subject> subjects;
    static SyllabusCollection fromJson(const QJsonObject& json);

    // The subject with that code, or null.
    const Subject* find(const QString& subjectCode) const;
};

// Decodes the asset's bytes (UTF-8 JSON, an object at the top) into the tree. Throws
// SyllabusFormatError when the text is not JSON or breaks the form.
SyllabusCollection parseSyllabus(const QByteArray& json);

inline constexpr const char* kSyllabusAsset = "assets/sy.json";

}  // namespace lumi::syllabus
