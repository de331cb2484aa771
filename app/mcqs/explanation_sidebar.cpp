/*
 * Shows a side panel with a legend of Right, Wrong and Skipped counts above a three-column grid of
 * numbered cells, one per question. Each cell is coloured by that question's outcome. The outcomes
 * are worked out once, in the constructor, from the chosen answers and the right answers, and both
 * the legend and the cell colours read that list. setCurrent restyles every cell so that only the
 * given index shows a blue top half. A tapped cell emits its index as cellTapped.
 */
#include "mcqs/explanation_sidebar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "mcqs/mcq_colours.h"
#include "theme_provider.h"
#include "widgets/scroll_column.h"

namespace lumi {

using namespace mcq_colour;

namespace {

constexpr int kColumns = 3;

}  // namespace

ExplanationCell::ExplanationCell(int index, QWidget* parent) : QAbstractButton(parent) {
    // The label counts from 1, while the object name keeps the 0-based index: the first cell reads
    // "Q1" and is named "cell:0".
    setText(QStringLiteral("Q") + QString::number(index + 1));
    setObjectName(QStringLiteral("cell:") + QString::number(index));
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(34, 34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ExplanationCell::setLook(QColor colour, bool current, QColor label) {
    colour_ = colour;
    current_ = current;
    label_ = label;
    update();
}

QSize ExplanationCell::sizeHint() const {
    return {40, 36};
}

void ExplanationCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Clipping to the rounded rectangle keeps both fills inside the corners. Clipping is switched
    // off again before the label is drawn.
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(shape);
    if (current_) {
        // On an odd height the bottom half gets the extra pixel: a 35-pixel cell is 17 pixels blue
        // over 18 pixels of outcome colour.
        const int half = height() / 2;
        painter.fillRect(QRect(0, 0, width(), half), rgb(blue));
        painter.fillRect(QRect(0, half, width(), height() - half), colour_);
    } else {
        painter.fillRect(rect(), colour_);
    }
    painter.setClipping(false);
    painter.setFont(themeFont(QString::fromLatin1(kFontFamily), 13, current_ ? 700 : 400));
    painter.setPen(label_);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ExplanationSidebar::ExplanationSidebar(const QuestionMaps& questions, const QStringList& answers,
                                       bool dark, QWidget* parent)
    : QFrame(parent), dark_(dark) {
    setObjectName(QStringLiteral("explanationSidebar"));
    for (qsizetype i = 0; i < questions.size(); ++i) {
        // A question with no answer entry is judged as if its answer were the empty string.
        outcomes_.append(
            player::outcomeOf(i < answers.size() ? answers[i] : QString(), questions[i].answer));
    }
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, rgb(dark ? grey800 : grey200));
    setPalette(ground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(8);
    column->addWidget(_buildLegend());

    auto* scroll = new ScrollColumn(this);
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(6);
    for (int i = 0; i < outcomes_.size(); ++i) {
        auto* cell = new ExplanationCell(i, grid);
        // Cells fill row by row: with three columns, index 7 goes to row 2, column 1.
        cells->addWidget(cell, i / kColumns, i % kColumns);
        connect(cell, &QAbstractButton::clicked, this, [this, i] { emit cellTapped(i); });
        cells_.append(cell);
    }
    // A stretching row after the last one keeps the cells packed at the top when there are only a
    // few.
    cells->setRowStretch(cells->rowCount(), 1);
    scroll->setColumn(grid);
    column->addWidget(scroll, 1);
    // Until a caller says otherwise, the first question is the current one.
    setCurrent(0);
}

QMap<QString, int> ExplanationSidebar::_getCategoryCounts() const {
    // The three keys are seeded with zero, so each legend line shows a count even when no question
    // has that outcome.
    QMap<QString, int> counts{{QStringLiteral("Right"), 0},
                              {QStringLiteral("Wrong"), 0},
                              {QStringLiteral("Skipped"), 0}};
    for (player::Outcome outcome : outcomes_) {
        ++counts[player::outcomeName(outcome)];
    }
    return counts;
}

QColor ExplanationSidebar::_getQuestionColor(int index) const {
    // An index outside the outcomes gets the skipped colour instead of failing.
    return player::outcomeColour(outcomes_.value(index, player::Outcome::skipped), dark_);
}

QWidget* ExplanationSidebar::_buildLegendItem(const QColor& colour, const QString& label,
                                              int count) {
    auto* item = new QWidget(this);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* square = new QLabel(item);
    QPixmap pixmap(14, 14);
    pixmap.fill(colour);
    square->setPixmap(pixmap);
    square->setFixedSize(14, 14);
    auto* text = new QLabel(label + QStringLiteral(": ") + QString::number(count), item);
    text->setFont(themeFont(QString::fromLatin1(kFontFamily), 13));
    QPalette ink = text->palette();
    ink.setColor(QPalette::WindowText, rgb(dark_ ? white : black));
    text->setPalette(ink);
    // The labels are kept in build order, Right, Wrong, then Skipped, so legendTexts returns lines
    // such as "Right: 3", "Wrong: 1", "Skipped: 0".
    legend_.append(text);
    row->addWidget(square);
    row->addWidget(text, 1);
    return item;
}

QWidget* ExplanationSidebar::_buildLegend() {
    const QMap<QString, int> counts = _getCategoryCounts();
    auto* legend = new QWidget(this);
    auto* lines = new QVBoxLayout(legend);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    const player::Outcome order[] = {player::Outcome::right, player::Outcome::wrong,
                                     player::Outcome::skipped};
    for (player::Outcome outcome : order) {
        const QString name = player::outcomeName(outcome);
        lines->addWidget(_buildLegendItem(player::outcomeColour(outcome, dark_), name,
                                          counts.value(name)));
    }
    return legend;
}

QStringList ExplanationSidebar::legendTexts() const {
    QStringList texts;
    for (const QLabel* line : legend_) {
        texts << line->text();
    }
    return texts;
}

void ExplanationSidebar::setCurrent(int index) {
    // Every cell is restyled, so the previous current cell loses its blue half. An index outside
    // the grid leaves no cell marked as current.
    for (int i = 0; i < cells_.size(); ++i) {
        const bool current = i == index;
        // The current cell's label crosses both of its halves and must read on each.
        const QColor fill = _getQuestionColor(i);
        const QColor label = current ? inkOn(fill, rgb(blue)) : inkOn(fill);
        cells_[i]->setLook(_getQuestionColor(i), current, label);
    }
}

}  // namespace lumi
