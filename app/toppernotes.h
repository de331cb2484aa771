// "Topper Notes": the notes of ten successful candidates; each entry's title is its code.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

const QList<ReadingListEntry>& topperNotes();

class TopperNotesScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit TopperNotesScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
