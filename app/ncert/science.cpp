/*
 * Builds the Science reading list once and passes it, with a default style and its title, to the
 * generic reading-list screen that draws it.
 */
#include "ncert/science.h"

namespace lumi {

const QList<ReadingListEntry>& scienceBooks() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid; the last row, Biology-12, does not follow the Science-N pattern.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 6: Science"), QStringLiteral("Science-6"), {}, {}},
        {QStringLiteral("Class 7: Science"), QStringLiteral("Science-7"), {}, {}},
        {QStringLiteral("Class 8: Science"), QStringLiteral("Science-8"), {}, {}},
        {QStringLiteral("Class 9: Science"), QStringLiteral("Science-9"), {}, {}},
        {QStringLiteral("Class 10: Science"), QStringLiteral("Science-10"), {}, {}},
        {QStringLiteral("Class 12: Biology"), QStringLiteral("Biology-12"), {}, {}},
    };
    return entries;
}

ScienceBooksScreen::ScienceBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Science Books"), scienceBooks(), ReadingListStyle{},
                        parent) {
    setObjectName(QStringLiteral("ScienceBooksScreen"));
}

}  // namespace lumi
