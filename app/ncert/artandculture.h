// The Art & Culture book list: the NCERT book of class 11 and the NIOS book.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& artCultureBooks();

class ArtCultureBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit ArtCultureBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
