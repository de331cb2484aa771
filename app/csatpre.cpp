/*
 * Supplies the list of CSAT notes and the screen that shows it.
 */
#include "csatpre.h"

namespace lumi {

// Built once, on the first call, and handed out by reference; each entry gives its title twice,
// the second standing as its code, then a name and an empty last field.
const QList<ReadingListEntry>& csatNotes() {
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Verbal Reasoning"),
         QStringLiteral("Verbal Reasoning"),
         QStringLiteral("abc"),
         {}},
        {QStringLiteral("Non-Verbal Reasoning"),
         QStringLiteral("Non-Verbal Reasoning"),
         QStringLiteral("psychology"),
         {}},
        {QStringLiteral("General Maths"),
         QStringLiteral("General Maths"),
         QStringLiteral("calculate"),
         {}},
    };
    return entries;
}

CSATPrepBooksScreen::CSATPrepBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("CSAT Notes"), csatNotes(),
                        ReadingListStyle{QStringLiteral("book"), 20, true}, parent) {
    // The object name lets the screen be found by name.
    setObjectName(QStringLiteral("CSATPrepBooksScreen"));
}

}  // namespace lumi
