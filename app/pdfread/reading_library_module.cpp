/*
 * Adds the reading library's six home tiles to the registry in the order written. Each tile
 * carries a lambda that builds a new screen on every call, so no screen object is shared between
 * two openings.
 */
#include "pdfread/reading_library_module.h"

#include "app_registry.h"
#include "csatpre.h"
#include "ncert/ncertbooksubject.h"
#include "pastpaper.h"
#include "pdfread/pdf_page.h"
#include "topperanswersheet.h"
#include "toppernotes.h"

namespace lumi {

void installReadingLibrary(AppRegistry& registry) {
    registry.addTile(QStringLiteral("NCERT Books"), [] { return new NCERTSubjectsScreen; });
    registry.addTile(QStringLiteral("Past Paper"), [] { return new MainMenuScreen; });
    registry.addTile(QStringLiteral("Answer Sheet"), [] { return new TopperAnswerSheetScreen; });
    registry.addTile(QStringLiteral("CSAT Notes"), [] { return new CSATPrepBooksScreen; });
    // Interview has no list screen of its own: its tile opens a group page directly, with the
    // arguments in the order openEntry passes them, title and then group code.
    registry.addTile(QStringLiteral("Interview"), [] {
        return new PDFPage(QStringLiteral("Interview"), QStringLiteral("Interview Transcripts"));
    });
    registry.addTile(QStringLiteral("Topper Notes"), [] { return new TopperNotesScreen; });
}

}  // namespace lumi
