/*
 * Tests the plugin that brings the program's window to the front when its activate method is
 * called. The fixture makes view_ a child of window_ and also shows other_, so a test can move
 * focus away and then watch the plugin bring it back. The plugin is registered with the view, yet
 * window_ is what must become active and be restored from minimised. With no view it answers
 * no-window, and other methods are refused.
 */
#include <QWidget>

#include "channel_fixture.h"
#include "window_to_front_plugin.h"

namespace plugins_test {
namespace {

class WindowToFrontPluginTest : public ChannelFixture {
  protected:
    void SetUp() override {
        // The engine's view is a child of the program's window, as in the host.
        view_ = new QWidget(&window_);
        window_.resize(640, 480);
        window_.show();
        other_.resize(320, 240);
        other_.show();
    }

    QWidget window_;
    // Owned and deleted by window_, hence a raw pointer.
    QWidget* view_ = nullptr;
    QWidget other_;
};

TEST_F(WindowToFrontPluginTest, ActivateRaisesTheProgramWindow) {
    registerPlugin(plugins::kWindowToFrontRegistrarKey, plugins::registerWindowToFrontPlugin,
                   view_);
    other_.activateWindow();
    // Confirms focus really moved away before the call, so the later check means something.
    ASSERT_TRUE(spinUntil([this] { return QApplication::activeWindow() == &other_; }));

    const engine::CallResult result =
        invoke(plugins::kWindowToFrontChannel, plugins::kWindowToFrontActivateMethod);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value.isNull());
    EXPECT_TRUE(spinUntil([this] { return QApplication::activeWindow() == &window_; }));
    EXPECT_TRUE(window_.isVisible());
}

TEST_F(WindowToFrontPluginTest, ActivateRestoresAMinimisedWindow) {
    registerPlugin(plugins::kWindowToFrontRegistrarKey, plugins::registerWindowToFrontPlugin,
                   view_);
    window_.showMinimized();
    ASSERT_TRUE(window_.isMinimized());

    ASSERT_TRUE(invoke(plugins::kWindowToFrontChannel, plugins::kWindowToFrontActivateMethod).ok());
    // Checked at once, without spinning: the call itself must have restored the window.
    EXPECT_FALSE(window_.isMinimized());
    EXPECT_TRUE(spinUntil([this] { return QApplication::activeWindow() == &window_; }));
}

TEST_F(WindowToFrontPluginTest, ErrorsWithoutAWindowOrForOtherMethods) {
    registerPlugin(plugins::kWindowToFrontRegistrarKey, plugins::registerWindowToFrontPlugin,
                   nullptr);
    EXPECT_EQ(
        errorCode(invoke(plugins::kWindowToFrontChannel, plugins::kWindowToFrontActivateMethod)),
        "no-window");
    EXPECT_EQ(errorCode(invoke(plugins::kWindowToFrontChannel, "minimise")), "not-implemented");
}

}  // namespace
}  // namespace plugins_test
