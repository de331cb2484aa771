// The parts of the question search: the year chip row with its arrows, a result card, and the
// details screen of one question.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "tests_repository.h"
#include "theme_provider.h"

class QPropertyAnimation;
class QScrollArea;
class QToolButton;

namespace lumi {

class ChoiceChip;
class SettingsView;

namespace search {
// The selection after a tap on the chip of year: "All Years" stands alone, any other year
// replaces it, and an empty selection falls back to "All Years".
QStringList selectionAfterTap(QStringList selected, const QString& year, bool selecting);
}  // namespace search

// The year chip row: a left arrow, the chips in a row that scrolls sideways, a right arrow.
class MultiSelectChip : public QWidget {
    Q_OBJECT
  public:
    using Changed = std::function<void(const QStringList& selected)>;

    MultiSelectChip(QStringList years, Changed onSelectionChanged, QStringList selected,
                    const ThemeData& theme, QWidget* parent = nullptr);

    // The years offered changed (after a download or a refresh); the selection stays.
    void setYears(QStringList years);
    const QStringList& years() const { return years_; }
    const QStringList& selected() const { return selected_; }
    QList<ChoiceChip*> chips() const;
    QScrollArea* row() const { return row_; }
    QToolButton* leftArrow() const { return left_; }
    QToolButton* rightArrow() const { return right_; }
    // Where the row's animation is heading, or the current offset when none runs.
    int scrollTarget() const;

    void _buildChoiceList();
    void _scrollLeft();
    void _scrollRight();

  private:
    void scrollBy(int delta);
    void tap(const QString& year, bool selecting);

    QStringList years_;
    Changed onSelectionChanged_;
    QStringList selected_;
    ThemeData theme_;
    QToolButton* left_;
    QToolButton* right_;
    QScrollArea* row_;
    QWidget* strip_;
    QPropertyAnimation* scroll_;
    QList<QPointer<ChoiceChip>> chips_;
};

// One result: "Q. " and the question, then the year in a smaller size, on a card. Laid out with
// one text layout per width, so a hundred cards stay cheap to refill at every keystroke.
class SearchResultCard : public QWidget {
    Q_OBJECT
  public:
    SearchResultCard(const ThemeData& theme, QWidget* parent = nullptr);

    void setTest(TestPtr test);
    const TestPtr& test() const { return test_; }
    // The text as shown: "Q. <question> (<year>)".
    QString text() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  signals:
    void tapped(const TestPtr& test);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // The text laid out for width; kept until the text or the width changes.
    const QTextLayout& layoutFor(int width) const;

    TestPtr test_;
    QColor card_;
    QColor textColor_;
    QFont font_;
    QFont small_;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable int layoutWidth_ = -1;
    mutable int layoutHeight_ = 0;
};

// "PYQ Details": one question with its options, correct option and explanation.
class TestDetailsScreenCustom : public QWidget {
    Q_OBJECT
  public:
    explicit TestDetailsScreenCustom(TestPtr test, QWidget* parent = nullptr);
    const TestPtr& test() const { return test_; }
    SettingsView* settingsView() const { return view_; }

  private:
    QWidget* build(const ThemeData& theme);

    TestPtr test_;
    SettingsView* view_;
};

}  // namespace lumi
