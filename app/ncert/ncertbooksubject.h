// "NCERT Books": the eight subjects, each opening its book list.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

struct NcertSubject {
    QString title;
    QString icon;
    std::function<QWidget*()> screen;  // the book list it opens, made anew each time
};

// The subjects in order.
const QList<NcertSubject>& ncertSubjects();

class NCERTSubjectsScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit NCERTSubjectsScreen(QWidget* parent = nullptr);
};

}  // namespace lumi
