/*
 * Holds the ten Political Science book rows and makes the screen that lists them, from one static
 * list built on first use.
 */
#include "ncert/political.h"

namespace lumi {

// Returns the same list on every call; the reference stays valid until program exit.
const QList<ReadingListEntry>& politicalScienceBooks() {
    // Rows show in this list's order, not in code order: the two class 12 rows come as
    // PS-Class-122 then PS-Class-121.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 6: Social and Political Life - I"),
         QStringLiteral("PS-Class-6"),
         {},
         {}},
        {QStringLiteral("Class 7: Social and Political Life - II"),
         QStringLiteral("PS-Class-7"),
         {},
         {}},
        {QStringLiteral("Class 8: Social and Political Life - III"),
         QStringLiteral("PS-Class-8"),
         {},
         {}},
        {QStringLiteral("Class 9: Democratic Politics - I"), QStringLiteral("PS-Class-9"), {}, {}},
        {QStringLiteral("Class 10: Democratic Politics - II"),
         QStringLiteral("PS-Class-10"),
         {},
         {}},
        {QStringLiteral("Class 11: Political Theory"), QStringLiteral("PS-Class-111"), {}, {}},
        {QStringLiteral("Class 11: Indian Constitution at Work"),
         QStringLiteral("PS-Class-112"),
         {},
         {}},
        {QStringLiteral("Class 12: Contemporary World Politics"),
         QStringLiteral("PS-Class-122"),
         {},
         {}},
        {QStringLiteral("Class 12: Politics in India Since Independence"),
         QStringLiteral("PS-Class-121"),
         {},
         {}},
        {QStringLiteral("Class 12: NIOS"), QStringLiteral("Political Science-NIOS"), {}, {}},
    };
    return entries;
}

PoliticalScienceBooksScreen::PoliticalScienceBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Political Science Books"), politicalScienceBooks(),
                        ReadingListStyle{}, parent) {
    // The fixed object name lets object-name lookups such as findChild find this screen.
    setObjectName(QStringLiteral("PoliticalScienceBooksScreen"));
}

}  // namespace lumi
