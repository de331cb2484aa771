// The Psychology book list: the NCERT books of classes 11 and 12.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& psychologyBooks();

class PsychologyBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit PsychologyBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
