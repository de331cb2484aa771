// The header rows of the player and of the explanation viewer: the back arrow, the "Q. i / n"
// chip, the round palette button, and on the far right the remaining time (player) or the
// current question's outcome (viewer).
#pragma once

#include <QString>
#include <QWidget>

#include "mcqs/player_widgets.h"
#include "mcqs/test_session.h"

class QToolButton;

namespace lumi {

class QuestionProgressCard : public QWidget {
    Q_OBJECT
  public:
    QuestionProgressCard(int questionCount, bool dark, QWidget* parent = nullptr);

    void setCurrent(int index);
    void setRemainingSeconds(qint64 seconds);

    QString positionText() const { return position_->text(); }
    QString timeText() const { return time_->text(); }
    QToolButton* backButton() const { return back_; }
    mcq::CircleButton* paletteButton() const { return palette_; }

  signals:
    void backRequested();
    void paletteRequested();

  private:
    int count_;
    QToolButton* back_;
    mcq::Chip* position_;
    mcq::CircleButton* palette_;
    mcq::Chip* time_;
};

class QuestionProgressCardWithoutTime : public QWidget {
    Q_OBJECT
  public:
    QuestionProgressCardWithoutTime(int questionCount, bool dark, QWidget* parent = nullptr);

    // The current question and its outcome.
    void setCurrent(int index, player::Outcome outcome);

    QString positionText() const { return position_->text(); }
    QString statusText() const { return status_->text(); }
    QColor statusColour() const { return status_->background(); }
    QToolButton* backButton() const { return back_; }
    mcq::CircleButton* panelButton() const { return panel_; }

    static QString _getQuestionStatusText(player::Outcome outcome);
    static QString _getQuestionStatusIcon(player::Outcome outcome);
    static QColor _getQuestionStatusColor(player::Outcome outcome);

  signals:
    void backRequested();
    void panelRequested();

  private:
    int count_;
    QToolButton* back_;
    mcq::Chip* position_;
    mcq::CircleButton* panel_;
    mcq::Chip* status_;
};

// "Q. " + (index + 1) + " / " + count.
QString positionText(int index, int count);

}  // namespace lumi
