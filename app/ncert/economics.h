// The Economics book list: the NCERT books of classes 9 to 12.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

// The rows in order; each opens the group page of its code.
const QList<ReadingListEntry>& economicsBooks();

class EconomicsBooksScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit EconomicsBooksScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
