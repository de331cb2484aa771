/*
 * Shows one of three pages in a stacked layout: a busy indicator while pending, an error label
 * after a failure, or widget content given by the caller once done. state_ records which kind was
 * shown last.
 */
#include "engine/async_view.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace engine {

// The pending page is added first and made current, so a new view starts out busy.
AsyncView::AsyncView(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    pending_ = new QWidget(this);
    auto* pendingLayout = new QVBoxLayout(pending_);
    auto* spinner = new QProgressBar(pending_);
    spinner->setObjectName(QStringLiteral("progressIndicator"));
    spinner->setRange(0, 0);  // busy
    spinner->setTextVisible(false);
    spinner->setFixedWidth(48);
    pendingLayout->addStretch();
    pendingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    pendingLayout->addStretch();

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("errorText"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);

    stack_->addWidget(pending_);
    stack_->addWidget(error_);
    stack_->setCurrentWidget(pending_);
}

void AsyncView::showPending() {
    state_ = State::Pending;
    stack_->setCurrentWidget(pending_);
}

void AsyncView::showError(const QString& message) {
    state_ = State::Failed;
    error_->setText(QStringLiteral("Error: ") + message);
    stack_->setCurrentWidget(error_);
}

void AsyncView::showContent(QWidget* content) {
    // The previous content leaves the stack and is deleted later. Passing the same widget again
    // keeps it alive.
    if (content_ && content_ != content) {
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    state_ = State::Done;
    // A null content still discards the old one and marks the state Done, but adds no page.
    if (content != nullptr) {
        stack_->addWidget(content);
        stack_->setCurrentWidget(content);
    }
}

QString AsyncView::errorText() const {
    // The label keeps its old text after showPending, so the state decides whether it counts.
    return state_ == State::Failed ? error_->text() : QString();
}

QWidget* AsyncView::content() const {
    return content_;
}

}  // namespace engine
