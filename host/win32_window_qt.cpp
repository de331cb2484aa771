// The window contract on a toolkit top-level window.
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "engine/embedding.h"
#include "win32_window.h"

namespace host {

namespace {
// Counts Win32Window objects that are constructed and not yet destroyed. The destructor decrements
// it before its Teardown, so the last window's Teardown sees zero and clears g_classRegistered.
int g_liveWindows = 0;
bool g_classRegistered = false;
}  // namespace

// Maps the toolkit's window events onto the window's message table.
class HostWidget : public QWidget {
  public:
    // owner_ is a non-owning back pointer. Deletion on close is turned off, so the widget is only
    // deleted through Teardown's deleteLater.
    explicit HostWidget(Win32Window* owner) : owner_(owner) {
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Cuts the link to the owner, so that events reaching the widget after Teardown, before its
    // deferred deletion, go to no Win32Window.
    void forget() { owner_ = nullptr; }

  protected:
    // Forwards the events that matter to the owner's message table, then always hands the event to
    // QWidget so the toolkit's own handling still runs.
    bool event(QEvent* event) override {
        if (owner_ != nullptr) {
            switch (event->type()) {
                case QEvent::Resize:
                    owner_->HandleMessage(WindowMessage::Size);
                    break;
                case QEvent::WindowActivate:
                    owner_->HandleMessage(WindowMessage::Activate);
                    break;
                case QEvent::ApplicationFontChange:
                    owner_->HandleMessage(WindowMessage::FontChange);
                    break;
                case QEvent::ScreenChangeInternal:
                    owner_->HandleMessage(WindowMessage::DpiChanged);
                    break;
                case QEvent::ApplicationPaletteChange:
                case QEvent::ThemeChange:
                    owner_->HandleMessage(WindowMessage::ThemeChanged);
                    break;
                default:
                    break;
            }
        }
        return QWidget::event(event);
    }

    // Accepting the close lets the toolkit close the window. The Destroy message then tears the
    // window down and can end the message loop.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (owner_ != nullptr) {
            owner_->HandleMessage(WindowMessage::Destroy);
        }
    }

  private:
    Win32Window* owner_;
};

Win32Window::Win32Window() {
    ++g_liveWindows;
}

Win32Window::~Win32Window() {
    --g_liveWindows;
    Teardown();
}

bool Win32Window::Open(const std::string& title, Point origin, Size size) {
    // Tears down any earlier widget first, so calling Open again replaces the window instead of
    // keeping two.
    Teardown();
    // Stands in for the window class, which the toolkit keeps itself.
    g_classRegistered = true;

    // Uses the screen under the origin, falling back to the primary screen. With no screen at all,
    // Open fails before creating a widget.
    QScreen* screen = QGuiApplication::screenAt(QPoint(origin.x, origin.y));
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return false;
    }
    // The toolkit's device-pixel ratio is the monitor's DPI / 96.
    const qreal ratio = screen->devicePixelRatio();
    // Rounds to the nearest DPI. For example, a ratio of 1.5 gives 96*1.5+0.5 = 144.5, which
    // becomes 144, so ScaleForDpi scales by 1.5.
    const auto dpi = static_cast<unsigned>(kBaseDpi * ratio + 0.5);
    const Rect device = ScaleForDpi(origin, size, dpi);

    auto* widget = new HostWidget(this);
    widget->setWindowTitle(QString::fromStdString(title));
    widget->setScreen(screen);
    // The toolkit places in logical pixels: the device rectangle divided by the ratio.
    widget->setGeometry(qRound(device.x / ratio), qRound(device.y / ratio),
                        qRound(device.width / ratio), qRound(device.height / ratio));
    // The widget is not shown here; it stays hidden until Reveal.
    window_ = widget;

    const QRect placed = widget->geometry();
    // The geometry is logged in device pixels by multiplying the placed logical geometry back by
    // the ratio.
    std::fprintf(stderr,
                 "quizharbor: window \"%s\" created at %d,%d size %dx%d device pixels, "
                 "visible: %s\n",
                 title.c_str(), qRound(placed.x() * ratio), qRound(placed.y() * ratio),
                 qRound(placed.width() * ratio), qRound(placed.height() * ratio),
                 widget->isVisible() ? "yes" : "no");
    UpdateTitleBarTheme(widget);
    // Open's result is whatever the subclass's OnWindowCreated returns.
    return OnWindowCreated();
}

void Win32Window::EmbedChildWindow(NativeWindow content) {
    // The content is recorded even when either handle is null, but it is only reparented and sized
    // once both exist.
    childContent_ = content;
    if (window_ == nullptr || content == nullptr) {
        return;
    }
    content->setParent(window_);
    // Fills the whole client area; later Size messages keep it filled.
    content->setGeometry(window_->rect());
    content->show();
    content->setFocus();
}

void Win32Window::Reveal() {
    if (window_ == nullptr) {
        return;
    }
    window_->showNormal();
    std::fprintf(stderr, "quizharbor: first frame drawn, window shown, visible: %s\n",
                 window_->isVisible() ? "yes" : "no");
}

Rect Win32Window::QueryClientRect() const {
    if (window_ == nullptr) {
        return {};
    }
    // rect() is in the widget's own coordinates, so x and y are 0.
    const QRect r = window_->rect();
    return Rect{r.x(), r.y(), r.width(), r.height()};
}

// Runs OnWindowDestroyed before anything is released, so a subclass still sees the window.
void Win32Window::Teardown() {
    OnWindowDestroyed();
    if (window_ != nullptr) {
        auto* widget = static_cast<HostWidget*>(window_);
        // window_ is cleared before the widget is hidden, and forget() runs first, so events
        // raised by hide() reach no owner.
        window_ = nullptr;
        widget->forget();
        widget->hide();
        // Deletion is deferred to the event loop, because Teardown can run from inside this
        // widget's own closeEvent.
        widget->deleteLater();
    }
    childContent_ = nullptr;
    // The flag is only cleared once no Win32Window objects remain.
    if (g_liveWindows == 0) {
        g_classRegistered = false;
    }
}

void Win32Window::HandleMessage(WindowMessage message) {
    switch (message) {
        case WindowMessage::Destroy: {
            Teardown();
            if (quitOnDestroy_) {
                // Only the window marked by SetPostQuitOnDestroy ends the message loop, with exit
                // code 0.
                engine::PlatformRuntime::quitMessageLoop(0);
            }
            break;
        }
        case WindowMessage::Size:
            if (childContent_ != nullptr && window_ != nullptr) {
                childContent_->setGeometry(window_->rect());
                childContent_->update();
            }
            break;
        case WindowMessage::Activate:
            if (childContent_ != nullptr) {
                childContent_->setFocus();
            }
            break;
        case WindowMessage::DpiChanged:
            // The toolkit moves and rescales the window to the new monitor itself.
            break;
        // On this platform UpdateTitleBarTheme does nothing, so theme changes have no effect here.
        case WindowMessage::ThemeChanged:
            UpdateTitleBarTheme(window_);
            break;
        case WindowMessage::FontChange:
            break;
    }
}

// The window manager draws the title bar here and follows the desktop theme on its own.
void UpdateTitleBarTheme(NativeWindow) {}

}  // namespace host
