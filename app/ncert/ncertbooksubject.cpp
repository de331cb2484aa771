/*
 * Lists the eight NCERT subjects and builds the screen that shows them as rows. Each subject
 * carries a factory that makes its book-list screen; subjectEntries turns the shared subject list
 * into reading-list rows that carry that factory instead of a code.
 */
#include "ncert/ncertbooksubject.h"

#include "ncert/artandculture.h"
#include "ncert/economics.h"
#include "ncert/geography.h"
#include "ncert/history.h"
#include "ncert/political.h"
#include "ncert/psychology.h"
#include "ncert/science.h"
#include "ncert/sociology.h"

namespace lumi {
namespace {

// Returns a factory that makes a new, parentless Screen on each call; the cast fixes the lambda's
// return type to QWidget*.
template <typename Screen>
std::function<QWidget*()> make() {
    return [] { return static_cast<QWidget*>(new Screen); };
}

// Built anew on each call in subject order, with an empty code and the subject's icon and factory
// in place.
QList<ReadingListEntry> subjectEntries() {
    QList<ReadingListEntry> entries;
    for (const NcertSubject& subject : ncertSubjects()) {
        entries.append({subject.title, QString(), subject.icon, subject.screen});
    }
    return entries;
}

}  // namespace

const QList<NcertSubject>& ncertSubjects() {
    static const QList<NcertSubject> subjects = {
        {QStringLiteral("History"), QStringLiteral("history"), make<HistoryBooksScreen>()},
        {QStringLiteral("Geography"), QStringLiteral("public"), make<GeographyBooksScreen>()},
        {QStringLiteral("Political Science"), QStringLiteral("gavel"),
         make<PoliticalScienceBooksScreen>()},
        {QStringLiteral("Economics"), QStringLiteral("attach_money"), make<EconomicsBooksScreen>()},
        {QStringLiteral("Sociology"), QStringLiteral("people"), make<SociologyBooksScreen>()},
        {QStringLiteral("Science"), QStringLiteral("science"), make<ScienceBooksScreen>()},
        {QStringLiteral("Psychology"), QStringLiteral("psychology"), make<PsychologyBooksScreen>()},
        {QStringLiteral("Art & Culture"), QStringLiteral("palette"), make<ArtCultureBooksScreen>()},
    };
    return subjects;
}

NCERTSubjectsScreen::NCERTSubjectsScreen(QWidget* parent)
    : ReadingListScreen(QStringLiteral("NCERT Books"), subjectEntries(),
                        ReadingListStyle{QStringLiteral("book"), 20, false}, parent) {
    setObjectName(QStringLiteral("NCERTSubjectsScreen"));
}

}  // namespace lumi
