/*
 * Holds the five Economics book rows, classes 9 to 12, and makes the screen that lists them.
 */
#include "ncert/economics.h"

namespace lumi {

const QList<ReadingListEntry>& economicsBooks() {
    // A function-local static, built on the first call and kept for the program's life, so the
    // returned reference stays valid; icon and factory stay empty in every row.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 9: Economics"), QStringLiteral("Eco-9"), {}, {}},
        {QStringLiteral("Class 10: Understanding Economic Development"),
         QStringLiteral("Eco-10"),
         {},
         {}},
        {QStringLiteral("Class 11: Indian Economic Development"), QStringLiteral("Eco-11"), {}, {}},
        {QStringLiteral("Class 12: Introductory Microeconomics"),
         QStringLiteral("Eco-121"),
         {},
         {}},
        {QStringLiteral("Class 12: Introductory Macroeconomics"),
         QStringLiteral("Eco-122"),
         {},
         {}},
    };
    return entries;
}

EconomicsBooksScreen::EconomicsBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Economics Books"), economicsBooks(), ReadingListStyle{},
                        parent) {
    setObjectName(QStringLiteral("EconomicsBooksScreen"));
}

}  // namespace lumi
