/*
 * Keeps a stack of screens where only the last one is shown and focused, and lets coroutines await
 * the value a screen is popped with. Every removal goes through removeScreen, which deletes the
 * screen later, focuses the new top and resumes each Waiter whose screen left or was already
 * destroyed. A Waiter is registered before its screen is pushed, and its handle is filled only
 * when the awaiting coroutine suspends. AppBar finds its enclosing Navigator through the widget
 * parents, shows a back button only when a pop is possible, and sends clicks to back().
 */
#include "engine/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <coroutine>

namespace engine {

// One pending pushForResult: the QPointer reads null once the screen is destroyed, and the
// coroutine keeps its own share of result, so the value outlives this object.
struct Navigator::Waiter {
    QPointer<QWidget> screen;
    std::coroutine_handle<> handle;
    std::shared_ptr<QVariant> result = std::make_shared<QVariant>();
};

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Escape and Alt+Left act only while focus is on the navigator or one of its children.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &Navigator::back);
    }
}

// Waiters still pending here belong to screens that die with the navigator; their coroutines
// are not resumed into a half-destroyed stack.
Navigator::~Navigator() = default;

// Starts from the parent, so a Navigator passed in finds the one enclosing it, not itself; null or
// no match gives nullptr.
Navigator* Navigator::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w != nullptr;
         w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(w)) {
            return navigator;
        }
    }
    return nullptr;
}

void Navigator::push(QWidget* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    emit stackChanged();
}

namespace {

// Kept trivial and named at its co_await: GCC 12 mishandles awaiter temporaries that own
// resources.
struct PushAwaiter {
    std::coroutine_handle<>* slot;
    bool await_ready() const noexcept { return false; }
    // Always suspends and stores the handle into the Waiter, where removeScreen finds it.
    void await_suspend(std::coroutine_handle<> handle) const noexcept { *slot = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

// Resumes with the value given to pop(), or with an empty QVariant when the screen leaves through
// replace, replaceAll or outside destruction.
QCoro::Task<QVariant> Navigator::pushForResult(QWidget* screen) {
    auto* waiter = new Waiter{screen, {}};
    waiters_.emplace_back(waiter);
    std::shared_ptr<QVariant> result = waiter->result;
    push(screen);
    PushAwaiter awaiter{&waiter->handle};
    co_await awaiter;
    co_return *result;
}

void Navigator::replace(QWidget* screen) {
    QWidget* old = top();
    // Pushing before removing keeps the stack from ever being empty in between.
    push(screen);
    if (old != nullptr) {
        removeScreen(old, {});
    }
}

void Navigator::replaceAll(QWidget* screen) {
    push(screen);
    // The new screen is last, so it survives: [A,B] plus C gives [A,B,C], then A and B are removed
    // from the front, leaving [C].
    while (count() > 1) {
        removeScreen(widget(0), {});
    }
}

bool Navigator::pop(QVariant result) {
    // The root screen is never popped; back() on a one-screen stack does nothing.
    if (!canPop()) {
        return false;
    }
    removeScreen(top(), result);
    return true;
}

bool Navigator::canPop() const {
    return count() > 1;
}

QWidget* Navigator::top() const {
    return count() > 0 ? widget(count() - 1) : nullptr;
}

int Navigator::depth() const {
    return count();
}

void Navigator::back() {
    pop();
}

void Navigator::removeScreen(QWidget* screen, const QVariant& result) {
    removeWidget(screen);
    screen->hide();
    // Deferred deletion lets a handler running inside the screen, such as a back click, finish
    // first.
    screen->deleteLater();
    if (count() > 0) {
        setCurrentIndex(count() - 1);
        currentWidget()->setFocus();
    }
    // Finished waiters are taken out and the signal is sent before any resume, so a resumed
    // coroutine that pushes or pops sees a settled stack and cannot disturb this loop.
    std::vector<std::unique_ptr<Waiter>> done;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if ((*it)->screen == screen || (*it)->screen.isNull()) {
            *(*it)->result = (*it)->screen == screen ? result : QVariant();
            done.push_back(std::move(*it));
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    emit stackChanged();
    for (auto& waiter : done) {
        // The handle is empty if the coroutine never reached its suspension.
        if (waiter->handle) {
            waiter->handle.resume();
        }
    }
}

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent) {
    layout_ = new QHBoxLayout(this);
    back_ = new QToolButton(this);
    back_->setText(QStringLiteral("\u2190"));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setAutoRaise(true);
    back_->hide();
    title_ = new QLabel(title, this);
    QFont font = title_->font();
    // Scales the inherited size: 10 points becomes 13.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title_->setFont(font);
    layout_->addWidget(back_);
    layout_->addWidget(title_, 1);
    connect(back_, &QToolButton::clicked, this, [this] {
        if (auto* navigator = Navigator::of(this)) {
            navigator->back();
        }
    });
}

void AppBar::setTitle(const QString& title) {
    title_->setText(title);
}

QString AppBar::title() const {
    return title_->text();
}

// Actions follow the title, whose stretch of 1 pushes them to the right edge.
void AppBar::addAction(QWidget* action) {
    layout_->addWidget(action);
}

QWidget* AppBar::backButton() const {
    return back_;
}

void AppBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    auto* navigator = Navigator::of(this);
    // Decided at each show, so a screen pushed on top of another shows the button, while the root
    // screen hides it.
    back_->setVisible(navigator != nullptr && navigator->canPop());
}

}  // namespace engine
