// The drop-down as the candidate meets it on a screen: its open list in either theme, and the
// back keys while the list is open.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "engine/binding.h"
#include "engine/navigator.h"
#include "qt_test_app.h"
#include "text_contrast.h"
#include "theme_provider.h"
#include "widgets/modern_dropdown.h"

namespace {

using lumi::ModernDropdown;

// The drop-down starts on "All Months", which is row 1 of this list.
const QStringList kPeriods = {"Current Month", "All Months", "Custom"};

class DropdownTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        lumi_test::application("widgets_widget_test");
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    }
    // Dropping the navigator destroys its screens. The short spin then lets queued deletions run
    // before the next test.
    void TearDown() override {
        navigator_.reset();
        lumi_test::spinFor(20);
    }

    // A screen in the theme holding one drop-down, pushed over another so that back can pop it.
    ModernDropdown* showScreen(const lumi::ThemeData& theme) {
        // Each call replaces the earlier navigator. A blank screen goes under the drop-down
        // screen, making the depth 2, so a back key has something to pop to.
        navigator_ = std::make_unique<engine::Navigator>();
        navigator_->push(new QWidget);
        screen_ = new QWidget;
        auto* column = new QVBoxLayout(screen_);
        // Records any choice made, so tests can check that closing the list chose nothing.
        auto* menu = new ModernDropdown("All Months", kPeriods, [this](const QString& v) {
            chosen_ = v;
        }, theme);
        column->addWidget(menu);
        column->addStretch();
        lumi::applyTheme(screen_, theme);
        navigator_->push(screen_);
        navigator_->resize(600, 400);
        navigator_->show();
        // EXPECT rather than ASSERT, because a gtest ASSERT only compiles in a function returning
        // void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
        return menu;
    }

    // Opens the popup and waits up to 5 s for the list to become visible. It then waits for the
    // popup window to be exposed, so that a grab shows its real pixels.
    static bool openList(ModernDropdown* menu) {
        menu->comboBox()->showPopup();
        QAbstractItemView* view = menu->comboBox()->view();
        return lumi_test::spinUntil([view] { return view->isVisible(); }, 5000) &&
               QTest::qWaitForWindowExposed(view->window());
    }

    std::unique_ptr<engine::Navigator> navigator_;
    QWidget* screen_ = nullptr;
    QString chosen_;
};

TEST_F(DropdownTest, EveryEntryOfTheOpenListIsReadableTheCurrentOneToo) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ModernDropdown* menu = showScreen(lumi::themeFor(dark));
        ASSERT_TRUE(openList(menu));
        QAbstractItemView* view = menu->comboBox()->view();
        // The open list must start on the current value, row 1, so the highlighted entry is among
        // those measured.
        ASSERT_EQ(view->currentIndex().row(), 1);
        const QImage picture = view->viewport()->grab().toImage();
        const qreal ratio = view->viewport()->devicePixelRatioF();
        for (int row = 0; row < kPeriods.size(); ++row) {
            SCOPED_TRACE(kPeriods[row].toStdString());
            const QRect item = view->visualRect(view->model()->index(row, 0));
            // visualRect is in logical pixels, so it is scaled by the ratio to pick the matching
            // area of the grabbed image.
            const QRect area(item.topLeft() * ratio, item.size() * ratio);
            // Each entry's text must reach a contrast of at least 4.5 against its own background,
            // the highlighted entry included.
            EXPECT_GE(lumi_test::textContrast(picture, area), 4.5);
        }
        // Closes the list before the next pass replaces the navigator.
        menu->comboBox()->hidePopup();
    }
}

TEST_F(DropdownTest, BackKeysOnAnOpenListCloseOnlyTheList) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Esc", Qt::Key_Escape, Qt::NoModifier},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModernDropdown* menu = showScreen(lumi::lightTheme());
        ASSERT_TRUE(openList(menu));
        QAbstractItemView* view = menu->comboBox()->view();
        // The key goes to the open list itself, where it must close only the popup.
        QTest::keyClick(view, c.key, c.modifiers);
        EXPECT_TRUE(lumi_test::spinUntil([view] { return !view->isVisible(); }, 3000));
        // A short pause lets any back action the key might have started take effect before the
        // checks run.
        lumi_test::spinFor(50);
        EXPECT_EQ(navigator_->top(), screen_);
        EXPECT_EQ(menu->value(), "All Months");
        EXPECT_TRUE(chosen_.isEmpty());

        // With the list closed, the same key goes back.
        QTest::keyClick(screen_, c.key, c.modifiers);
        // Depth 1 means the drop-down screen was popped, leaving only the blank screen under it.
        EXPECT_TRUE(lumi_test::spinUntil([this] { return navigator_->depth() == 1; }, 3000));
    }
}

}  // namespace
