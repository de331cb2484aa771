// "CSAT Notes": three notes of the aptitude paper on larger cards; each title is its code.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

const QList<ReadingListEntry>& csatNotes();

class CSATPrepBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit CSATPrepBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
