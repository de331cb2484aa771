/*
 * Builds the test player's question palette: three legend lines for attempted, skipped and left, a
 * scrolling grid with one PaletteCell per question, and a Submit button with a spinner under it.
 * refresh() keeps the current question, the answers and the visited flags, rewrites the legend
 * counts from player::paletteCounts and restyles every existing cell through
 * player::paletteCellLook. The cells are made only on the first show, by ensureCells, which then
 * applies the state that refresh last stored. _handleSubmit runs the submit callback one at a time
 * and keeps Submit disabled until a guard delay has passed after the callback ends.
 */
#include "mcqs/test_sidebar.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/screen_timers.h"
#include "mcqs/mcq_colours.h"
#include "mcqs/player_widgets.h"
#include "theme_provider.h"
#include "widgets/scroll_column.h"

namespace lumi {

using namespace mcq_colour;

namespace {

// Cells per grid row: cell i goes to row i / 3 and column i % 3, so index 6 ("Q7") starts row 2.
constexpr int kColumns = 3;

// A small square of a colour beside its legend text.
QWidget* legendSquare(QRgb colour, QWidget* parent) {
    auto* square = new QLabel(parent);
    QPixmap pixmap(14, 14);
    pixmap.fill(rgb(colour));
    square->setPixmap(pixmap);
    // The fixed size keeps the square from growing, so the row's spare width goes to the legend
    // text, which has stretch 1.
    square->setFixedSize(14, 14);
    return square;
}

}  // namespace

PaletteCell::PaletteCell(int index, QWidget* parent) : QAbstractButton(parent) {
    // The label is 1-based while the object name keeps the 0-based index: index 0 shows "Q1" and
    // is named "cell:0".
    setText(QStringLiteral("Q") + QString::number(index + 1));
    setObjectName(QStringLiteral("cell:") + QString::number(index));
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(34, 34);
    // Expanding lets the three columns share the width. The height stays at the hint's 36.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PaletteCell::setLook(const player::CellLook& look) {
    look_ = look;
    // Schedules a repaint so the new look shows at once.
    update();
}

QSize PaletteCell::sizeHint() const {
    return {40, 36};
}

void PaletteCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(look_.border ? QPen(Qt::black, 1) : Qt::NoPen);
    painter.setBrush(look_.background);
    // Inset by half a pixel so the 1-pixel border falls on pixel centres and is not clipped at the
    // widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QFont font = themeFont(QString::fromLatin1(kFontFamily), 13, look_.bold ? 700 : 400);
    painter.setFont(font);
    painter.setPen(look_.label);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

TestSidebar::TestSidebar(int questionCount, SubmitCallback onSubmit, bool dark, QWidget* parent)
    : QFrame(parent),
      onSubmit_(std::move(onSubmit)),
      count_(questionCount),
      dark_(dark),
      submit_(new mcq::FilledButton(QStringLiteral("Submit"), rgb(green800), rgb(white), this)),
      spinner_(new mcq::Spinner(22, this)) {
    setObjectName(QStringLiteral("testSidebar"));
    // Its own ground, grey by theme; drawn here since the palette is not a theme role.
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, rgb(dark ? grey800 : grey200));
    setPalette(ground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(8);

    // The order must match legend_ indices 0, 1 and 2, which refresh fills as attempted, skipped
    // and left.
    const QRgb squares[] = {green, amber300, dark ? grey600 : grey300};
    for (QRgb square : squares) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* text = new QLabel(this);
        text->setFont(themeFont(QString::fromLatin1(kFontFamily), 13));
        QPalette ink = text->palette();
        ink.setColor(QPalette::WindowText, rgb(dark ? white : black));
        text->setPalette(ink);
        row->addWidget(legendSquare(square, this));
        row->addWidget(text, 1);
        column->addLayout(row);
        // refresh indexes legend_[0] to legend_[2] directly, so this loop must make exactly these
        // three rows.
        legend_.append(text);
    }

    auto* scroll = new ScrollColumn(this);
    scroll->setObjectName(QStringLiteral("paletteScroll"));
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    // grid_ is kept so that ensureCells can fill this widget later.
    grid_ = new QGridLayout(grid);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(6);
    scroll->setColumn(grid);
    column->addWidget(scroll, 1);

