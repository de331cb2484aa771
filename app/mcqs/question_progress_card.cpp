/*
 * Builds the player's header rows. Each row has a back arrow, a "Q. n / m" chip and a red round
 * button. The timed card ends with a countdown chip; the untimed card ends with a chip showing the
 * current question's outcome. Button clicks are forwarded as the card's own signals, and the
 * screen pushes changes back through setCurrent and setRemainingSeconds. Both constructors set
 * initial texts so the chips have a size before the first update.
 */
#include "mcqs/question_progress_card.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "icons.h"
#include "mcqs/mcq_colours.h"

namespace lumi {

using namespace mcq_colour;

namespace {

constexpr int kRoundButton = 38;

QToolButton* backArrow(bool dark, QWidget* parent) {
    auto* back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("headerBack"));
    back->setAccessibleName(QStringLiteral("Back"));
    // The arrow is white on a dark theme and black87 on a light one.
    back->setIcon(icons::icon(QStringLiteral("arrow_back"), rgb(dark ? white : black87), 26));
    back->setIconSize(QSize(26, 26));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    return back;
}

QHBoxLayout* headerRow(QWidget* header) {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(10);
    return row;
}

}  // namespace

QString positionText(int index, int count) {
    // The index is zero-based and shown one-based: index 0 of 20 gives "Q. 1 / 20".
    return QStringLiteral("Q. %1 / %2").arg(index + 1).arg(count);
}

QuestionProgressCard::QuestionProgressCard(int questionCount, bool dark, QWidget* parent)
    : QWidget(parent),
      count_(questionCount),
      back_(backArrow(dark, this)),
      position_(new mcq::Chip(rgb(green800), rgb(white), this)),
      palette_(new mcq::CircleButton(QStringLiteral("question_mark"), rgb(red), rgb(white),
                                     kRoundButton, this)),
      time_(new mcq::Chip(rgb(orange), inkOn(rgb(orange)), this)) {
    setObjectName(QStringLiteral("questionProgressCard"));
    position_->setObjectName(QStringLiteral("positionChip"));
    palette_->setObjectName(QStringLiteral("paletteButton"));
    palette_->setAccessibleName(QStringLiteral("Question palette"));
    time_->setObjectName(QStringLiteral("timeChip"));
    time_->setIcon(QStringLiteral("timer"));
    auto* row = headerRow(this);
    row->addWidget(back_);
    row->addWidget(position_);
    row->addWidget(palette_);
    // The stretch pushes the last chip to the right edge of the row.
    row->addStretch();
    row->addWidget(time_);
    connect(back_, &QToolButton::clicked, this, &QuestionProgressCard::backRequested);
    connect(palette_, &QAbstractButton::clicked, this, &QuestionProgressCard::paletteRequested);
    // Initial texts give the chips a real size hint before the screen first updates them.
    setCurrent(0);
    setRemainingSeconds(0);
}

void QuestionProgressCard::setCurrent(int index) {
    position_->setText(lumi::positionText(index, count_));
}

void QuestionProgressCard::setRemainingSeconds(qint64 seconds) {
    time_->setText(player::formatRemaining(seconds));
}

QuestionProgressCardWithoutTime::QuestionProgressCardWithoutTime(int questionCount, bool dark,
                                                                 QWidget* parent)
    : QWidget(parent),
      count_(questionCount),
      back_(backArrow(dark, this)),
      position_(new mcq::Chip(rgb(green800), rgb(white), this)),
      panel_(new mcq::CircleButton(QStringLiteral("question_mark"), rgb(red), rgb(white),
                                   kRoundButton, this)),
      status_(new mcq::Chip(rgb(grey600), rgb(white), this)) {
    setObjectName(QStringLiteral("questionProgressCardWithoutTime"));
    position_->setObjectName(QStringLiteral("positionChip"));
    panel_->setObjectName(QStringLiteral("panelButton"));
    panel_->setAccessibleName(QStringLiteral("Question overview"));
    status_->setObjectName(QStringLiteral("statusChip"));
    auto* row = headerRow(this);
    row->addWidget(back_);
    row->addWidget(position_);
    row->addWidget(panel_);
    row->addStretch();
    row->addWidget(status_);
    connect(back_, &QToolButton::clicked, this, &QuestionProgressCardWithoutTime::backRequested);
    connect(panel_, &QAbstractButton::clicked, this,
            &QuestionProgressCardWithoutTime::panelRequested);
    // The untimed card starts on the first question shown as skipped: a grey chip with the
    // skip_next icon.
    setCurrent(0, player::Outcome::skipped);
}

void QuestionProgressCardWithoutTime::setCurrent(int index, player::Outcome outcome) {
    position_->setText(lumi::positionText(index, count_));
    // Text, icon and colour are all set on every call, so the chip always matches the given
    // outcome.
    status_->setText(_getQuestionStatusText(outcome));
    status_->setIcon(_getQuestionStatusIcon(outcome));
    status_->setColours(_getQuestionStatusColor(outcome), rgb(white));
}

QString QuestionProgressCardWithoutTime::_getQuestionStatusText(player::Outcome outcome) {
    return player::outcomeName(outcome);
}

// right maps to check and wrong to close. skipped, or any value outside the enum, falls through to
// skip_next.
QString QuestionProgressCardWithoutTime::_getQuestionStatusIcon(player::Outcome outcome) {
    switch (outcome) {
        case player::Outcome::right:
            return QStringLiteral("check");
        case player::Outcome::wrong:
            return QStringLiteral("close");
        case player::Outcome::skipped:
            break;
    }
    return QStringLiteral("skip_next");
}

// Matches the icon choice: green800 for right, red800 for wrong, and grey600 for skipped or any
// other value.
QColor QuestionProgressCardWithoutTime::_getQuestionStatusColor(player::Outcome outcome) {
    switch (outcome) {
        case player::Outcome::right:
            return rgb(green800);
        case player::Outcome::wrong:
            return rgb(red800);
        case player::Outcome::skipped:
            break;
    }
    return rgb(grey600);
}

}  // namespace lumi
