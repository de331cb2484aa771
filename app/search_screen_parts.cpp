/*
 * Provides the parts the question search shows: the year chip row, the result list's model and
 * painting delegate, a rounded card, and the details screen of one question. MultiSelectChip keeps
 * the selected years, passes each tap through search::selectionAfterTap, updates every chip and
 * then hands the whole selection to its callback. SearchResultsModel holds the full result list
 * but shows only its first rows_, which addRows grows a batch at a time. SearchResultDelegate
 * shapes each question's text once, keeps the layouts in two generations, and breaks lines again
 * only when the row width changes, so sizeHint and paint share one layout.
 */
#include "search_screen_parts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/navigator.h"
#include "icons.h"
#include "search_screen_index.h"
#include "settings_store.h"
#include "subject_browser.h"
#include "text_lines.h"
#include "widgets/app_bar.h"
#include "widgets/choice_chip.h"

namespace lumi {

namespace {

constexpr int kArrowStep = 100;
constexpr int kArrowMs = 300;
// The padding applies on every side of a card and kRowGap is blank space below each card; both are
// counted in row heights and taken out again when painting.
constexpr int kCardPadding = 16;
constexpr int kRowGap = 10;
// Questions kept shaped per turnover of the delegate's store: more than a few result lists.
constexpr qsizetype kKeptPerTurnover = 300;

const ChoiceChip::Look kPlainChip{QColor(0xFFE0E0E0), Qt::black};

// A word-wrapped label whose text the mouse can select, bold for the section headings. It keeps
// QLabel's default text format, so callers set plain or rich text for any label that shows
// question data.
QLabel* wrapped(const QString& text, bool bold = false) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setRole(label, role::bodyLarge);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

}  // namespace

namespace search {

// Choosing All Years drops every other year, and choosing any other year drops All Years. Clearing
// the last choice falls back to All Years, so the selection is never empty. For example, {2020,
// 2021} with 2021 cleared gives {2020}, and then clearing 2020 gives {All Years}.
QStringList selectionAfterTap(QStringList selected, const QString& year, bool selecting) {
    const QString all = QString::fromLatin1(kAllYears);
    if (year == all) {
        if (selecting) {
            selected = QStringList{all};
        } else {
            selected.removeAll(all);
        }
    } else if (selecting) {
        selected.removeAll(all);
        selected.append(year);
    } else {
        selected.removeAll(year);
    }
    if (selected.isEmpty()) {
        selected.append(all);
    }
    return selected;
}

}  // namespace search

// ---- year chips

MultiSelectChip::MultiSelectChip(QStringList years, Changed onSelectionChanged,
                                 QStringList selected, const ThemeData& theme, QWidget* parent)
    : QWidget(parent),
      years_(std::move(years)),
      onSelectionChanged_(std::move(onSelectionChanged)),
      selected_(std::move(selected)),
      theme_(theme),
      left_(makeAppBarAction(QStringLiteral("chevron_left"), QStringLiteral("Scroll left"), theme)),
      right_(
          makeAppBarAction(QStringLiteral("chevron_right"), QStringLiteral("Scroll right"), theme)),
      row_(new QScrollArea),
      strip_(new QWidget),
      scroll_(new QPropertyAnimation(this)) {
    setObjectName(QStringLiteral("yearChips"));
    // The arrows sit on the card, not on the app bar: the card's icon colour.
    left_->setIcon(icons::icon(QStringLiteral("chevron_left"), theme.icon, 24));
    right_->setIcon(icons::icon(QStringLiteral("chevron_right"), theme.icon, 24));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(left_);
    row_->setObjectName(QStringLiteral("yearRow"));
    row_->setFrameShape(QFrame::NoFrame);
    row_->setWidgetResizable(true);
    // Both bars stay hidden; the horizontal bar still holds the scroll position that the arrows
    // animate.
    row_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row_->viewport()->setAutoFillBackground(false);
    strip_->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(strip_);
    chips->setContentsMargins(0, 4, 0, 4);
    chips->setSpacing(8);
    row_->setWidget(strip_);
    // After setWidget, which turns the filling on: the card's colour shows through.
    strip_->setAutoFillBackground(false);
    row_->setFixedHeight(44);
    line->addWidget(row_, 1);
    line->addWidget(right_);

    // The animation drives the hidden bar's value property, so each arrow press slides the row
    // rather than jumping it.
    scroll_->setTargetObject(row_->horizontalScrollBar());
    scroll_->setPropertyName("value");
    scroll_->setDuration(kArrowMs);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(left_, &QToolButton::clicked, this, [this] { _scrollLeft(); });
    connect(right_, &QToolButton::clicked, this, [this] { _scrollRight(); });
    _buildChoiceList();
}

// Rebuilds the chips for the new years and leaves selected_ as it is, with no callback. A selected
// year that is no longer listed stays selected but has no chip.
void MultiSelectChip::setYears(QStringList years) {
    years_ = std::move(years);
    _buildChoiceList();
}

// chips_ holds guarded pointers, and any chip already deleted is left out.
QList<ChoiceChip*> MultiSelectChip::chips() const {
    QList<ChoiceChip*> shown;
    for (const auto& chip : chips_) {
        if (chip) {
            shown.append(chip);
        }
    }
    return shown;
}

// Deletes every chip and the old stretch from the strip's layout (a stretch item has no widget,
// and deleting a null pointer does nothing). It then adds one chip per year in years_ order,
// checked when that year is selected, and a stretch at the end that keeps the chips packed to the
// left.
void MultiSelectChip::_buildChoiceList() {
    auto* layout = static_cast<QHBoxLayout*>(strip_->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    chips_.clear();
    const ChoiceChip::Look chosen{theme_.marks.chosenChip, Qt::white};
    for (const QString& year : years_) {
        auto* chip = new ChoiceChip(year, chosen, kPlainChip, strip_);
        chip->setObjectName(QStringLiteral("yearChip:") + year);
        chip->setChecked(selected_.contains(year));
        connect(chip, &QAbstractButton::clicked, this,
                [this, year](bool selecting) { tap(year, selecting); });
        layout->addWidget(chip);
        chips_.append(chip);
    }
    layout->addStretch();
}

// Recomputes the selection, then sets every chip, matched by its text, from it. The blocker keeps
// these programmatic changes from emitting the chip's signals, so the callback runs once, with the
// whole selection.
void MultiSelectChip::tap(const QString& year, bool selecting) {
    selected_ = search::selectionAfterTap(selected_, year, selecting);
    for (const auto& chip : chips_) {
        if (chip) {
            const QSignalBlocker quiet(chip);
            chip->setChecked(selected_.contains(chip->text()));
        }
    }
    if (onSelectionChanged_) {
        onSelectionChanged_(selected_);
    }
}

// While a slide is running its end value counts as the position, so quick presses add up. Two
// right presses during one slide aim 200 ahead, not 100 from wherever the bar is mid-slide.
int MultiSelectChip::scrollTarget() const {
    if (scroll_->state() == QAbstractAnimation::Running) {
        return scroll_->endValue().toInt();
    }
    return row_->horizontalScrollBar()->value();
}

void MultiSelectChip::scrollBy(int delta) {
    QScrollBar* bar = row_->horizontalScrollBar();
    // Clamped to the bar's range, so pressing left at the start or right at the end slides to the
    // value already there.
    const int target = std::clamp(scrollTarget() + delta, bar->minimum(), bar->maximum());
    // The running slide stops and the new one starts from the bar's present value, so the row does
    // not jump.
    scroll_->stop();
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->start();
}

void MultiSelectChip::_scrollLeft() {
    scrollBy(-kArrowStep);
}

void MultiSelectChip::_scrollRight() {
    scrollBy(kArrowStep);
}

// ---- cards

PlainCard::PlainCard(const ThemeData& theme, QWidget* parent)
    : QWidget(parent), color_(theme.card.color) {}

void PlainCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the antialiased edge of the rounded rectangle within the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, color_);
}

