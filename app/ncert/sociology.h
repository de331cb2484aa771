// The Sociology book list: the NCERT books of classes 11 and 12.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& sociologyBooks();

class SociologyBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit SociologyBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
