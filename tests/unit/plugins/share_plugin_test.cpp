/*
 * Drives the share plugin through its channel against real widgets. A share call opens a visible
 * top-level dialog named shareDialog that holds the text read-only. Its Copy button puts the text
 * on the clipboard. The call stays unanswered until the dialog is rejected or deleted, and then it
 * succeeds with a null value. The fixture shows a window and passes it at registration. Calls with
 * bad arguments or unknown methods are refused without opening any dialog.
 */
#include <QClipboard>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "channel_fixture.h"
#include "share_plugin.h"

namespace plugins_test {
namespace {

// Scans every top-level widget, not the window's children. It returns null while the dialog is
// hidden or gone, so spinUntil can wait for it to appear or to close.
QDialog* visibleShareDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "shareDialog" && widget->isVisible()) {
            return qobject_cast<QDialog*>(widget);
        }
    }
    return nullptr;
}

// Searches all descendants and returns the first button whose text equals the label exactly, or
// null if there is none.
QPushButton* buttonWithText(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

class SharePluginTest : public ChannelFixture {
  protected:
    void SetUp() override {
        window_.resize(640, 480);
        window_.show();
        registerPlugin(plugins::kShareRegistrarKey, plugins::registerSharePlugin, &window_);
    }

    QWidget window_;
};

TEST_F(SharePluginTest, ShowsTheTextCopiesItAndAnswersWhenClosed) {
    const std::string text =
        "Supercharge your UPSC preparation with the Lumiprep App! 🚀📚\n\n✅ Prelims & Mains "
        "PYQs\n\nDownload now and elevate your UPSC journey! 🎓\nhttps://lumiprep.example/d";
    // Other text goes on the clipboard first, so the check after Copy proves the button wrote it
    // rather than finding a stale value.
    QApplication::clipboard()->setText("something else");

    PendingCall pending;
    engine::MethodChannel(&messenger_, plugins::kShareChannel)
        .invokeMethod(plugins::kShareMethod, engine::EncodableMap{{"text", text}},
                      pending.callback());
    // The dialog appears through the event loop, so the test spins until it shows instead of
    // looking at once.
    ASSERT_TRUE(spinUntil([] { return visibleShareDialog() != nullptr; }));
    QDialog* dialog = visibleShareDialog();

    auto* shown = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->toPlainText(), QString::fromStdString(text));
    EXPECT_TRUE(shown->isReadOnly());

    QPushButton* copy = buttonWithText(dialog, "Copy");
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(text));

    // The share is still under way while the dialog is open.
    QApplication::processEvents();
    EXPECT_FALSE(pending.answered());

    // Rejecting the dialog is what answers the pending call.
    dialog->reject();
    const engine::CallResult result = pending.wait();
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.value.isNull());
    EXPECT_TRUE(spinUntil([] { return visibleShareDialog() == nullptr; }));
}

TEST_F(SharePluginTest, DialogTakenDownWithTheWindowStillAnswers) {
    PendingCall pending;
    engine::MethodChannel(&messenger_, plugins::kShareChannel)
        .invokeMethod(plugins::kShareMethod, engine::EncodableMap{{"text", "x"}},
                      pending.callback());
    ASSERT_TRUE(spinUntil([] { return visibleShareDialog() != nullptr; }));
    // Deleting the dialog without closing it must still answer, so the caller is not left waiting
    // forever.
    delete visibleShareDialog();
    EXPECT_TRUE(pending.wait().ok());
}

TEST_F(SharePluginTest, RefusesCallsWithoutText) {
    struct Case {
        const char* method;
        engine::EncodableValue arguments;
        const char* code;
    };
    const Case cases[] = {
        {"share", {}, "argument-error"},
        {"share", engine::EncodableMap{{"text", int32_t{3}}}, "argument-error"},
        {"share", engine::EncodableValue("a bare text"), "argument-error"},
        {"shareFiles", engine::EncodableMap{{"text", "x"}}, "not-implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(errorCode(invoke(plugins::kShareChannel, c.method, c.arguments)), c.code);
    }
    // None of the refused calls may leave a dialog on screen.
    EXPECT_EQ(visibleShareDialog(), nullptr);
}

}  // namespace
}  // namespace plugins_test
