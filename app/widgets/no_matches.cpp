/*
 * Builds the note a search shows when nothing matches, with the theme's font at 16 and the large
 * body role.
 */
#include "widgets/no_matches.h"

#include <QLabel>

#include "theme_provider.h"

namespace lumi {

QLabel* makeNoMatchesNote() {
    auto* note = new QLabel(QString::fromLatin1(kNoMatchesText));
    note->setObjectName(QStringLiteral("noMatches"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setContentsMargins(16, 24, 16, 24);
    note->setFont(themeFont(QString::fromLatin1(kFontFamily), 16));
    setRole(note, role::bodyLarge);
    // Starts hidden; the search shows it when it has no results.
    note->hide();
    return note;
}

}  // namespace lumi
