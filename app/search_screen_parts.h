// The parts of the question search: the year chip row with its arrows, a result card, and the
// details screen of one question.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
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

// A card drawn in the theme's card colour without a shadow: the search field's card, which
// redraws at every keystroke and would otherwise blur its shadow again each time.
class PlainCard : public QWidget {
    Q_OBJECT
  public:
    explicit PlainCard(const ThemeData& theme, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

// The results: one row per question, in order. The rows can come in a few at a time, so that
// a keystroke measures and draws only the first screenful and the rest follow in later turns.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit SearchResultsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // All results, the first `rows` of them as rows now (all when negative).
    void setResults(std::vector<TestPtr> results, int rows = -1);
    // Adds up to `rows` more rows; false once every result is a row.
    bool addRows(int rows);
    const std::vector<TestPtr>& results() const { return results_; }
    TestPtr testAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<TestPtr> results_;
    int rows_ = 0;
};

// "Q. " and the question, then " (" and the year and ")" in a smaller size.
QString resultText(const Test& test);

// Draws a result as a card. A question's text is shaped once and kept, with its lines broken
// for the last width asked; when the same question shows again (the next keystroke often
// finds it too) its row is measured and drawn without laying the text out again.
class SearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    SearchResultDelegate(const ThemeData& theme, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // No row is lower than this: one line of text in its card.
    int lowestRowHeight() const;

  private:
    struct Kept {
        TestPtr test;  // held, so that its address is not reused while kept
        std::shared_ptr<QTextLayout> layout;
        int width = -1;  // the lines are broken for this width
        int height = 0;
    };
    std::shared_ptr<QTextLayout> shape(const Test& test) const;
    int breakLines(QTextLayout& layout, int width) const;
    Kept& keptFor(const TestPtr& test, int width) const;

    QColor card_;
    QColor textColor_;
    QFont font_;
    QFont small_;
    // The questions shown lately: those used since the last turnover, and those of the one
    // before, so that a long session keeps a bounded number.
    mutable QHash<const Test*, Kept> recent_;
    mutable QHash<const Test*, Kept> older_;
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