// Replaces the results in one model reset. rows limits how many rows show at first, and a negative
// value means all: 100 results with rows 20 show 20, and with rows 150 show 100.
void SearchResultsModel::setResults(std::vector<TestPtr> results, int rows) {
    beginResetModel();
    results_ = std::move(results);
    const int all = static_cast<int>(results_.size());
    rows_ = rows < 0 ? all : std::min(rows, all);
    endResetModel();
}

// Shows up to rows more rows, never past the result count, and returns whether any rows are still
// hidden. With 100 results and 20 shown, addRows(50) inserts rows 20..69 and returns true; a
// second call inserts 70..99 and returns false. Zero or a negative count inserts nothing.
bool SearchResultsModel::addRows(int rows) {
    const int all = static_cast<int>(results_.size());
    const int last = std::min(all, rows_ + std::max(rows, 0)) - 1;
    if (last >= rows_) {
        beginInsertRows({}, rows_, last);
        rows_ = last + 1;
        endInsertRows();
    }
    return rows_ < all;
}

// Only shown rows count: a row at or past rows_ gives null even though its result is held.
TestPtr SearchResultsModel::testAt(int row) const {
    return row >= 0 && row < rowCount() ? results_[static_cast<std::size_t>(row)] : nullptr;
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

// Display and accessible text come from resultText; the delegate paints its own layout instead.
QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    const TestPtr test = testAt(index.row());
    if (!test) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return resultText(*test);
    }
    return {};
}

