// The Geography book list: the NCERT books of classes 6 to 12 and the NIOS book.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& geographyBooks();

class GeographyBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit GeographyBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
