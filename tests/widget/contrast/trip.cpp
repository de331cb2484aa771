/*
 * Drives the real application for the contrast tests by finding widgets in the shown windows and
 * tapping them with synthetic mouse and key events. Program is built once, on first use: it points
 * the data and config homes at a temporary folder, starts the local test server, fakes a signed-in
 * user, runs the real start-up once, and records onboarding as done and the welcome sheet as shown
 * now in the settings box. Each Trip then writes its theme into that same settings box before
 * building its own root window, and waits for the home screen. Every tap or key ends in settle(),
 * which waits until grabs of the shown windows stop changing.
 */
#include "trip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include "app_context.h"
#include "build_settings.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "home_screen.h"
#include "home_tile.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "pdfread_fixture.h"
#include "qt_test_app.h"
#include "readability.h"
#include "settings_store.h"
#include "test_server.h"
#include "test_wait.h"

namespace contrast_test {
namespace {

// The visible text a widget shows: a label's, a button's, a field's.
QString textOf(const QWidget* w) {
    // QLabel is checked before QAbstractButton and QLineEdit; any other widget yields an empty
    // string.
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return edit->text();
    }
    return {};
}

// Only visible top-level widgets count, so hidden dialogs still in the application's list are
// never searched or grabbed.
QList<QWidget*> shownWindows() {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            windows << w;
        }
    }
    return windows;
}

// isVisible alone still holds for a widget of zero size or one clipped away by its parents, for
// example scrolled out of a scroll area; the size and visibleRegion checks rule those out so a tap
// lands on something on screen.
bool reallyVisible(const QWidget* w) {
    return w->isVisible() && w->width() > 0 && w->height() > 0 && !w->visibleRegion().isEmpty();
}

