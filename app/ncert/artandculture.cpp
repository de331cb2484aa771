/*
 * Holds the two Art & Culture book rows and makes the screen that shows them from that list.
 */
#include "ncert/artandculture.h"

namespace lumi {

const QList<ReadingListEntry>& artCultureBooks() {
    // Built once on first call; rows set only title and code, leaving icon and factory empty.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 11 NCERT"), QStringLiteral("Culture-11"), {}, {}},
        {QStringLiteral("Class 12: NIOS"), QStringLiteral("NIOS-C-10"), {}, {}},
    };
    return entries;
}

ArtCultureBooksScreen::ArtCultureBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Art & Culture Books"), artCultureBooks(),
                        ReadingListStyle{}, parent) {
    setObjectName(QStringLiteral("ArtCultureBooksScreen"));
}

}  // namespace lumi
