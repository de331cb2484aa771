/*
 * Builds the Psychology reading list once and hands it, with a default style, to the generic
 * reading-list screen that lays it out.
 */
#include "ncert/psychology.h"

namespace lumi {

const QList<ReadingListEntry>& psychologyBooks() {
    // A function-local static is built on the first call and then shared by reference with every
    // caller.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 11: Introduction to Psychology"),
         QStringLiteral("Psychology-11"),
         {},
         {}},
        {QStringLiteral("Class 12: Psychology"), QStringLiteral("Psychology-12"), {}, {}},
    };
    return entries;
}

PsychologyBooksScreen::PsychologyBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Psychology Books"), psychologyBooks(), ReadingListStyle{},
                        parent) {
    setObjectName(QStringLiteral("PsychologyBooksScreen"));
}

}  // namespace lumi
