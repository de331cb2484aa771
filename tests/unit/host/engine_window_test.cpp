/*
 * Drives an EngineWindow inside one shared QApplication. The tests cover opening from the test
 * project, staying hidden until the first frame, and having the embedded content fill and follow
 * the window. They also cover passing a font change down, ending the event loop on close, and
 * failing to open when the application library is missing. Every wait goes through spinUntil,
 * which polls the event loop instead of sleeping for a fixed time. The fixture constructor creates
 * the application before any widget is made.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "engine/embedding.h"
#include "engine_window.h"
#include "qt_test_app.h"

namespace host {
namespace {

// Creates the application once per process and reuses it in every test. argc and argv are static
// because QApplication needs them to stay valid for its whole life.
QApplication& application() {
    static int argc = 1;
    static char name[] = "host_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    // Quitting on the last closed window is turned off, so closing one test's window cannot end
    // the loop on its own. The closing test must then end it through SetPostQuitOnDestroy.
    QApplication::setQuitOnLastWindowClosed(false);
    return *app;
}

using lumi_test::spinUntil;

// The engine tests' stand-in application library and its asset directory.
engine::EngineProject testProject() {
    return engine::EngineProject::fromFolder(TEST_PROJECT_DIR);
}

class EngineWindowTest : public ::testing::Test {
  protected:
    EngineWindowTest() { application(); }
};

TEST_F(EngineWindowTest, StaysHiddenUntilTheFirstFrameThenFitsAndFocusesItsContent) {
    EngineWindow window(testProject());
    ASSERT_TRUE(window.Open("Lumiprep", {10, 10}, {640, 360}));
    QWidget* top = window.GetHandle();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->windowTitle(), "Lumiprep");
    EXPECT_FALSE(top->isVisible()) << "no blank window before the first frame";
    ASSERT_NE(window.controller(), nullptr);
    EXPECT_EQ(window.GetChildContent(), window.controller()->view());
    EXPECT_EQ(window.GetChildContent()->parentWidget(), top);

    // Visibility signals that the first frame arrived. From then on, the content must fill the
    // window's whole client rect.
    ASSERT_TRUE(spinUntil([&] { return top->isVisible(); }));
    EXPECT_EQ(window.GetChildContent()->geometry(), top->rect());

    top->resize(900, 500);
    // The resize reaches the child through the event loop, so its size is polled rather than
    // checked at once.
    ASSERT_TRUE(spinUntil([&] { return window.GetChildContent()->size() == QSize(900, 500); }));

    top->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return top->isActiveWindow(); }));
    // Focus may land on the content itself or on a widget nested inside it; either one counts.
    EXPECT_TRUE(window.GetChildContent()->hasFocus() ||
                window.GetChildContent()->isAncestorOf(QApplication::focusWidget()));
}

// Counts the font-change events a widget receives.
class FontChangeCounter : public QObject {
  public:
    int count = 0;

  protected:
    // Returns false so the event still reaches the widget, since the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ApplicationFontChange) {
            ++count;
        }
        return false;
    }
};

TEST_F(EngineWindowTest, AFontChangeOfTheWindowReloadsTheEnginesFonts) {
    EngineWindow window(testProject());
    ASSERT_TRUE(window.Open("Lumiprep", {10, 10}, {320, 200}));
    ASSERT_TRUE(spinUntil([&] { return window.GetHandle()->isVisible(); }));
    FontChangeCounter counter;
    window.GetChildContent()->installEventFilter(&counter);

    QEvent change(QEvent::ApplicationFontChange);
    // The event goes to the top-level window, not to the content. A count of exactly one therefore
    // shows that the window passed it down once.
    QApplication::sendEvent(window.GetHandle(), &change);
    EXPECT_EQ(counter.count, 1);
}

TEST_F(EngineWindowTest, ClosingReleasesTheEngineAndEndsTheLoopWithZero) {
    EngineWindow window(testProject());
    ASSERT_TRUE(window.Open("Lumiprep", {10, 10}, {320, 200}));
    // With post-quit on, destroying the window ends the event loop with 0. Without it, exec below
    // would run until the guard fires.
    window.SetPostQuitOnDestroy(true);
    QPointer<QWidget> view = window.controller()->view();
    QPointer<QWidget> top = window.GetHandle();
    ASSERT_TRUE(spinUntil([&] { return top->isVisible(); }));

    // The close is queued with a zero delay so that it runs inside exec below, once the loop is
    // running.
    QTimer::singleShot(0, top, [top] { top->close(); });
    QTimer guard;  // a window that does not close must not hang the run
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "the event loop did not end when the window closed";
        QApplication::exit(1);
    });
    // Allows ten seconds. On timeout the loop ends with 1, so the check on exec fails instead of
    // hanging the run.
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    // The QPointers turn null only when their widgets are deleted. This shows the view and the
    // window were destroyed, not just hidden.
    EXPECT_EQ(window.controller(), nullptr);
    EXPECT_TRUE(view.isNull()) << "the view goes with the engine";
    EXPECT_EQ(window.GetHandle(), nullptr);
}

TEST_F(EngineWindowTest, WithoutAnApplicationLibraryOpenFailsAndNothingIsShown) {
    engine::EngineProject project = testProject();
    // Only the library path changes, so the failure comes from loading it. The top-level widget is
    // still created, but it stays hidden and gets no content.
    project.aotLibraryPath = std::string(TEST_PROJECT_DIR) + "/missing.so";
    EngineWindow window(project);
    EXPECT_FALSE(window.Open("Lumiprep", {10, 10}, {320, 200}));
    ASSERT_NE(window.GetHandle(), nullptr);
    EXPECT_FALSE(window.GetHandle()->isVisible());
    EXPECT_EQ(window.GetChildContent(), nullptr);
}

}  // namespace
}  // namespace host
