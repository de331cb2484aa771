// The Political Science book list: the NCERT books of classes 6 to 12 and the NIOS book.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& politicalScienceBooks();

class PoliticalScienceBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit PoliticalScienceBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
