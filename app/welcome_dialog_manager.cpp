/*
 * Shows a one-time welcome sheet over a window and records in the settings store when a button
 * closed it. showDialogIfNeeded checks for an earlier record, then awaits _showWelcomeDialog. That
 * builds a WelcomeSheet, wires its two buttons and suspends on SheetClosedAwaiter until the sheet
 * reports closed() or is destroyed. Only a close by a button leads to the local time being
 * written. The first "Maybe Later" press shows a short OverlayHint and leaves the sheet open; the
 * second press closes it, while "View Features" closes it and pushes HowToUsePage. While it is up,
 * the sheet covers the window, takes its input and shortcuts, and moves its panel when the window
 * resizes or an on-screen keyboard changes.
 */
#include "welcome_dialog_manager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

#include "engine/navigator.h"
#include "app_context.h"
#include "detached.h"
#include "home_screen.h"
#include "url_launcher.h"
#include "howtouse.h"
#include "settings_store.h"
#include "theme_provider.h"

namespace lumi {

namespace {

// Length of the panel's slide up from the bottom edge.
constexpr int kRiseMs = 200;
// How long the overlay hint stays before it is deleted.
constexpr int kHintMs = 2000;
// The panel's content is capped at this width; on wider windows, place() grows the side margins to
// centre it.
constexpr int kPanelMaxContentWidth = 640;
constexpr int kPanelSideMargin = 24;
// Translucent black behind the panel, alpha 138 of 255.
const QColor kBarrier(0, 0, 0, 138);

// Writes the colour as integer components for a style sheet, e.g. kBarrier gives "rgba(0, 0, 0,
// 138)".
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Local wall-clock time to the millisecond with no zone suffix; showDialogIfNeeded only tests
// whether a record exists and never reads this value back.
QString recordText(const QDateTime& localTime) {
    return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// The label has no parent here; the layout it is added to takes ownership. Its transparent
// background lets the panel's rounded fill show through.
QLabel* centredText(const QString& text, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
    return label;
}

// Resumes the waiting coroutine once: with true when the sheet reports closed(), with false when
// it is destroyed without that (its window went away). Resumed from the event loop, so the
// button click that closed the sheet has returned first.
class SheetClosedAwaiter {
  public:
    // Held in a QPointer so that await_ready and the guards can tell when the sheet has already
    // been deleted.
    explicit SheetClosedAwaiter(WelcomeSheet* sheet) : sheet_(sheet) {}

    // A sheet that is already gone does not suspend; await_resume then returns the default false.
    bool await_ready() const noexcept { return sheet_.isNull(); }
    // Both signals go through the same deferred resume. finish() emits closed() at once and only
    // schedules deletion, so the posted true resume runs before the posted false one, and the
    // resumed flag drops the later one.
    void await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        state->handle = handle;
        auto resume = [state](bool byButton) {
            // The zero-delay timer resumes from the event loop and not from inside the signal, so
            // the click handler that called finish() has fully returned first.
            QTimer::singleShot(0, QCoreApplication::instance(), [state, byButton] {
                // Only the first of the two signals resumes the coroutine; resuming a handle twice
                // is undefined.
                if (state->resumed) {
                    return;
                }
                state->resumed = true;
                state->byButton = byButton;
                state->handle.resume();
            });
        };
        // The lambdas have no context object, so they stay connected for as long as the sheet
        // exists; each holds the shared State through resume.
        QObject::connect(sheet_, &WelcomeSheet::closed, [resume] { resume(true); });
        QObject::connect(sheet_, &QObject::destroyed, [resume] { resume(false); });
    }
    bool await_resume() const noexcept { return state_->byButton; }

  private:
    // Kept on the heap and shared with the lambdas so it outlives the awaiter object until the
    // last queued call has run.
    struct State {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool byButton = false;
    };
    QPointer<WelcomeSheet> sheet_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The hint stays above everything in its window, screens pushed after it included.
class OverlayHint : public QLabel {
  public:
    // The hint is a child of the window, and it watches that window for new children.
    OverlayHint(const QString& text, QWidget* window) : QLabel(text, window) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A screen pushed later is added as another child and would sit above the hint. The raise
        // runs on the next loop turn, after the code that added that child has finished.
        if (watched == parent() && event->type() == QEvent::ChildAdded) {
            QTimer::singleShot(0, this, [this] { raise(); });
        }
        return QLabel::eventFilter(watched, event);
    }
};

}  // namespace

// ---- WelcomeSheet

WelcomeSheet::WelcomeSheet(QWidget* window, const ThemeData& theme)
    : QWidget(window),
      window_(window),
      panel_(new QWidget(this)),
      rise_(new QPropertyAnimation(panel_, "pos", this)),
      maybeLater_(new QPushButton(QStringLiteral("Maybe Later"))),
      viewFeatures_(new QPushButton(QStringLiteral("View Features"))) {
    setObjectName(QStringLiteral("welcomeSheet"));
    // Strong focus lets open() give the sheet focus, so keys come to it and not to the screen
    // below.
    setFocusPolicy(Qt::StrongFocus);
    panel_->setObjectName(QStringLiteral("welcomePanel"));

    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(kPanelSideMargin, 28, kPanelSideMargin, 28);
    column->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("Welcome to Lumiprep!"));
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    setRole(title, role::titleLarge);

