// "Answer Sheets": five categories of Mains answer sheets and a switch row that turns the page
// into the list of fifteen toppers' answer sheets. The back action in the topper view returns to
// the categories instead of closing the page.
#pragma once

#include "pdfread/reading_list_screen.h"

namespace lumi {

const QList<ReadingListEntry>& answerSheetCategories();
const QList<ReadingListEntry>& topperAnswerSheets();

class TopperAnswerSheetScreen : public ReadingListScreen {
    Q_OBJECT
  public:
    explicit TopperAnswerSheetScreen(QWidget* parent = nullptr);

    bool isTopperView() const { return topperView_; }
    void setTopperView(bool topperView);

  protected:
    void openEntry(int index, const ReadingListEntry& entry) override;

  private:
    bool topperView_ = false;
};

}  // namespace lumi
