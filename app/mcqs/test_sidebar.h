// The player's question palette: the legend with its counts, one cell per question coloured by
// its state, and "Submit" with its guard against a second tap.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QStringList>

#include <functional>
#include <vector>

#include <QCoro/QCoroTask>

#include "mcqs/test_session.h"

class QGridLayout;
class QLabel;

namespace lumi {

namespace mcq {
class FilledButton;
class Spinner;
}  // namespace mcq

// One palette cell: "Q" and the question's position, drawn in its decided look.
class PaletteCell : public QAbstractButton {
    Q_OBJECT
  public:
    PaletteCell(int index, QWidget* parent = nullptr);
    void setLook(const player::CellLook& look);
    const player::CellLook& look() const { return look_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    player::CellLook look_;
};

class TestSidebar : public QFrame {
    Q_OBJECT
  public:
    using SubmitCallback = std::function<QCoro::Task<void>()>;
    static constexpr int kSubmitGuardMs = 4000;

    TestSidebar(int questionCount, SubmitCallback onSubmit, bool dark, QWidget* parent = nullptr);

    // Redraws the counts and cells for the session as it is now.
    void refresh(int current, const QStringList& answers, const std::vector<bool>& visited);

    bool submitting() const { return submitting_; }
    // The cells exist once the palette has been shown.
    mcq::FilledButton* submitButton() const { return submit_; }
    PaletteCell* cell(int index) const { return cells_.value(index); }
    int cellCount() const { return static_cast<int>(cells_.size()); }
    // The three legend lines as shown: "Attempted: n", "Skipped: n", "Left: n".
    QStringList legendTexts() const;

    QCoro::Task<void> _handleSubmit();

    static int _getAttemptedCount(const QStringList& answers);
    static int _getSkippedCount(const QStringList& answers, const std::vector<bool>& visited);
    static int _getRemainingCount(const QStringList& answers, const std::vector<bool>& visited);

  signals:
    void cellTapped(int index);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void setSubmitting(bool submitting);
    // The grid is made the first time the palette opens: a long test need not pay for it up
    // front.
    void ensureCells();
    void redrawCells();

    SubmitCallback onSubmit_;
    int count_;
    bool dark_;
    int current_ = 0;
    QStringList answers_;
    std::vector<bool> visited_;
    QGridLayout* grid_ = nullptr;
    bool submitting_ = false;
    QList<QLabel*> legend_;
    QList<PaletteCell*> cells_;
    mcq::FilledButton* submit_;
    mcq::Spinner* spinner_;
};

}  // namespace lumi