    // Falls back to 14 when the theme gives no size: the message is drawn at 18 and the minute
    // line at 16.
    const double body = theme.bodyMediumSize.value_or(14.0);
    auto* message = centredText(
        QStringLiteral("Congratulations on successfully downloading. Now please spend 30 seconds "
                       "to learn about our features to get the best out of it."),
        themeFont(theme.fontFamily, body + 4), theme.bodyLarge.color);
    message->setObjectName(QStringLiteral("welcomeMessage"));
    auto* minute = centredText(QStringLiteral("It won't take more than a minute!"),
                               themeFont(theme.fontFamily, body + 2), theme.bodyLarge.color);
    minute->setObjectName(QStringLiteral("welcomeMinute"));

    maybeLater_->setObjectName(QStringLiteral("maybeLaterButton"));
    setRole(maybeLater_, role::textButton);
    viewFeatures_->setObjectName(QStringLiteral("viewFeaturesButton"));
    setRole(viewFeatures_, role::raisedButton);
    for (QPushButton* button : {maybeLater_, viewFeatures_}) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
    }
    // Evenly spaced: equal room before, between and after the buttons.
    auto* buttons = new QHBoxLayout;
    // Three equal stretches split the spare width into equal gaps around the two buttons.
    buttons->addStretch(1);
    buttons->addWidget(maybeLater_);
    buttons->addStretch(1);
    buttons->addWidget(viewFeatures_);
    buttons->addStretch(1);

    column->addWidget(title);
    column->addWidget(message);
    column->addWidget(minute);
    column->addSpacing(8);
    column->addLayout(buttons);

    applyTheme(panel_, theme);
    // The panel draws its own rounded top; the filled rectangle of the theme would square it.
    panel_->setAutoFillBackground(false);
    // The panel is a plain child QWidget; this attribute has its style-sheet background, with the
    // rounded corners, painted.
    panel_->setAttribute(Qt::WA_StyledBackground);
    // The rule is appended to the style sheet set by applyTheme so the theme's own rules stay in
    // force; it matches the panel by its object name.
    panel_->setStyleSheet(panel_->styleSheet() +
                          QStringLiteral("\n#welcomePanel { background-color: %1; "
                                         "border-top-left-radius: 20px; "
                                         "border-top-right-radius: 20px; }")
                              .arg(css(theme.dialog.background)));
    setProperty("lumiDark", theme.isDark());

    rise_->setDuration(kRiseMs);
    rise_->setEasingCurve(QEasingCurve::OutCubic);
    // Window resizes reach eventFilter, which sets the panel again without animation.
    window_->installEventFilter(this);
    // When an on-screen keyboard appears, moves or hides, the panel is set again at once so it
    // stays above the keyboard.
    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
            [this] { place(false); });
    connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, this,
            [this] { place(false); });
    // Stays hidden until open() sizes it and shows it.
    hide();
}

