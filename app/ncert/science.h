// The Science book list: the NCERT books of classes 6 to 10 and class 12 Biology.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& scienceBooks();

class ScienceBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit ScienceBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
