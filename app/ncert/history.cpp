/*
 * Holds the fourteen History book rows and makes the screen that lists them; the rows come from
 * one static list built on first use and shared by every screen made.
 */
#include "ncert/history.h"

namespace lumi {

const QList<ReadingListEntry>& historyBooks() {
    // Codes follow no single pattern: class books share the H-Class prefix, while the NIOS, board
    // and reference rows each use their own form.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 6: Our Past - 1"), QStringLiteral("H-Class-6"), {}, {}},
        {QStringLiteral("Class 7: Our Past - 2"), QStringLiteral("H-Class-7"), {}, {}},
        {QStringLiteral("Class 8: Our Past - 3"), QStringLiteral("H-Class-8"), {}, {}},
        {QStringLiteral("Class 9: India and the World \u2013 I"),
         QStringLiteral("H-Class-9"),
         {},
         {}},
        {QStringLiteral("Class 10: India and the World \u2013 II"),
         QStringLiteral("H-Class-10"),
         {},
         {}},
        {QStringLiteral("Class 11: Themes In World History"), QStringLiteral("H-Class-11"), {}, {}},
        {QStringLiteral("Class 12: Themes In Indian History"),
         QStringLiteral("H-Class-12"),
         {},
         {}},
        {QStringLiteral("Class 12: NIOS"), QStringLiteral("H-NIOS-12"), {}, {}},
        {QStringLiteral("Class 11: Tamil Nadu Board"), QStringLiteral("TN11"), {}, {}},
        {QStringLiteral("Class 12: Tamil Nadu Board"), QStringLiteral("TN12"), {}, {}},
        {QStringLiteral("Ancient History R.S. Sharma"), QStringLiteral("AH-RSSharma"), {}, {}},
        {QStringLiteral("Ancient History Upinder Singh"),
         QStringLiteral("AH-UpinderSingh"),
         {},
         {}},
        {QStringLiteral("Medieval History Satish Chandra"),
         QStringLiteral("MH-SatishChandra"),
         {},
         {}},
        {QStringLiteral("Modern History Bipan Chandra"),
         QStringLiteral("MOH-BipanChandra"),
         {},
         {}},
    };
    return entries;
}

HistoryBooksScreen::HistoryBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("History Books"), historyBooks(), ReadingListStyle{},
                        parent) {
    // The fixed object name lets object-name lookups such as findChild find this screen.
    setObjectName(QStringLiteral("HistoryBooksScreen"));
}

}  // namespace lumi
