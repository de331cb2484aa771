/*
 * Tests the services the engine gives screens. These are the Navigator stack and its back actions,
 * results from pushed screens, confirm and alert dialogs as awaitable values, and AsyncView's
 * pending, error and content states. They also cover timers and delays that end with their screen,
 * the SnackBar, and asset path resolution in Binding. Screens are plain widgets told apart by
 * object name, so stackNames can compare whole stacks, and openDialog and buttonWithText find what
 * a dialog call opened. Results are awaited with lumi_test::waitFor or by spinning the loop.
 * drainEvents runs posted deletions so a test can check that a widget was released.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <stdexcept>

#include "engine/async_view.h"
#include "engine/binding.h"
#include "engine/dialogs.h"
#include "engine/navigator.h"
#include "engine/screen_guard.h"
#include "engine/screen_timers.h"
#include "engine/snack_bar.h"
#include "qt_fixture.h"
#include "test_wait.h"

namespace engine {
namespace {

using engine_test::application;
using engine_test::drainEvents;
using engine_test::spinUntil;

class ScreenServicesTest : public ::testing::Test {
  protected:
    // Makes sure the shared application exists before any widget is created.
    ScreenServicesTest() { application(); }
};

// Creates a parentless screen. Its object name is what stackNames and the checks compare, and
// ownership passes to whatever it is pushed into.
QWidget* screen(const QString& name) {
    auto* w = new QWidget();
    w->setObjectName(name);
    return w;
}

// Lists object names from index 0, the first screen pushed, to the top. With home, subjects and
// results pushed, it gives that same order.
QStringList stackNames(const Navigator& navigator) {
    QStringList names;
    for (int i = 0; i < navigator.count(); ++i) {
        names << navigator.widget(i)->objectName();
    }
    return names;
}

TEST_F(ScreenServicesTest, NavigatorPushesPopsAndReplaces) {
    Navigator navigator;
    navigator.push(screen("home"));
    navigator.push(screen("subjects"));
    EXPECT_EQ(navigator.top()->objectName(), "subjects");
    EXPECT_EQ(navigator.currentWidget(), navigator.top());

    // A QPointer becomes null once its widget is deleted, which is how the test sees that replace
    // deletes the screen it removes.
    QPointer<QWidget> player = screen("player");
    navigator.push(player);
    navigator.replace(screen("results"));
    EXPECT_EQ(stackNames(navigator), QStringList({"home", "subjects", "results"}));
    // The replaced screen is deleted later, so posted deletions must run before the null check.
    drainEvents();
    EXPECT_TRUE(player.isNull()) << "a replaced screen is deleted";

    // The first two pops remove results and subjects, each returning true.
    EXPECT_TRUE(navigator.pop());
    EXPECT_TRUE(navigator.pop());
    // The root stays.
    EXPECT_FALSE(navigator.pop());
    EXPECT_EQ(stackNames(navigator), QStringList({"home"}));

    navigator.push(screen("a"));
    // replaceAll swaps the whole stack, root included, for the one new screen.
    navigator.replaceAll(screen("login"));
    EXPECT_EQ(stackNames(navigator), QStringList({"login"}));
    // Navigator::of finds the navigator that holds a given screen.
    EXPECT_EQ(Navigator::of(navigator.top()), &navigator);
}

TEST_F(ScreenServicesTest, BackComesFromEscAltLeftAndTheAppBarArrow) {
    Navigator navigator;
    navigator.resize(400, 300);
    navigator.push(screen("home"));
    navigator.show();
    navigator.activateWindow();
    // Key clicks go to the focused widget of the active window, so the window must be active
    // before they are sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));

    // Each case is one way of going back, applied to the current top screen.
    struct Case {
        const char* name;
        std::function<void(QWidget* top)> back;
    };
    const std::vector<Case> cases = {
        {"Esc", [](QWidget* top) { QTest::keyClick(top, Qt::Key_Escape); }},
        {"Alt+Left", [](QWidget* top) { QTest::keyClick(top, Qt::Key_Left, Qt::AltModifier); }},
        {"app-bar arrow",
         [](QWidget* top) {
             auto* bar = top->findChild<AppBar*>();
             ASSERT_NE(bar, nullptr);
             ASSERT_TRUE(bar->backButton()->isVisible());
             QTest::mouseClick(bar->backButton(), Qt::LeftButton);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round pushes a fresh detail screen with an AppBar child, so the arrow case has a
        // back button to click. It expects back to leave only home on the stack.
        auto* top = screen("detail");
        new AppBar("Detail", top);
        navigator.push(top);
        top->setFocus();
        // Lets the push and focus settle before the back action is sent.
        drainEvents();
        c.back(top);
        drainEvents();
        EXPECT_EQ(stackNames(navigator), QStringList({"home"}));
    }

    // On the root the back action does nothing, and the root's app bar shows no arrow.
    auto* bar = new AppBar("Home", navigator.top());
    // A child added to an already shown widget stays hidden until shown, so the bar is shown here.
    // Its back arrow must still stay hidden on the root.
    bar->show();
    QTest::keyClick(navigator.top(), Qt::Key_Escape);
    // Esc on the root leaves the depth at 1.
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_FALSE(bar->backButton()->isVisible());
}

TEST_F(ScreenServicesTest, PushForResultCompletesWithThePoppedValue) {
    Navigator navigator;
    navigator.push(screen("home"));
    // The result stays pending until the pushed screen leaves the stack.
    auto popped = navigator.pushForResult(screen("picker"));
    EXPECT_FALSE(popped.isReady());
    // Popping with a value completes the pending result with that value.
    navigator.pop(QVariant(QStringLiteral("Polity")));
    EXPECT_EQ(lumi_test::waitFor(popped), QVariant(QStringLiteral("Polity")));

    // Removed by a replace: completes with nothing.
    auto replaced = navigator.pushForResult(screen("picker"));
    // A replace removes the picker without a value, so the result is an invalid QVariant.
    navigator.replace(screen("other"));
    EXPECT_FALSE(lumi_test::waitFor(replaced).isValid());
}

// Spins the loop until parent has a visible QDialog child, and returns the last visible one found.
// It returns null if spinUntil gives up first.
QDialog* openDialog(QWidget* parent) {
    QDialog* found = nullptr;
    spinUntil([&] {
        for (auto* d : parent->findChildren<QDialog*>()) {
            if (d->isVisible()) {
                found = d;
            }
        }
        return found != nullptr;
    });
    return found;
}

// Returns the first push button whose text matches exactly, or null if there is none.
QPushButton* buttonWithText(QDialog* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

TEST_F(ScreenServicesTest, ConfirmationsAnswerYesOrNoAndDismissedCountsAsNo) {
    QWidget parent;
    parent.show();
    struct Case {
        const char* name;
        std::function<void(QDialog*)> answer;
        bool expected;
    };
    // Clicking the confirm button answers true. Cancel, Esc and closing the dialog all answer
    // false.
    const std::vector<Case> cases = {
        {"yes", [](QDialog* d) { buttonWithText(d, "Delete")->click(); }, true},
        {"no", [](QDialog* d) { buttonWithText(d, "Cancel")->click(); }, false},
        {"Esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"closed", [](QDialog* d) { d->close(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer =
            showConfirmDialog(&parent, "Delete account", "Are you sure?", "Delete", "Cancel");
        QDialog* dialog = openDialog(&parent);
        ASSERT_NE(dialog, nullptr);
        // The message is shown in the label named dialogText.
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogText")->text(), "Are you sure?");
        c.answer(dialog);
        EXPECT_EQ(lumi_test::waitFor(answer), c.expected);
        // The dialog is deleted later, so posted deletions run before checking that parent has no
        // dialog child left.
        drainEvents();
        EXPECT_TRUE(parent.findChildren<QDialog*>().isEmpty()) << "the dialog is released";
    }
}

TEST_F(ScreenServicesTest, ADialogWhoseScreenGoesAwayCompletesAndTheGuardSaysSo) {
    auto* parent = new QWidget();
    parent->show();
    bool resumed = false;
    bool parentAlive = true;
    // The coroutine keeps a ScreenGuard on its screen across the await. After the screen is
    // deleted, the confirm must complete with false and the guard must report the screen gone.
    auto flow = [&](QWidget* screen) -> QCoro::Task<void> {
        ScreenGuard guard(screen);
        const bool yes = co_await showConfirmDialog(screen, "Sign out", "Sure?");
        resumed = true;
        parentAlive = guard.alive();
        EXPECT_FALSE(yes);
    };
    // Starting the task runs it up to the co_await, which opens the dialog as a child of parent.
    auto task = flow(parent);
    ASSERT_NE(openDialog(parent), nullptr);
    // Deleting the parent also deletes its child dialog. The awaited confirm must still complete,
    // or resumed would never be set.
    delete parent;
    ASSERT_TRUE(spinUntil([&] { return resumed; }));
    EXPECT_FALSE(parentAlive);
}

TEST_F(ScreenServicesTest, AlertsCompleteWhenAcknowledged) {
    QWidget parent;
    parent.show();
    auto done = showAlertDialog(&parent, "Offline", "No internet connection", "OK");
    QDialog* dialog = openDialog(&parent);
    ASSERT_NE(dialog, nullptr);
    // The alert stays pending until OK is clicked.
    EXPECT_FALSE(done.isReady());
    buttonWithText(dialog, "OK")->click();
    lumi_test::waitFor(done);
}

// Waits a delay tied to context, then either throws or returns value. This gives AsyncView a task
// that ends only after the event loop has turned.
QCoro::Task<QString> later(QObject* context, QString value, bool fail) {
    co_await delay(context, 1);
    if (fail) {
        throw std::runtime_error("Failed to download tests for Polity");
    }
    co_return value;
}

TEST_F(ScreenServicesTest, AsyncViewShowsPendingThenErrorOrContent) {
    AsyncView view;
    view.resize(300, 200);
    view.show();
    // The builder turns the task's value into the content widget once the task succeeds.
    view.watch(later(&view, "ready", false), [](const QString& v) { return new QLabel(v); });
    EXPECT_EQ(view.state(), AsyncView::State::Pending);
    // The pending indicator is the progress bar named progressIndicator.
    auto* spinner = view.findChild<QProgressBar*>("progressIndicator");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    ASSERT_TRUE(spinUntil([&] { return view.state() != AsyncView::State::Pending; }));
    ASSERT_EQ(view.state(), AsyncView::State::Done);
    EXPECT_EQ(qobject_cast<QLabel*>(view.content())->text(), "ready");
    EXPECT_TRUE(view.content()->isVisible());

    // A throwing task moves the view to Failed and shows "Error: " plus the exception text,
    // centred, in the label named errorText.
    view.watch(later(&view, "", true), [](const QString&) { return new QLabel("never"); });
    ASSERT_TRUE(spinUntil([&] { return view.state() == AsyncView::State::Failed; }));
    auto* error = view.findChild<QLabel*>("errorText");
    EXPECT_EQ(error->text(), "Error: Failed to download tests for Polity");
    EXPECT_EQ(error->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(error->isVisible());

    // Only the latest task decides what is shown.
    view.watch(later(&view, "old", false), [](const QString& v) { return new QLabel(v); });
    // The second watch replaces the first, so the content must come from "new" even though both
    // tasks finish.
    view.watch(later(&view, "new", false), [](const QString& v) { return new QLabel(v); });
    ASSERT_TRUE(spinUntil([&] { return view.state() == AsyncView::State::Done; }));
    // Gives a late result from the older task the chance to replace the content before the check.
    drainEvents();
    EXPECT_EQ(qobject_cast<QLabel*>(view.content())->text(), "new");
}

TEST_F(ScreenServicesTest, AsyncViewGoneBeforeItsTaskEndsIsLeftAlone) {
    // The view is deleted while its task is pending. The builder must never run, even after events
    // are drained and 20 ms pass.
    auto* view = new AsyncView();
    bool built = false;
    view->watch(later(nullptr, "x", false), [&](const QString& v) {
        built = true;
        return new QLabel(v);
    });
    delete view;
    drainEvents();
    QTest::qWait(20);
    EXPECT_FALSE(built);
}

TEST_F(ScreenServicesTest, ScreenTimersEndWithTheirScreen) {
    auto* alive = new QObject();
    auto* gone = new QObject();
    int shots = 0;
    // singleShot and periodic tie a callback to a context object. Because gone is deleted before
    // the loop runs, none of its callbacks may fire.
    singleShot(alive, 1, [&] { ++shots; });
    // Adds 100, so any shot on gone would push shots past 1.
    singleShot(gone, 1, [&] { shots += 100; });
    int ticks = 0;
    periodic(gone, 1, [&] { ++ticks; });

    std::optional<bool> aliveResult;
    std::optional<bool> goneResult;
    // Each coroutine stores what delay yields: true when alive outlives it, false when the context
    // is destroyed.
    auto waitOn = [](QObject* s, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await delay(s, 5);
    };
    auto a = waitOn(alive, aliveResult);
    auto g = waitOn(gone, goneResult);
    delete gone;
    ASSERT_TRUE(spinUntil([&] { return aliveResult && goneResult; }));
    EXPECT_TRUE(*aliveResult);
    EXPECT_FALSE(*goneResult) << "the coroutine must learn that its screen is gone";
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(ticks, 0);
    // alive has no parent, so it is deleted by hand.
    delete alive;
}

// A long wait on a screen that closes ends with the screen, not with the time: a window closed
// meanwhile must not leave the waiting coroutine suspended until the process ends. While the
// screen is being destroyed a guard still holds it; the wait must say it is gone all the same.
TEST_F(ScreenServicesTest, DelayEndsAtOnceWhenItsScreenIsDestroyed) {
    auto* screen = new QWidget;
    std::optional<bool> result;
    bool guardHeldIt = false;
    // The QPointer, taken before the await, lets the coroutine check on resuming whether the
    // screen still existed at that moment.
    auto waitOn = [](QWidget* s, std::optional<bool>& out, bool& held) -> QCoro::Task<void> {
        QPointer<QWidget> self(s);
        out = co_await delay(s, 60000);
        held = !self.isNull();
    };
    auto waiting = waitOn(screen, result, guardHeldIt);
    delete screen;
    // The bound of 2000 on the spin makes a wait tied to the 60000 delay fail the test instead of
    // hanging it.
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }, 2000))
        << "the wait ran on after its screen";
    EXPECT_FALSE(*result);
    EXPECT_TRUE(guardHeldIt) << "resumed during the destruction, when only the wait can tell";
}

TEST_F(ScreenServicesTest, SnackBarShowsOneMessageAtATimeOverTheWindow) {
    QWidget window;
    window.resize(500, 400);
    auto* inner = new QWidget(&window);
    window.show();
    EXPECT_EQ(SnackBar::current(inner), nullptr);
    // Showing on an inner widget places the bar on the top-level window. A second show replaces
    // the first, so current reports the second bar from either widget.
    SnackBar::show(inner, "Sync complete");
    SnackBar* second = SnackBar::show(inner, "No internet connection", 5);
    ASSERT_EQ(SnackBar::current(&window), second);
    EXPECT_EQ(second->text(), "No internet connection");
    EXPECT_EQ(second->parentWidget(), &window);
    // For the 400-high window, y must be at least 200.
    EXPECT_GE(second->y(), window.height() / 2) << "shown at the bottom";
    // The bar goes away on its own, after which current returns null again.
    ASSERT_TRUE(spinUntil([&] { return SnackBar::current(inner) == nullptr; }));
}

TEST_F(ScreenServicesTest, AssetsResolveInsideTheAssetDirectoryOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("fonts"));
    QFile file(dir.path() + "/test.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"subjects\":[]}");
    file.close();

    // The binding is shared by the whole process, so the previous asset directory is saved here
    // and restored at the end.
    Binding& binding = Binding::ensureInitialized();
    const QString previous = binding.assetDirectory();
    binding.setAssetDirectory(dir.path());

    // An "assets/" prefix is stripped and other paths are taken relative to the directory.
    // fonts/a.woff resolves even though no such file exists.
    EXPECT_EQ(binding.assetPath("assets/test.json"), dir.path() + "/test.json");
    EXPECT_EQ(binding.assetPath("fonts/a.woff"), dir.path() + "/fonts/a.woff");
    // Paths that climb out with "..", absolute paths, a bare "assets/" and an empty string all
    // give no path.
    for (const char* outside : {"assets/../secret", "../x", "/etc/passwd", "assets/", ""}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(binding.assetPath(outside).has_value());
    }
    // readAsset returns the bytes directly, and loadAssetString gives an awaitable with the same
    // content as text.
    EXPECT_EQ(binding.readAsset("assets/test.json"), QByteArray("{\"subjects\":[]}"));
    EXPECT_EQ(lumi_test::waitFor(binding.loadAssetString("assets/test.json")), "{\"subjects\":[]}");
    // Awaited from a coroutine, as the application does.
    std::string failure;
    // When awaited, loadAsset throws runtime_error naming the missing asset.
    auto load = [&]() -> QCoro::Task<void> {
        try {
            co_await binding.loadAsset("assets/missing.json");
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    };
    lumi_test::waitFor(load());
    EXPECT_EQ(failure, "Unable to load asset: assets/missing.json");
    binding.setAssetDirectory(previous);
}

}  // namespace
}  // namespace engine