void WelcomeSheet::open() {
    // The sheet fills the whole window, so the barrier covers every screen below.
    setGeometry(window_->rect());
    show();
    raise();
    setFocus();
    place(true);
}

// Guarded so that a second call, such as a second click before deletion, does nothing; closed() is
// emitted at most once.
void WelcomeSheet::finish() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Hidden at once; deletion waits for the event loop because finish() is called from inside a
    // button's click handler.
    hide();
    deleteLater();
    emit closed();
}

// Side margin example: width 1000 gives max(24, 180) = 180; width 400 gives max(24, -120) = 24.
void WelcomeSheet::place(bool animate) {
    setGeometry(window_->rect());
    const int side = std::max(kPanelSideMargin, (width() - kPanelMaxContentWidth) / 2);
    panel_->layout()->setContentsMargins(side, 28, side, 28);
    // Uses the layout's height for this width when it reports one (> 0), otherwise the size hint,
    // and never more than the sheet's height.
    const int panelHeight =
        std::min(height(), panel_->heightForWidth(width()) > 0 ? panel_->heightForWidth(width())
                                                               : panel_->sizeHint().height());
    // Lifted above an on-screen keyboard while one is shown.
    const QInputMethod* input = QGuiApplication::inputMethod();
    const int keyboard = input->isVisible() ? int(input->keyboardRectangle().height()) : 0;
    // Clamped to 0: e.g. height 800, panel 300, keyboard 260 puts the panel at y = 240; a larger
    // keyboard pins it to the top.
    const QPoint target(0, std::max(0, height() - panelHeight - keyboard));
    panel_->resize(width(), panelHeight);
    // Stops any slide in progress so it cannot overwrite the position set below.
    rise_->stop();
    if (animate) {
        // The slide starts just below the visible area (y = height) and ends at the target.
        rise_->setStartValue(QPoint(0, height()));
        rise_->setEndValue(target);
        panel_->move(0, height());
        rise_->start();
    } else {
        panel_->move(target);
    }
}

bool WelcomeSheet::event(QEvent* event) {
    // While the sheet is up, no shortcut of the screens below (the back action among them)
    // fires; the keys come to the sheet instead.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// The event is still passed on, so the window handles its own resize as usual.
bool WelcomeSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        place(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Only the barrier is painted here; the panel is a child widget drawn over it.
void WelcomeSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBarrier);
}

// Accepting stops the press from reaching the window under the sheet.
void WelcomeSheet::mousePressEvent(QMouseEvent* event) {
    // A tap outside the panel is taken here and changes nothing.
    event->accept();
}

// Swallowed so the screen below does not scroll behind the barrier.
void WelcomeSheet::wheelEvent(QWheelEvent* event) {
    event->accept();
}

// Keys that the focused button does not handle end here instead of going on to the window.
void WelcomeSheet::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

// Tab and Backtab both swap between the two buttons; when neither has focus, "Maybe Later" gets
// it.
bool WelcomeSheet::focusNextPrevChild(bool) {
    // Focus stays on the sheet's two buttons.
    QPushButton* next = maybeLater_->hasFocus() ? viewFeatures_ : maybeLater_;
    next->setFocus(Qt::TabFocusReason);
    return true;
}

// ---- WelcomeDialogManager

QCoro::Task<void> WelcomeDialogManager::showDialogIfNeeded(QWidget* context) {
    // A QPointer so a context deleted before or during the wait is seen as null.
    QPointer<QWidget> place(context);
    if (!place) {
        co_return;
    }
    store::Box& settings = settingsBox();
    // Any stored record, whatever its value, means the sheet was already shown, and nothing is
    // shown again.
    if (settings::hasLastShownWelcomeDialogDate(settings)) {
        co_return;
    }
    const bool closed = co_await _showWelcomeDialog(place);
    if (!closed) {
        // The program is ending with the sheet open: it comes again at the next start.
        co_return;
    }
    // Written only after a close by a button; the write is awaited, so the task ends once the
    // store has taken it.
    const store::Key key(settings_key::lastShownWelcomeDialogDate);
    const store::Value now(recordText(QDateTime::currentDateTime()));
    co_await settings.put(key, now);
}

