// The History book list: the NCERT books of classes 6 to 12, the NIOS and Tamil Nadu
// board books, and four standard reference books.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& historyBooks();

class HistoryBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit HistoryBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
