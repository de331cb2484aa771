// The explanation viewer's side panel: the outcome counts and one cell per question in its
// outcome's colour; a tapped cell becomes the current question.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QMap>
#include <QStringList>

#include "mcqs/question_map.h"
#include "mcqs/test_session.h"

class QLabel;

namespace lumi {

// One cell: "Q" and the position; the current one is split, blue over its outcome colour.
class ExplanationCell : public QAbstractButton {
    Q_OBJECT
  public:
    ExplanationCell(int index, QWidget* parent = nullptr);
    void setLook(QColor colour, bool current, QColor label);
    QColor colour() const { return colour_; }
    bool isCurrent() const { return current_; }
    QColor labelColour() const { return label_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_;
    QColor label_;
    bool current_ = false;
};

class ExplanationSidebar : public QFrame {
    Q_OBJECT
  public:
    ExplanationSidebar(const QuestionMaps& questions, const QStringList& answers, bool dark,
                       QWidget* parent = nullptr);

    void setCurrent(int index);

    // {"Right": n, "Wrong": n, "Skipped": n}
    QMap<QString, int> _getCategoryCounts() const;
    QColor _getQuestionColor(int index) const;
    QStringList legendTexts() const;
    ExplanationCell* cell(int index) const { return cells_.value(index); }
    int cellCount() const { return static_cast<int>(cells_.size()); }

  signals:
    void cellTapped(int index);

  private:
    QWidget* _buildLegend();
    QWidget* _buildLegendItem(const QColor& colour, const QString& label, int count);

    QList<player::Outcome> outcomes_;
    bool dark_;
    QList<QLabel*> legend_;
    QList<ExplanationCell*> cells_;
};

}  // namespace lumi