QCoro::Task<bool> WelcomeDialogManager::_showWelcomeDialog(QPointer<QWidget> context) {
    if (!context) {
        co_return false;
    }
    // The sheet takes the light or dark theme that the stored setting selects.
    const ThemeData& theme = themeFor(settings::isDarkMode(settingsBox()));
    // Parented to the top-level window so it can cover all of it; it is deleted with that window
    // if it has not finished first.
    auto* sheet = new WelcomeSheet(context->window(), theme);
    // Starts at 0 each time the sheet opens.
    auto maybeLaterCount = std::make_shared<int>(0);
    // Trace: first press, count 1, shows the hint and the sheet stays; second press, count 2,
    // calls finish().
    QObject::connect(sheet->maybeLaterButton(), &QPushButton::clicked, sheet,
                     [sheet, maybeLaterCount] {
                         *maybeLaterCount += 1;
                         if (*maybeLaterCount < 2) {
                             _showOverlayMessage(sheet);
                         } else {
                             sheet->finish();
                         }
                         sheet->update();
                     });
    // The sheet is finished before the push, so the guide opens with the sheet already hidden.
    // context may be null by now, and then nothing is pushed.
    QObject::connect(sheet->viewFeaturesButton(), &QPushButton::clicked, sheet, [sheet, context] {
        sheet->finish();
        if (context) {
            _navigateToHowToUsePage(context);
        }
    });
    sheet->open();
    // Created after open(); suspends until the sheet's closed() or destroyed signal arrives
    // through the event loop.
    SheetClosedAwaiter awaiter(sheet);
    const bool byButton = co_await awaiter;
    co_return byButton;
}

void WelcomeDialogManager::_showOverlayMessage(QWidget* place) {
    // The hint belongs to the top-level window and not to the sheet, so it is also shown above the
    // sheet.
    QWidget* window = place->window();
    auto* hint = new OverlayHint(
        QStringLiteral("Please read it. It is crucial to understand the app."), window);
    hint->setObjectName(QStringLiteral("welcomeHint"));
    // It takes no clicks and no focus, so the buttons under it keep working.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->setFocusPolicy(Qt::NoFocus);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFont(themeFont(QString::fromLatin1(kFontFamily), 16));
    QColor box(Qt::black);
    box.setAlphaF(0.87f);
    hint->setStyleSheet(QStringLiteral("#welcomeHint { background-color: %1; color: white; "
                                       "border-radius: 10px; padding: 12px 20px; }")
                            .arg(css(box)));
    // Centred across the width, its bottom edge 10 % of the height above the window's bottom.
    const int widest = std::max(1, window->width() - 48);
    // Text width plus 20 px padding on each side plus 2. E.g. in a 400 px window, widest is 352; a
    // 420 px text gives 462, so the width is 352 and the text wraps.
    const int natural = hint->fontMetrics().horizontalAdvance(hint->text()) + 2 * 20 + 2;
    const int width = std::min(natural, widest);
    const int height =
        hint->heightForWidth(width) > 0 ? hint->heightForWidth(width) : hint->sizeHint().height();
    // Example: a height of 800 puts the bottom edge at 720, so the top is at 720 minus the hint's
    // height.
    const int bottom = window->height() - int(window->height() * 0.1);
    hint->setGeometry((window->width() - width) / 2, bottom - height, width, height);
    hint->show();
    hint->raise();
    // The hint is the timer's context, so the timer goes with it if the window deletes it first.
    QTimer::singleShot(kHintMs, hint, &QObject::deleteLater);
}

void WelcomeDialogManager::_navigateToHowToUsePage(QWidget* place) {
    // When no navigator is found for place, nothing is pushed.
    if (auto* navigator = engine::Navigator::of(place)) {
        navigator->push(new HowToUsePage);
    }
}

// Sets two hooks: one that builds the guide screen, and one that starts the welcome task above a
// given widget.
void installHelp(ShellActions& shell) {
    shell.howToUseScreen = [] { return new HowToUsePage; };
    shell.showWelcomeIfNeeded = [](QWidget* above) {
        return WelcomeDialogManager::showDialogIfNeeded(above);
    };
}

}  // namespace lumi
