/*
 * Builds the syllabus screen's dialogs from the shared texts: a reset question, an information
 * dialog, and a confirmation whose confirm button stays disabled and faded while a one-second
 * timer counts down. When the count reaches 0, the button is enabled and the fade is removed.
 */
#include "syllabu/syllabus_dialogs.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "syllabu/syllabus_texts.h"

namespace lumi::syllabus {

// Cancel is wired to reject and Reset to accept, so the caller tells them apart by the dialog's
// result.
ScreenDialog* makeResetDialog(QWidget* screen, const ThemeData& theme) {
    auto* dialog = new ScreenDialog(screen, theme, QString::fromUtf8(text::kResetTitle),
                                    QString::fromUtf8(text::kResetText));
    QObject::connect(dialog->addButton(QString::fromUtf8(text::kCancel)), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    QObject::connect(dialog->addButton(QString::fromUtf8(text::kReset)), &QPushButton::clicked,
                     dialog, &QDialog::accept);
    return dialog;
}

ScreenDialog* makeInfoDialog(QWidget* screen, const ThemeData& theme) {
    QStringList lines;
    for (const char* line : text::kInfoLines) {
        lines << QString::fromUtf8(line);
    }
    // The body is the info lines joined by newlines, then a blank line, then the closing text.
    const QString body = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                         QString::fromUtf8(text::kInfoClosing);
    auto* dialog = new ScreenDialog(screen, theme, QString::fromUtf8(text::kInfoTitle), body);
    QObject::connect(dialog->addButton(QString::fromUtf8(text::kClose)), &QPushButton::clicked,
                     dialog, &QDialog::accept);
    return dialog;
}

ConfirmResetDialog::ConfirmResetDialog(QWidget* screen, const ThemeData& theme)
    : ScreenDialog(screen, theme, QString::fromUtf8(text::kConfirmTitle),
                   QString::fromUtf8(text::kConfirmText)),
      countdown_(new QTimer(this)),
      remaining_(text::kResetCountdownSeconds) {
    cancel_ = addButton(QString::fromUtf8(text::kCancel));
    confirm_ = addButton(confirmLabel(remaining_));
    confirm_->setObjectName(QStringLiteral("confirmResetButton"));
    confirm_->setEnabled(false);
    // The theme's text buttons keep their colour when disabled; the fade shows the wait.
    auto* fade = new QGraphicsOpacityEffect(confirm_);
    fade->setOpacity(0.38);
    confirm_->setGraphicsEffect(fade);
    // Cancel calls done(Rejected) directly, because this class overrides reject() to do nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    countdown_->setInterval(1000);
    connect(countdown_, &QTimer::timeout, this, &ConfirmResetDialog::tick);
    countdown_->start();
}

// A count of 1 or more appends "(n)" to the prefix, for example "(3)"; at 0 the prefix stands
// alone.
QString ConfirmResetDialog::confirmLabel(int remaining) {
    const QString prefix = QString::fromUtf8(text::kResetCountdownPrefix);
    return remaining >= 1 ? prefix + QStringLiteral("(%1)").arg(remaining) : prefix;
}

void ConfirmResetDialog::tick() {
    // The count is clamped at 0, so an extra tick cannot make it negative.
    remaining_ = std::max(remaining_ - 1, 0);
    confirm_->setText(confirmLabel(remaining_));
    if (remaining_ == 0) {
        countdown_->stop();
        confirm_->setEnabled(true);
        // Setting a null effect deletes the fade, so the enabled button is drawn at full opacity.
        confirm_->setGraphicsEffect(nullptr);
    }
}

}  // namespace lumi::syllabus