// A tap on a list's entry that reads text, where there is one.
bool tapEntry(QAbstractItemView* view, const QString& text, Trip& trip) {
    // Only column 0 of the root index's rows is compared, as the model's display data turned to a
    // string; nested rows are not searched. scrollTo runs before visualRect so the tapped point is
    // where the entry lies after scrolling.
    const QAbstractItemModel* model = view->model();
    if (!model || !reallyVisible(view)) {
        return false;
    }
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        if (model->data(index).toString() == text) {
            view->scrollTo(index);
            trip.tap(view->viewport(), view->visualRect(index).center());
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Program

Program& Program::instance() {
    // The Program is never deleted, so its server, context and user stay in place for every Trip
    // until the process ends.
    static Program* program = new Program;
    return *program;
}

Program::Program() {
    // Static so the folder lives as long as the process; the variables are set before any start-up
    // code below reads them.
    static QTemporaryDir home;
    // The store's home and the key file go to this folder, not the user's.
    ::setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
    lumi_test::application("screens_contrast_test");
    engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
    readability::prepare();
    pdfread_test::registerPdfPlugin();

    // The server's settings replace the build settings, so the app's requests go to the local
    // server.
    server_ = std::make_unique<lumi::test::TestServer>();
    build_settings::overrideForTesting(server_->settings());

    // Both auth hooks capture this and hand out user_ on every call; authStateChanges reports the
    // user once at subscription and returns an unsubscribe that does nothing.
    user_ = auth::User{};
    user_->uid = "contrast-user-0123456789";
    user_->displayName = "Meera Iyer";
    user_->email = "meera@example.com";
    lumi::rootAuth().currentUser = [this] { return user_; };
    lumi::rootAuth().authStateChanges = [this](auto onEvent) {
        onEvent(user_);
        return std::function<void()>([] {});
    };

    context_ = std::make_unique<lumi::AppContext>();
    lumi::installShellActions(context_->shell);
    lumi::installAppModules(context_->registry);
    // The application's own store: the screens' services reach it directly.
    std::unique_ptr<lumi::MyApp> first(lumi_test::waitFor(lumi::startUp(*context_)));
    // This first app exists only to run start-up to completion and is destroyed at once; each Trip
    // later makes its own root window over the same store.
    first.reset();
    lumi::store::Box& box = settings();
    lumi_test::waitFor(box.put(lumi::settings_key::hasCompletedOnboarding, true));
    // The welcome sheet has been seen; its own trip takes the mark away.
    lumi_test::waitFor(box.put(lumi::settings_key::lastShownWelcomeDialogDate,
                               QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
}

// Each call looks the settings box up by name in the Store singleton; Program keeps no pointer to
// it.
lumi::store::Box& Program::settings() const {
    return store().box(lumi::kSettingsBoxName);
}

lumi::store::Store& Program::store() const {
    return lumi::store::Store::instance();
}

// ---- Trip

Trip::Trip(bool dark, QSize size) {
    // The first Trip's call to instance() runs all of Program's start-up. The theme is written
    // before the root is made, since the root is handed this settings box.
    Program& program = Program::instance();
    lumi_test::waitFor(program.settings().put(lumi::settings_key::isDarkMode, dark));
    root_ = std::make_unique<lumi::MyApp>(program.settings(), false, program.store(),
                                          program.context());
    root_->resize(size);
    root_->show();
    // If the home screen never shows within the default limit, home_ stays null and ok() reports
    // it; the constructor itself fails no test.
    waitUntil([this] {
        home_ = qobject_cast<lumi::HomeScreen*>(root_->state()->shownScreen());
        return home_ != nullptr;
    });
    settle();
}

Trip::~Trip() {
    // The root goes first, then any top-level window still visible is closed, then 50 ms of event
    // loop let close and deferred deletion events run before the next Trip.
    root_.reset();
    // Dialogs and sheets that outlived their screen, and what was left to delete later.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            w->close();
        }
    }
    lumi_test::spinFor(50);
}

engine::Navigator& Trip::navigator() const {
    return *root_->state()->navigator();
}

QWidget* Trip::top() const {
    // Null when the root is gone or has no navigator yet, so polling it during start-up or
    // teardown does not dereference null.
    return root_ && root_->state()->navigator() ? navigator().top() : nullptr;
}

bool Trip::tapTile(const QString& title) {
    // before is read ahead of the tap so waitForNewTop can tell the new screen from the home
    // screen. Only the first section whose title matches is tapped.
    QWidget* before = top();
    for (lumi::Section* section : home_->sections()) {
        if (section->title() == title) {
            tap(section);
            return waitForNewTop(before);
        }
    }
    ADD_FAILURE() << "no home tile " << title.toStdString();
    return false;
}

void Trip::tap(QWidget* widget, std::optional<QPoint> at) {
    // Without a point the click goes to the widget's centre, in widget coordinates; every tap then
    // settles for up to 300 ms.
    const QPoint point = at.value_or(widget->rect().center());
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
    settle(300);
}

void Trip::key(int key) {
    // The key goes to the focus widget, else the active window, else the root window.
    QWidget* target = QApplication::focusWidget();
    if (!target) {
        target = QApplication::activeWindow() ? QApplication::activeWindow() : root_.get();
    }
    QTest::keyClick(target, Qt::Key(key));
    settle(300);
}

// Within one window plain widgets are searched before list entries, and windows in shownWindows
// order; the first match ends the wait. A widget is tapped at its centre, a list entry through
// tapEntry, which looks the entry up again.
bool Trip::tapText(const QString& text, int limitMs) {
    QWidget* found = nullptr;
    QAbstractItemView* list = nullptr;
    const bool there = waitUntil(
        [&] {
            for (QWidget* window : shownWindows()) {
                QList<QWidget*> all = window->findChildren<QWidget*>();
                for (QWidget* w : all) {
                    if (reallyVisible(w) && textOf(w) == text) {
                        found = w;
                        return true;
                    }
                }
                for (auto* view : window->findChildren<QAbstractItemView*>()) {
                    const QAbstractItemModel* model = view->model();
                    if (!model || !reallyVisible(view)) {
                        continue;
                    }
                    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                        if (model->data(model->index(row, 0, view->rootIndex())).toString() ==
                            text) {
                            list = view;
                            return true;
                        }
                    }
                }
            }
            return false;
        },
        limitMs);
    if (!there) {
        ADD_FAILURE() << "nothing shows " << text.toStdString();
        return false;
    }
    if (found) {
        tap(found);
        return true;
    }
    return tapEntry(list, text, *this);
}

// Only enabled, visible buttons match, by exact tooltip or accessible name; the first one found is
// tapped.
bool Trip::tapAction(const QString& name, int limitMs) {
    QAbstractButton* found = nullptr;
    const bool there = waitUntil(
        [&] {
            for (QWidget* window : shownWindows()) {
                for (auto* button : window->findChildren<QAbstractButton*>()) {
                    if (reallyVisible(button) && button->isEnabled() &&
                        (button->toolTip() == name || button->accessibleName() == name)) {
                        found = button;
                        return true;
                    }
                }
            }
            return false;
        },
        limitMs);
    if (!there) {
        ADD_FAILURE() << "no action " << name.toStdString();
        return false;
    }
    tap(found);
    return true;
}

void Trip::type(const QString& text) {
    // Only the top screen is searched; the first visible QLineEdit in findChildren order gets
    // focus and the keys, 20 ms apart, and later fields are left alone.
    for (auto* edit : top()->findChildren<QLineEdit*>()) {
        if (reallyVisible(edit)) {
            edit->setFocus();
            QTest::keyClicks(edit, text, Qt::NoModifier, 20);
            settle(500);
            return;
        }
    }
    ADD_FAILURE() << "no text field to type " << text.toStdString() << " into";
}

bool Trip::tapNth(int n, int limitMs) {
    // Rebuilt on every poll, so the count in the failure message comes from the last poll.
    QList<QWidget*> tappable;
    const bool there = waitUntil(
        [&] {
            tappable.clear();
            QWidget* screen = top();
            if (!screen) {
                return false;
            }
            QList<QWidget*> all = screen->findChildren<QWidget*>();
            for (QWidget* w : all) {
                // A tappable widget is one that set its own pointing-hand cursor; WA_SetCursor is
                // tested so a cursor inherited from a parent does not count.
                if (!reallyVisible(w) || !w->testAttribute(Qt::WA_SetCursor) ||
                    w->cursor().shape() != Qt::PointingHandCursor) {
                    continue;
                }
                // Not a part of the app bar, and not inside another that takes the tap.
                const QPoint at = w->mapTo(screen, QPoint(0, 0));
                // The top 56 pixels of the screen are taken as the app bar, and widgets starting
                // there are skipped.
                if (at.y() < 56) {
                    continue;
                }
                bool inner = false;
                // Walks the parents up to the screen: a widget inside another pointing-hand widget
                // is left out, since the outer one takes the tap.
                for (QWidget* up = w->parentWidget(); up && up != screen; up = up->parentWidget()) {
                    inner = inner || (up->testAttribute(Qt::WA_SetCursor) &&
                                      up->cursor().shape() == Qt::PointingHandCursor);
                }
                if (!inner) {
                    tappable << w;
                }
            }
            // Enough when there are more than n; n = 2 needs at least three.
            return tappable.size() > n;
        },
        limitMs);
    if (!there) {
        ADD_FAILURE() << "the top screen has " << tappable.size() << " things to tap, not "
                      << n + 1;
        return false;
    }
    QWidget* screen = top();
    // Ordered by each widget's top-left corner on the screen, top to bottom then left to right;
    // stable_sort keeps findChildren order for equal corners.
    std::stable_sort(tappable.begin(), tappable.end(), [screen](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(screen, QPoint(0, 0));
        const QPoint pb = b->mapTo(screen, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    tap(tappable[n]);
    return true;
}

bool Trip::waitUntil(const std::function<bool()>& done, int limitMs) {
    return lumi_test::spinUntil(done, limitMs);
}

bool Trip::shows(const QString& text) const {
    for (QWidget* window : shownWindows()) {
        QList<QWidget*> all = window->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (reallyVisible(w) && textOf(w) == text) {
                return true;
            }
        }
    }
    return false;
}

bool Trip::waitForNewTop(QWidget* before, int limitMs) {
    // Settles even when no new screen came, so the caller finds still windows either way.
    const bool came = waitUntil([&] { return top() && top() != before; }, limitMs);
    settle();
    return came;
}

void Trip::settle(int ms) {
    // Still once the windows look the same over a few samples in a row.
    constexpr int kSample = 80;
    // Three equal comparisons in a row are needed, and the first grab is compared with an empty
    // list, so windows already still return after four samples, about 320 ms; with the default 400
    // ms a screen that keeps changing returns after about 400 ms.
    constexpr int kStillSamples = 3;
    QElapsedTimer clock;
    clock.start();
    QList<QImage> before;
    int still = 0;
    while (clock.elapsed() < ms) {
        lumi_test::spinFor(kSample);
        QList<QImage> now;
        for (QWidget* window : shownWindows()) {
            now << window->grab().toImage();
        }
        // The lists compare image by image, so a window opening or closing also resets the count.
        still = now == before ? still + 1 : 0;
        if (still >= kStillSamples) {
            return;
        }
        before = std::move(now);
    }
}

}  // namespace contrast_test
