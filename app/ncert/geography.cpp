/*
 * Holds the ten Geography book rows and makes the screen that shows them, taking the rows from one
 * static list that lives as long as the program.
 */
#include "ncert/geography.h"

namespace lumi {

const QList<ReadingListEntry>& geographyBooks() {
    // Rows appear in this order; classes 11 and 12 each have two books, told apart only by their
    // codes, and the last row is the NIOS book.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 6: The Earth: Our Habitat"), QStringLiteral("Geo-6"), {}, {}},
        {QStringLiteral("Class 7: Our Environment"), QStringLiteral("Geo-7"), {}, {}},
        {QStringLiteral("Class 8: Resources and Development"), QStringLiteral("Geo-8"), {}, {}},
        {QStringLiteral("Class 9: Contemporary India - I"), QStringLiteral("Geo-9"), {}, {}},
        {QStringLiteral("Class 10: Contemporary India - II"), QStringLiteral("Geo-10"), {}, {}},
        {QStringLiteral("Class 11: Fundamentals of Physical Geography"),
         QStringLiteral("Geo-111"),
         {},
         {}},
        {QStringLiteral("Class 11: India - Physical Environment"),
         QStringLiteral("Geo-112"),
         {},
         {}},
        {QStringLiteral("Class 12: Fundamentals of Human Geography"),
         QStringLiteral("Geo-121"),
         {},
         {}},
        {QStringLiteral("Class 12: India - People and Economy"), QStringLiteral("Geo-122"), {}, {}},
        {QStringLiteral("Class 12: NIOS"), QStringLiteral("G-NIOS-12"), {}, {}},
    };
    return entries;
}

GeographyBooksScreen::GeographyBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Geography Books"), geographyBooks(), ReadingListStyle{},
                        parent) {
    // A fixed object name lets the screen be found by object-name lookup such as findChild.
    setObjectName(QStringLiteral("GeographyBooksScreen"));
}

}  // namespace lumi
