/*
 * The download's progress screen. GuardedScreenDialog is a modal dialog over a screen that back
 * keys and outside taps close only when it was made dismissible. ProgressValue is the shared
 * counter whose changes drive DownloadProgressDialog. Each change makes the dialog rebuild its
 * whole view state with downloadProgressViewStateFor, a pure function of (done, total, subjects).
 * The state feeds ProgressRing and the labels. _showProgressDialog opens the dialog, has it delete
 * itself once finished, and returns a closer that finishes it only while it still exists and is
 * shown.
 */
#include "tests_repository_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "icons.h"
#include "tests_repository.h"

namespace lumi {

namespace {

// The encouragement line is blue in both themes.
const QColor kEncouragementBlue(0x21, 0x96, 0xF3);
// Size given to themeFont for the heading, which is drawn at weight 700.
constexpr double kHeadingSize = 20;
// The heading's book emoji needs a colour-emoji font that few desktops have; the bundled icon
// font draws the same book everywhere.
const char* const kBookEmoji = "\U0001F4DA";
// Name of the book glyph in the bundled icon font, drawn at kBookIconSize in the title colour.
const char* const kBookIcon = "menu_book";
constexpr int kBookIconSize = 24;

// Uses the ARGB hex form so alpha survives. An opaque blue gives "color: #ff2196f3;".
QString colourRule(const QColor& colour) {
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

namespace text {
const char* const kHeading = "\U0001F4DA Downloading tests...";
const char* const kCurrentSubject = "Current subject: ";
const char* const kAllDone = "All subjects downloaded";
const char* const kProgress = "Progress: ";
const char* const kWorking = "Please wait, we're working on making you a bit smarter.";
const char* const kFinished = "Congratulations! You're now ready to tackle any question.";
}  // namespace text

// Escape, or Alt+Left; Left without Alt is an ordinary key.
bool isBackKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Escape ||
           (key->key() == Qt::Key_Left && key->modifiers().testFlag(Qt::AltModifier));
}

}  // namespace

// --- the guarded dialog

GuardedScreenDialog::GuardedScreenDialog(QWidget* screen, const ThemeData& theme,
                                         const QString& title, const QString& text,
                                         bool dismissible)
    : ScreenDialog(screen, theme, title, text), dismissible_(dismissible) {
    // The screen dialog dims the screen by its object name, which callers give their own; by
    // class instead, or the theme's opaque dialog background hides the screen and the card.
    setStyleSheet(styleSheet() + QStringLiteral("\nlumi--GuardedScreenDialog { "
                                                "background-color: rgba(0, 0, 0, 138); }"));
}

// A dialog that is not dismissible ignores every reject, so it stays up until code ends it through
// finish().
void GuardedScreenDialog::reject() {
    // A tap beside the card and the back keys end here.
    if (dismissible_) {
        ScreenDialog::reject();
    }
}

// Accepting ShortcutOverride makes Qt deliver the key as a key press to this dialog instead of
// firing a shortcut, so keyPressEvent below gets it.
bool GuardedScreenDialog::event(QEvent* event) {
    // Claimed before the navigator's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && isBackKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return ScreenDialog::event(event);
}

// Back keys go through reject() and so obey the dismissible flag.
void GuardedScreenDialog::keyPressEvent(QKeyEvent* event) {
    if (isBackKey(event)) {
        event->accept();
        reject();
        return;
    }
    ScreenDialog::keyPressEvent(event);
}

// --- the progress value and what it shows

void ProgressValue::setValue(int value) {
    // An unchanged value emits nothing, so the dialog refreshes only on a real step.
    if (value == value_) {
        return;
    }
    value_ = value;
    emit changed(value);
}

// With done 3, total 11: ring 3/11 ≈ 0.273, "Progress: 3/11", subject subjects[3], and the
// odd-count encouragement. With done 11 the finished texts show and encouragement stays empty.
// With total 0 the ring is 0 and, because 0 < 0 is false, the finished texts show.
DownloadProgressViewState downloadProgressViewStateFor(int done, int total,
                                                       const QStringList& subjects) {
    DownloadProgressViewState state;
    state.ring = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    state.heading = QString::fromUtf8(text::kHeading);
    state.progressLine = QLatin1String(text::kProgress) + QString::number(done) + QLatin1Char('/') +
                         QString::number(total);
    if (done < total) {
        // A negative done, or a subjects list shorter than total, gives an empty subject name
        // instead of an out-of-range index.
        const QString current = done >= 0 && done < subjects.size() ? subjects[done] : QString();
        state.subjectLine = QLatin1String(text::kCurrentSubject) + current;
        state.message = QLatin1String(text::kWorking);
        // Set only while working; the finished state leaves it unset, which hides the label in
        // refresh().
        state.encouragement = TestsRepository::_getEncouragementMessage(done);
    } else {
        state.subjectLine = QLatin1String(text::kAllDone);
        state.message = QLatin1String(text::kFinished);
    }
    return state;
}

// --- the ring

ProgressRing::ProgressRing(const ThemeData& theme, QWidget* parent)
    : QWidget(parent), track_(theme.marks.progressTrack), arc_(theme.marks.progress) {
    setObjectName(QStringLiteral("progressRing"));
    // Fixed to its size hint so the column layout cannot stretch the circle.
    setFixedSize(sizeHint());
}

void ProgressRing::setValue(double value) {
    // Clamped so any fraction draws between nothing and one full circle.
    value_ = std::clamp(value, 0.0, 1.0);
    update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    constexpr int kStroke = 4;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by the stroke width so the pen is not clipped at the widget edge.
    const QRectF box = QRectF(rect()).adjusted(kStroke, kStroke, -kStroke, -kStroke);
    painter.setPen(QPen(track_, kStroke));
    painter.drawEllipse(box);
    // Example: value 0.25 gives span -1440, a quarter turn from twelve to three o'clock.
    painter.setPen(QPen(arc_, kStroke, Qt::SolidLine, Qt::FlatCap));
    // From twelve o'clock, clockwise; Qt counts sixteenths of a degree anticlockwise.
    painter.drawArc(box, 90 * 16, -int(value_ * 360 * 16));
}

// --- the progress dialog

DownloadProgressDialog::DownloadProgressDialog(QWidget* screen, const ThemeData& theme,
                                               std::shared_ptr<ProgressValue> progress, int total,
                                               QStringList subjects)
    : GuardedScreenDialog(screen, theme, QString(), QString(), false),
      progress_(std::move(progress)),
      total_(total),
      subjects_(std::move(subjects)),
      ring_(new ProgressRing(theme, card())),
      headingIcon_(new QLabel(card())),
      heading_(new QLabel(card())),
      subjectLine_(new QLabel(card())),
      progressLine_(new QLabel(card())),
      message_(new QLabel(card())),
      encouragement_(new QLabel(card())) {
    setObjectName(QStringLiteral("downloadProgressDialog"));
    // The column is the whole content: no title or text row of the plain screen dialog.
    for (const char* name : {"dialogTitle", "dialogText"}) {
        if (auto* label = card()->findChild<QLabel*>(QLatin1String(name))) {
            label->hide();
        }
    }
    heading_->setObjectName(QStringLiteral("progressHeading"));
    heading_->setFont(themeFont(theme.fontFamily, kHeadingSize, 700));
    heading_->setStyleSheet(colourRule(theme.dialog.title.color));
    headingIcon_->setObjectName(QStringLiteral("progressHeadingIcon"));
    headingIcon_->setPixmap(
        icons::pixmap(QString::fromLatin1(kBookIcon), theme.dialog.title.color, kBookIconSize));
    subjectLine_->setObjectName(QStringLiteral("progressSubject"));
    progressLine_->setObjectName(QStringLiteral("progressCount"));
    message_->setObjectName(QStringLiteral("progressMessage"));
    encouragement_->setObjectName(QStringLiteral("progressEncouragement"));
    // The card's layout is taken to be a vertical box. at counts inserts, so the ring, the heading
    // row and the four labels stay in that order ahead of whatever the card already holds.
    auto* column = static_cast<QVBoxLayout*>(card()->layout());
    int at = 0;
    column->insertWidget(at++, ring_, 0, Qt::AlignHCenter);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(6);
    headingRow->addStretch();
    headingRow->addWidget(headingIcon_);
    headingRow->addWidget(heading_);
    headingRow->addStretch();
    column->insertLayout(at++, headingRow);
    heading_->setAlignment(Qt::AlignHCenter);
    for (QLabel* label : {subjectLine_, progressLine_, message_, encouragement_}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        label->setFont(fontFor(theme.dialog.content, font()));
        label->setStyleSheet(colourRule(label == encouragement_ ? kEncouragementBlue
                                                                : theme.dialog.content.color));
        column->insertWidget(at++, label);
    }

    // The dialog is the connection's context, so the link drops when the dialog is destroyed even
    // though the shared ProgressValue may live on.
    connect(progress_.get(), &ProgressValue::changed, this, [this] { refresh(); });
    refresh();
}

void DownloadProgressDialog::refresh() {
    state_ = downloadProgressViewStateFor(progress_->value(), total_, subjects_);
    ring_->setValue(state_.ring);
    const QString book = QString::fromUtf8(kBookEmoji);
    // The icon replaces the emoji only when the heading starts with it and the icon font is
    // loaded; otherwise the heading keeps the emoji as text.
    const bool drawnBook = state_.heading.startsWith(book) && icons::isLoaded();
    headingIcon_->setVisible(drawnBook);
    // Drops the emoji's UTF-16 units and the space after it.
    heading_->setText(drawnBook ? state_.heading.mid(book.size()).trimmed() : state_.heading);
    subjectLine_->setText(state_.subjectLine);
    progressLine_->setText(state_.progressLine);
    message_->setText(state_.message);
    encouragement_->setVisible(state_.encouragement.has_value());
    encouragement_->setText(state_.encouragement.value_or(QString()));
    // The card is placed by hand for its wrapped height.
    QResizeEvent resize(size(), size());
    resizeEvent(&resize);
}

std::function<void()> _showProgressDialog(QWidget* context, const ThemeData& theme,
                                          std::shared_ptr<ProgressValue> progress, int total,
                                          QStringList subjects) {
    auto* dialog =
        new DownloadProgressDialog(context, theme, std::move(progress), total, std::move(subjects));
    // The dialog owns its lifetime: it is deleted after it finishes, however it ends.
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
    // The QPointer turns null once the dialog is deleted, so a late call of the closer does
    // nothing. The isHidden check keeps it from finishing a dialog that has already closed.
    QPointer<DownloadProgressDialog> guard(dialog);
    return [guard] {
        if (guard && !guard->isHidden()) {
            guard->finish();
        }
    };
}

}  // namespace lumi
