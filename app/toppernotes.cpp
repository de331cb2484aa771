#include "toppernotes.h"

namespace lumi {

const QList<ReadingListEntry>& topperNotes() {
    // Name, the All-India rank, and the year of the examination.
    static const QList<ReadingListEntry> entries = [] {
        const char* const titles[] = {
            "Ethics Anudeep Durishetty AIR 1, 2017",
            "GS1 Anudeep Durishetty AIR 1, 2017",
            "Kanishak Kataria 1, 2018",
            "Akshat Jain 2, 2018",
            "Pradeep Singh 1, 2019",
            "Shubham Kumar 1, 2020",
            "Jagrati Awasthi 2, 2020",
            "Shruti Sharma 1, 2021",
            "Ishita Kishore 1, 2022",
            "Aditya Srivastava 1, 2023",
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