// The same words the delegate shows, but here the question's line breaks are left as they are.
QString resultText(const Test& test) {
    return QStringLiteral("Q. ") + test.question + QStringLiteral(" (") + test.year +
           QStringLiteral(")");
}

// When the theme's bodyLarge colour is unset, the scheme's onSurface colour is used instead.
SearchResultDelegate::SearchResultDelegate(const ThemeData& theme, QObject* parent)
    : QStyledItemDelegate(parent),
      card_(theme.card.color),
      textColor_(theme.bodyLarge.color.isValid() ? theme.bodyLarge.color
                                                 : theme.colorScheme.onSurface),
      font_(themeFont(theme.fontFamily, 16)),
      small_(themeFont(theme.fontFamily, 12)) {}

// The year's range starts after "Q. " and the converted question, so it covers " (year)" in the
// small font. For example, question "Why?" and year 2020 give the 14-unit text "Q. Why? (2020)",
// with the range starting at 7 and 7 units long.
std::shared_ptr<QTextLayout> SearchResultDelegate::shape(const Test& test) const {
    const QString question = withLineSeparators(test.question);
    const QString shown =
        QStringLiteral("Q. ") + question + QStringLiteral(" (") + test.year + QStringLiteral(")");
    auto layout = std::make_shared<QTextLayout>(shown, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    QTextLayout::FormatRange year;
    const qsizetype questionLength = 3 + question.size();
    year.start = static_cast<int>(questionLength);
    year.length = static_cast<int>(shown.size() - questionLength);
    year.format.setFont(small_);
    layout->setFormats({year});
    // Without it the shaped glyphs are dropped after each layout and shaped again to draw.
    layout->setCacheEnabled(true);
    return layout;
}

// Stacks lines at the card's inner width, at least 1, and returns the row height: the text height
// rounded up, padding above and below, and the gap. At width 400 the lines are 368 wide, and three
// 20-pixel lines give 60 + 32 + 10 = 102.
int SearchResultDelegate::breakLines(QTextLayout& layout, int width) const {
    layout.beginLayout();
    const qreal lineWidth = std::max(1, width - 2 * kCardPadding);
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y)) + 2 * kCardPadding + kRowGap;
}

// Looks in recent_ first, then in older_; a layout found in older_ moves back to recent_, and a
// missing one is shaped afresh. When recent_ reaches kKeptPerTurnover it becomes older_ and the
// previous older_ is dropped, which bounds the cache. The key is the test's address; the kept
// TestPtr stops another test from taking that address while the entry lives. Lines are broken
// again only when the width changes.
SearchResultDelegate::Kept& SearchResultDelegate::keptFor(const TestPtr& test, int width) const {
    auto found = recent_.find(test.get());
    if (found == recent_.end()) {
        Kept kept;
        if (auto old = older_.find(test.get()); old != older_.end()) {
            kept = std::move(*old);
            older_.erase(old);
        } else {
            kept = Kept{test, shape(*test)};
        }
        if (recent_.size() >= kKeptPerTurnover) {
            older_ = std::move(recent_);
            recent_.clear();
        }
        found = recent_.insert(test.get(), std::move(kept));
    }
    if (found->width != width) {
        found->height = breakLines(*found->layout, width);
        found->width = width;
    }
    return *found;
}

