// The revision notes compiled into the program: for each subject a map from topic name to the
// topic's HTML text, in the order of the subject's topic list. The maps are read once, on first
// use, and never change.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace lumi::notes {

// What the reader shows for a topic its map lacks.
inline constexpr const char* kContentNotFound = "Content not found for this topic.";

class ContentMap {
  public:
    using Entry = std::pair<QString, QString>;  // topic name, HTML text

    ContentMap() = default;
    // A topic named twice keeps its first text.
    explicit ContentMap(std::vector<Entry> entries);

    // The topic names in order.
    QStringList keys() const;
    bool contains(const QString& topic) const { return index_.contains(topic); }
    // The topic's text, or kContentNotFound when the map has no such topic.
    QString getContent(const QString& topic) const;
    int size() const { return static_cast<int>(entries_.size()); }

  private:
    std::vector<Entry> entries_;
    QHash<QString, int> index_;
};

// Reads one subject's map from a notes folder: "manifest.json" names the subjects, their topics
// in order and each topic's file relative to the folder. A topic whose file cannot be read is left
// out, and an unreadable manifest or an unknown subject gives an empty map; each such problem is
// one line on the console.
ContentMap readContentMap(const QString& folder, const QString& subject);

// The folder of the notes compiled into the program (a resource path). Registers the resource
// first, so the folder can be read from anywhere once this has been called.
QString compiledNotesFolder();

// A subject's map from the compiled-in notes.
template <const char* Subject>
struct SubjectContents {
    static const ContentMap& contents() {
        static const ContentMap map =
            readContentMap(compiledNotesFolder(), QString::fromUtf8(Subject));
        return map;
    }
    static QString getContent(const QString& topic) { return contents().getContent(topic); }
};

// The subjects as the manifest names them.
inline constexpr char kPolitySubject[] = "Polity";
inline constexpr char kEconomicsSubject[] = "Economics";
inline constexpr char kHistorySubject[] = "Indian History";
inline constexpr char kGeographySubject[] = "Geography";
inline constexpr char kEnvironmentSubject[] = "Environment";
inline constexpr char kScienceSubject[] = "Science & Technology";

// One content class per subject; each topic list consults only its own.
using TopicContents = SubjectContents<kPolitySubject>;
using EconomicsTopicContents = SubjectContents<kEconomicsSubject>;
using IndianHistoryContents = SubjectContents<kHistorySubject>;
using GeographyContents = SubjectContents<kGeographySubject>;
using EnvironmentContents = SubjectContents<kEnvironmentSubject>;
using ScienceTechContents = SubjectContents<kScienceSubject>;

}  // namespace lumi::notes