    column->addWidget(submit_);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    // Hidden until setSubmitting(true) shows it.
    spinner_->hide();
    connect(submit_, &QAbstractButton::clicked, this, [this] { _handleSubmit(); });
}

void TestSidebar::refresh(int current, const QStringList& answers,
                          const std::vector<bool>& visited) {
    // Stored so that cells made later by ensureCells, and every redraw, use the latest session
    // state.
    current_ = current;
    answers_ = answers;
    visited_ = visited;
    const player::PaletteCounts counts = player::paletteCounts(answers, visited);
    legend_[0]->setText(QStringLiteral("Attempted: ") + QString::number(counts.attempted));
    legend_[1]->setText(QStringLiteral("Skipped: ") + QString::number(counts.skipped));
    legend_[2]->setText(QStringLiteral("Left: ") + QString::number(counts.left));
    // Before the first show cells_ is empty, so only the legend changes.
    redrawCells();
}

void TestSidebar::redrawCells() {
    for (int i = 0; i < cells_.size(); ++i) {
        cells_[i]->setLook(player::paletteCellLook(i, current_, answers_, visited_, dark_));
    }
}

void TestSidebar::ensureCells() {
    // Returns when the cells already exist, so a second show adds no duplicates, and also returns
    // for a test of no questions.
    if (!cells_.isEmpty() || count_ == 0) {
        return;
    }
    QWidget* grid = grid_->parentWidget();
    for (int i = 0; i < count_; ++i) {
        auto* cell = new PaletteCell(i, grid);
        grid_->addWidget(cell, i / kColumns, i % kColumns);
        // i is captured by value, so each cell reports its own index.
        connect(cell, &QAbstractButton::clicked, this, [this, i] { emit cellTapped(i); });
        // The grid widget may already be visible, and a child added to a visible parent stays
        // hidden until it is shown.
        cell->show();
        cells_.append(cell);
    }
    // Adds an empty stretching row after the last one: 10 questions fill rows 0 to 3, and row 4
    // takes the spare height so the cells stay at the top.
    grid_->setRowStretch(grid_->rowCount(), 1);
    redrawCells();
}

void TestSidebar::showEvent(QShowEvent* event) {
    // Runs before the base handler so the cells exist when the frame appears.
    ensureCells();
    QFrame::showEvent(event);
}

QStringList TestSidebar::legendTexts() const {
    QStringList texts;
    for (const QLabel* line : legend_) {
        texts << line->text();
    }
    return texts;
}

int TestSidebar::_getAttemptedCount(const QStringList& answers) {
    // Every question is passed as visited, so only the answers can change the result.
    return player::paletteCounts(answers, std::vector<bool>(answers.size(), true)).attempted;
}

int TestSidebar::_getSkippedCount(const QStringList& answers, const std::vector<bool>& visited) {
    return player::paletteCounts(answers, visited).skipped;
}

int TestSidebar::_getRemainingCount(const QStringList& answers, const std::vector<bool>& visited) {
    return player::paletteCounts(answers, visited).left;
}

void TestSidebar::setSubmitting(bool submitting) {
    submitting_ = submitting;
    // Disabling the button and setting submitting_ both block a second submission.
    submit_->setEnabled(!submitting);
    spinner_->setVisible(submitting);
}

QCoro::Task<void> TestSidebar::_handleSubmit() {
    // A tap while a submission runs, or a sidebar made with no callback, does nothing.
    if (submitting_ || !onSubmit_) {
        co_return;
    }
    setSubmitting(true);
    // self becomes null if the sidebar is deleted during the awaits below, so it is checked before
    // the sidebar is touched again.
    QPointer<TestSidebar> self(this);
    // The callback is copied out: the submission may delete this palette with its screen.
    const SubmitCallback submit = onSubmit_;
    bool failed = false;
    try {
        // An exception derived from std::exception is logged and the guard delay still follows.
        // Other exceptions leave the coroutine.
        co_await submit();
    } catch (const std::exception& e) {
        failed = true;
        qWarning().noquote() << "Submitting the test failed:" << e.what();
    }
    // Submit stays disabled for kSubmitGuardMs (4000 ms) after the callback ends, whether or not
    // it failed. It is enabled again only when the delay reports true and the sidebar still
    // exists.
    const bool stillShown = co_await engine::delay(self, kSubmitGuardMs);
    if (stillShown && self) {
        self->setSubmitting(false);
    }
    (void)failed;
}

}  // namespace lumi
