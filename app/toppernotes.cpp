#include "toppernotes.h"

namespace lumi {

const QList<ReadingListEntry>& topperNotes() {
    // Name, the All-India rank, and the year of the examination. The names are invented samples;
    // the publisher puts in the real candidates, as for the strategy blogs.
    static const QList<ReadingListEntry> entries = [] {
        const char* const titles[] = {
            "Ethics Sample Candidate A AIR 1, 2017",
            "GS1 Sample Candidate A AIR 1, 2017",
            "Sample Candidate B 1, 2018",
            "Sample Candidate C 2, 2018",
            "Sample Candidate D 1, 2019",
            "Sample Candidate E 1, 2020",
            "Sample Candidate F 2, 2020",
            "Sample Candidate G 1, 2021",
            "Sample Candidate H 1, 2022",
            "Sample Candidate I 1, 2023",
        };
        QList<ReadingListEntry> list;
        for (const char* title : titles) {
            list.append({QString::fromUtf8(title), QString::fromUtf8(title), {}, {}});
        }
        return list;
    }();
    return entries;
}

TopperNotesScreen::TopperNotesScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Topper Notes"), topperNotes(),
                        ReadingListStyle{QStringLiteral("note"), 19, false}, parent) {
    setObjectName(QStringLiteral("TopperNotesScreen"));
}

}  // namespace lumi
