/*
 * Shows dialogs without a nested event loop. showDialog opens the dialog window-modal, suspends on
 * a FinishedAwaiter until the dialog finishes or is destroyed, then hides and frees it.
 * showConfirmDialog and showAlertDialog build a plain title, text and buttons dialog with
 * makeMessageDialog and reduce the result code to a bool or to nothing.
 */
#include "engine/dialogs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <coroutine>

namespace engine {

namespace {

// Resumes once: when the dialog finishes, or (later, from the event loop, so that nothing
// half-destroyed is touched) when it is destroyed unanswered.
class FinishedAwaiter {
  public:
    // The QPointer turns null if the dialog is destroyed before or during the wait, which
    // await_ready relies on.
    explicit FinishedAwaiter(QDialog* dialog) : dialog_(dialog) {}

    // A dialog already gone never suspends, and await_resume gives the default QDialog::Rejected.
    bool await_ready() const noexcept { return dialog_.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        state->handle = handle;
        QObject::connect(dialog_, &QDialog::finished, [state](int result) {
            // The shared resumed flag ensures the coroutine resumes once. For example, finished
            // fires and resumes it, and then the dialog's later deletion queues the destroyed
            // path, which finds resumed set and returns.
            if (state->resumed) {
                return;
            }
            state->resumed = true;
            state->result = result;
            state->handle.resume();
        });
        QObject::connect(dialog_, &QObject::destroyed, [state] {
            // The resume waits for the event loop so the coroutine never runs inside the dialog's
            // destructor. The application object is the timer's context because the dialog will
            // not outlive it.
            QTimer::singleShot(0, QCoreApplication::instance(), [state] {
                if (state->resumed) {
                    return;
                }
                state->resumed = true;
                state->handle.resume();
            });
        });
    }
    // Stays QDialog::Rejected when the resume came from destruction rather than finished.
    int await_resume() const noexcept { return state_->result; }

  private:
    struct State {
        std::coroutine_handle<> handle;
        bool resumed = false;
        int result = QDialog::Rejected;
    };
    QPointer<QDialog> dialog_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

QDialog* makeMessageDialog(QWidget* parent, const QString& title, const QString& text,
                           const QStringList& buttons) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    auto* body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(body);
    auto* row = new QDialogButtonBox(dialog);
    // The first button accepts, the second (if any) rejects.
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = row->addButton(
            buttons[i], i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
        // Without auto-default, a button does not become the dialog's default just because it gets
        // focus.
        button->setAutoDefault(false);
    }
    QObject::connect(row, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(row, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(row);
    return dialog;
}

}  // namespace

QCoro::Task<int> showDialog(QDialog* dialog) {
    // The dialog may be destroyed with its parent while this coroutine waits, so the raw pointer
    // is not used after the resume.
    QPointer<QDialog> guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the caller's coroutine suspends instead of
    // blocking.
    dialog->open();
    // Named, not a temporary of the co_await expression (GCC 12 mishandles those).
    FinishedAwaiter awaiter(dialog);
    const int result = co_await awaiter;
    if (guard) {
        guard->hide();
        // The resume runs inside the finished signal emitted by the dialog's own code, so deleting
        // it at once would free an object still running. deleteLater defers that to the event
        // loop.
        guard->deleteLater();
    }
    co_return result;
}

QCoro::Task<bool> showConfirmDialog(QWidget* parent, QString title, QString text, QString yesText,
                                    QString noText) {
    // The button list is built outside the co_await expression (GCC 12 rejects a braced list
    // there).
    QStringList buttons;
    buttons << yesText << noText;
    const int result = co_await showDialog(makeMessageDialog(parent, title, text, buttons));
    // Closing the window or pressing the second button both give Rejected, so either answers
    // false.
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> showAlertDialog(QWidget* parent, QString title, QString text, QString okText) {
    QStringList buttons;
    // A single button with AcceptRole; the close result is not used.
    buttons << okText;
    co_await showDialog(makeMessageDialog(parent, title, text, buttons));
}

}  // namespace engine
