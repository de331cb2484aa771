/*
 * Shows a short message in a dark label along the bottom of a top-level window, with at most one
 * open bar per window. A new show closes the open bar first, and every bar closes itself after its
 * duration. Closing bars are marked with a property, so current() skips bars that are hidden but
 * not yet deleted. The bar filters its window's events and places itself again on each resize.
 */
#include "engine/snack_bar.h"

#include <QEvent>
#include <QTimer>

namespace engine {

namespace {
const char* const kObjectName = "lumiSnackBar";
constexpr int kMargin = 16;
}  // namespace

SnackBar::SnackBar(QWidget* window) : QLabel(window) {
    setObjectName(QLatin1String(kObjectName));
    setWordWrap(true);
    setMargin(12);
    setStyleSheet(QStringLiteral("background-color: #323232; color: white; border-radius: 4px;"));
    window->installEventFilter(this);
}

SnackBar* SnackBar::current(QWidget* context) {
    if (context == nullptr) {
        return nullptr;
    }
    QWidget* window = context->window();
    // Only direct children of the window with this object name count.
    for (auto* bar :
         window->findChildren<SnackBar*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly)) {
        if (!bar->property("lumiClosing").toBool()) {
            return bar;
        }
    }
    return nullptr;
}

SnackBar* SnackBar::show(QWidget* context, const QString& message, int durationMs) {
    if (auto* old = current(context)) {
        old->setProperty("lumiClosing", true);
        old->hide();
        old->deleteLater();
    }
    auto* bar = new SnackBar(context->window());
    bar->setText(message);
    bar->place();
    bar->QLabel::show();
    bar->raise();
    QTimer::singleShot(durationMs, bar, [bar] {
        bar->setProperty("lumiClosing", true);
        bar->hide();
        bar->deleteLater();
    });
    return bar;
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        place();
    }
    return QLabel::eventFilter(watched, event);
}

void SnackBar::place() {
    auto* window = parentWidget();
    // Spans the window less both margins: 400 pixels wide gives 368; narrower than 32 clamps to 0.
    const int width = window->width() - 2 * kMargin;
    setFixedWidth(qMax(0, width));
    adjustSize();
    // The bar's bottom edge sits 16 pixels above the window's bottom edge.
    move(kMargin, window->height() - height() - kMargin);
}

}  // namespace engine