int SearchResultDelegate::lowestRowHeight() const {
    // Every row has a line in the large font; the year's smaller font never raises it.
    const int line = static_cast<int>(std::floor(QFontMetricsF(font_).height()));
    // The same padding and gap that breakLines adds, here around a single line.
    return line + 2 * kCardPadding + kRowGap;
}

// Measures at the row's width, or 600 when the option has none yet. That break is kept, so paint
// at the same width reuses it.
QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const auto* model = static_cast<const SearchResultsModel*>(index.model());
    const TestPtr test = model->testAt(index.row());
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    if (!test) {
        return {width, 0};
    }
    return {width, keptFor(test, width).height};
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto* model = static_cast<const SearchResultsModel*>(index.model());
    const TestPtr test = model->testAt(index.row());
    if (!test) {
        return;
    }
    // save and restore keep this row's render hint and pen from carrying over to the next row
    // painted.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card fills the row except the gap at its bottom, and the text is drawn inset by the
    // padding.
    const QRect box = option.rect.adjusted(0, 0, 0, -kRowGap);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(shape, card_);
    painter->setPen(textColor_);
    // Laid out at the row's width, as sizeHint measured it.
    const std::shared_ptr<QTextLayout> layout = keptFor(test, option.rect.width()).layout;
    layout->draw(painter, QPointF(box.left() + kCardPadding, box.top() + kCardPadding));
    painter->restore();
}

// ---- details

TestDetailsScreenCustom::TestDetailsScreenCustom(TestPtr test, QWidget* parent)
    : QWidget(parent), test_(std::move(test)) {
    setObjectName(QStringLiteral("TestDetailsScreenCustom"));
    // SettingsView calls build with the theme to make the page; the box argument is not used here.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

QWidget* TestDetailsScreenCustom::build(const ThemeData& theme) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("detailsContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeAppBar(QStringLiteral("PYQ Details"), theme));

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("detailsCard"));
    setRole(card, role::card);
    card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    const Test& t = *test_;
    column->addWidget(wrapped(QStringLiteral("Question:"), true));
    // Rich text lets the year show smaller. Both texts are escaped first, so characters such as <
    // in a question show as written.
    QLabel* question = wrapped(preWrapped(t.question.toHtmlEscaped() +
                                          QStringLiteral("<span style=\"font-size:small\"> (") +
                                          t.year.toHtmlEscaped() + QStringLiteral(")</span>")));
    question->setTextFormat(Qt::RichText);
    question->setObjectName(QStringLiteral("detailsQuestion"));
    column->addWidget(question);
    column->addWidget(wrapped(QStringLiteral("Options:"), true));
    const std::array<std::pair<const char*, const QString*>, 4> options = {
        {{"A) ", &t.option1}, {"B) ", &t.option2}, {"C) ", &t.option3}, {"D) ", &t.option4}}};
    for (const auto& [letter, text] : options) {
        QLabel* line = wrapped(QString::fromLatin1(letter) + *text);
        // Options, answer and explanation are set as plain text, so nothing in them is read as
        // markup.
        line->setTextFormat(Qt::PlainText);
        column->addWidget(line);
    }
    column->addWidget(wrapped(QStringLiteral("Correct Option:"), true));
    QLabel* answer = wrapped(t.answer);
    answer->setTextFormat(Qt::PlainText);
    answer->setObjectName(QStringLiteral("detailsAnswer"));
    column->addWidget(answer);
    column->addWidget(wrapped(QStringLiteral("Explanation:"), true));
    QLabel* explanation = wrapped(t.explanation);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setObjectName(QStringLiteral("detailsExplanation"));
    column->addWidget(explanation);

    auto* holder = new QWidget;
    auto* margins = new QVBoxLayout(holder);
    margins->setContentsMargins(16, 16, 16, 24);
    margins->addWidget(card);
    // The stretch under the card keeps the card at its own height at the top of the list.
    margins->addStretch();
    layout->addWidget(browser::makeBrowserList(holder), 1);
    return page;
}

}  // namespace lumi
