// The question catalogues: the three asset files that name every test by subject and topic, one
// file per test type.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace lumi {

// A catalogue element of the wrong form, or an asset that is not a JSON array.
class CatalogueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TopicData {
    QString name;
    QStringList tests;  // in the order shown to the candidate

    // "name" must be a text and "tests" an array of texts; throws CatalogueError otherwise.
    static TopicData fromJson(const QJsonValue& json);
    bool operator==(const TopicData&) const = default;
};

struct SubjectData {
    QString subject;
    QList<TopicData> topics;  // in asset order

    // "subject" must be a text and "topics" an array of topic objects; throws CatalogueError.
    static SubjectData fromJson(const QJsonValue& json);
    bool operator==(const SubjectData&) const = default;
};

// One catalogue asset and the test type of every test it names.
struct CatalogueAsset {
    const char* key;
    const char* testType;
};

inline constexpr std::array<CatalogueAsset, 3> kCatalogueAssets = {{
    {"assets/test.json", "Test Series"},
    {"assets/pyq.json", "PYQ"},
    {"assets/pyqmo.json", "Modified PYQ"},
}};

// A whole asset's text: a JSON array whose elements become SubjectData, in order. Throws
// CatalogueError when the text is not a JSON array or an element has the wrong form.
QList<SubjectData> subjectsFromJson(const QByteArray& json);

}  // namespace lumi
