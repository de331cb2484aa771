// The attempt cards of the dashboard as one tall strip inside the dashboard's scroll area: only
// the cards in or near the visible part are built, so a long history costs a screenful.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

#include "testhistory/data_processing.h"

class QScrollArea;

namespace lumi {

class AttemptList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCardHeight = 88;
    static constexpr int kSpacing = 10;

    // Builds the card of the attempt at a position of the list.
    using CardFactory = std::function<QWidget*(const ProcessedTestResult&, int index)>;

    AttemptList(QScrollArea* scroll, CardFactory factory, QWidget* parent = nullptr);

    // Shows the first count of results (cards built anew).
    void setResults(ProcessedResults results, int count);
    int count() const { return count_; }
    // The cards built now, by position.
    const std::map<int, QWidget*>& builtCards() const { return cards_; }
    // Builds what has come into view and drops what is far from it.
    void updateVisible();

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void clearCards();

    QPointer<QScrollArea> scroll_;
    CardFactory factory_;
    ProcessedResults results_;
    int count_ = 0;
    std::map<int, QWidget*> cards_;
};

}  // namespace lumi
