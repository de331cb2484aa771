/*
 * Builds the Sociology reading list once and gives it, with a default style, to the generic
 * reading-list screen.
 */
#include "ncert/sociology.h"

namespace lumi {

const QList<ReadingListEntry>& sociologyBooks() {
    // Two books per class, told apart by the last digit of their codes, for example Socio-111 and
    // Socio-112 for class 11.
    static const QList<ReadingListEntry> entries = {
        {QStringLiteral("Class 11: Introducing Sociology"), QStringLiteral("Socio-111"), {}, {}},
        {QStringLiteral("Class 11: Understanding Society"), QStringLiteral("Socio-112"), {}, {}},
        {QStringLiteral("Class 12: Indian Society"), QStringLiteral("Socio-121"), {}, {}},
        {QStringLiteral("Class 12: Social Change and Development in India"),
         QStringLiteral("Socio-122"),
         {},
         {}},
    };
    return entries;
}

SociologyBooksScreen::SociologyBooksScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("Sociology Books"), sociologyBooks(), ReadingListStyle{},
                        parent) {
    setObjectName(QStringLiteral("SociologyBooksScreen"));
}

}  // namespace lumi
