// What a user sees of the two themes, the bundled fonts and the icon pictures.
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "engine/dialogs.h"
#include "engine/snack_bar.h"
#include "icons.h"
#include "theme_provider.h"
#include "test_wait.h"

namespace {

// The bundled fonts folder, reached by climbing two levels up from the fixtures folder; the icon
// pictures are loaded from the same folder.
const QString kFonts = QStringLiteral(LUMI_FIXTURES_DIR "/../../assets/fonts");

class ThemeTest : public ::testing::Test {
  protected:
    // Creates the application only when none exists yet, since one binary may run several suites.
    // It then registers the fonts and icons once for every test; a failed assertion here stops the
    // suite before any test runs.
    static void SetUpTestSuite() {
        // Kept static because QApplication holds on to argc and argv for as long as it lives.
        static int argc = 1;
        static char arg0[] = "theme_widget_test";
        static char* argv[] = {arg0, nullptr};
        if (!qApp) {
            new QApplication(argc, argv);
        }
        ASSERT_TRUE(lumi::registerAppFonts(kFonts));
        ASSERT_TRUE(lumi::icons::load(kFonts));
    }
};

// Turns a point size into pixels with the screen's logical DPI. For example, 15 pt at 96 dpi is 15
// * 96 / 72 = 20 px, so the checks below hold whatever DPI the test machine reports.
double pixelSize(const QFont& font) {
    return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
}

// grab() renders at the widget's device pixel ratio, so the logical point is scaled before
// reading. At ratio 2, the point (200, 250) reads image pixel (400, 500).
QRgb pixelAt(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixel(at * widget->devicePixelRatioF());
}

// A screen as the screens below the home screen build it: an app bar over a page.
struct Screen {
    // Owns everything else: the layout, the app bar and the title all become its children through
    // Qt parenting.
    QWidget page;
    QWidget* appBar;
    QLabel* title;

    // Roles are set and children laid out first, and only then is the theme applied to the whole
    // page and the page shown.
    explicit Screen(const lumi::ThemeData& theme) {
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        appBar = new QWidget;
        // With a fixed 56 px height, y = 10 falls inside the app bar, while y = 250 of the 300 px
        // page falls in the stretch below it.
        appBar->setFixedHeight(56);
        lumi::setRole(appBar, lumi::role::appBar);
        // Lets this plain QWidget paint a styled background at all; without it the app bar colour
        // would not show in a grab.
        appBar->setAttribute(Qt::WA_StyledBackground);
        // Placed at the app bar's top-left with no layout, so the sample at x = 390 stays clear of
        // its text.
        title = new QLabel("Syllabus", appBar);
        lumi::setRole(title, lumi::role::appBarTitle);
        layout->addWidget(appBar);
        layout->addStretch();
        page.resize(400, 300);
        lumi::applyTheme(&page, theme);
        page.show();
    }
};

TEST_F(ThemeTest, ScreenBelowHomeDrawsPageAndAppBarInItsTheme) {
    struct Case {
        bool isDarkMode;
        QRgb page;
        QRgb appBar;
    };
    // Expected page and app-bar colours as opaque ARGB values, one row per theme.
    const Case cases[] = {
        {false, 0xFFD7D9DB, 0xFF455A64},  // "isDarkMode" absent or false
        {true, 0xFF181818, 0xFF252525},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isDarkMode);
        Screen screen(lumi::themeFor(c.isDarkMode));
        EXPECT_EQ(pixelAt(&screen.page, {200, 250}), c.page);
        EXPECT_EQ(pixelAt(&screen.page, {390, 10}), c.appBar);
        EXPECT_EQ(screen.title->palette().color(QPalette::WindowText), QColor(Qt::white));
        // The title must come out at 20 px within 0.01, whatever point size gives that on this
        // screen.
        EXPECT_NEAR(pixelSize(screen.title->font()), 20.0, 0.01);
        // QFontInfo reports the family actually matched, so this passes only when the bundled font
        // resolved, not just when its name was asked for.
        EXPECT_EQ(QFontInfo(screen.title->font()).family(), "DM Sans");
    }
}

// Applies a second and a third theme to the same widgets. The pixels must follow the latest theme
// each time, with nothing left over from the earlier one.
TEST_F(ThemeTest, ThemingAgainReplacesTheEarlierTheme) {
    Screen screen(lumi::lightTheme());
    lumi::applyTheme(&screen.page, lumi::darkTheme());
    EXPECT_EQ(pixelAt(&screen.page, {200, 250}), 0xFF181818u);
    EXPECT_EQ(pixelAt(&screen.page, {390, 10}), 0xFF252525u);
    lumi::applyTheme(&screen.page, lumi::lightTheme());
    EXPECT_EQ(pixelAt(&screen.page, {200, 250}), 0xFFD7D9DBu);
}

TEST_F(ThemeTest, ConfirmationDialogOverAScreenTakesTheDialogLook) {
    struct Case {
        bool isDarkMode;
        QRgb background;
        QColor text;
        QColor title;
    };
    const Case cases[] = {{true, 0xFF232323, Qt::white, Qt::white},
                          {false, 0xFFFFFFFF, QColor(0xFF0A0A0A), Qt::black}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isDarkMode);
        Screen screen(lumi::themeFor(c.isDarkMode));
        // The answer is awaited only at the end, so the dialog can be inspected while it is open.
        // It is looked up as a child of the page.
        auto answer = engine::showConfirmDialog(&screen.page, "Delete Account",
                                                "Are you sure you want to delete your account?",
                                                "Delete", "Cancel");
        QDialog* dialog = screen.page.findChild<QDialog*>();
        ASSERT_NE(dialog, nullptr);
        // Waits until the dialog is on screen, so that it has its real size before the grab.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* title = dialog->findChild<QLabel*>("dialogTitle");
        auto* text = dialog->findChild<QLabel*>("dialogText");
        ASSERT_NE(title, nullptr);
        ASSERT_NE(text, nullptr);
        const QImage shot = dialog->grab().toImage();
        // A point two pixels in from the corner, clear of the title and the text, gives the
        // dialog's background.
        EXPECT_EQ(shot.pixel(QPoint(2, 2) * dialog->devicePixelRatioF()), c.background);
        EXPECT_EQ(text->palette().color(QPalette::WindowText), c.text);
        EXPECT_EQ(title->palette().color(QPalette::WindowText), c.title);
        EXPECT_NEAR(pixelSize(text->font()), 16.5, 0.01);
        EXPECT_NEAR(pixelSize(title->font()), 21.0, 0.01);
        EXPECT_EQ(QFontInfo(text->font()).family(), "DM Sans");
        // Rejecting acts as Cancel, and the awaited answer then resolves to false.
        dialog->reject();
        EXPECT_FALSE(lumi_test::waitFor(std::move(answer)));
    }
}

TEST_F(ThemeTest, SnackBarTakesTheThemeOfItsScreenNotOfTheWindow) {
    struct Case {
        bool isDarkMode;
        QRgb background;
    };
    for (const Case c : {Case{false, 0xFF455A64}, Case{true, 0xFF474747}}) {
        SCOPED_TRACE(c.isDarkMode);
        // A window in the root's simple theme holding a screen in one of the two themes.
        QWidget window;
        // The window takes the root theme of the opposite brightness, so a bar that took the
        // window's colours instead of the screen's would fail the check.
        lumi::applyTheme(&window, lumi::rootTheme(!c.isDarkMode));
        auto* screen = new QWidget(&window);
        lumi::applyTheme(screen, lumi::themeFor(c.isDarkMode));
        auto* button = new QPushButton("Save", screen);
        window.resize(400, 300);
        screen->resize(400, 300);
        window.show();
        // The bar is parented to the window even though it was raised from a button inside the
        // screen, yet it must still carry the screen's colours.
        engine::SnackBar* bar = lumi::showSnackBar(button, "Saved");
        ASSERT_EQ(bar->parentWidget(), &window);
        const QImage shot = bar->grab().toImage();
        // Sampled at mid-width, 3 px below the top edge, clear of the "Saved" text.
        EXPECT_EQ(shot.pixel(QPoint(bar->width() / 2, 3) * bar->devicePixelRatioF()), c.background);
        EXPECT_EQ(bar->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_EQ(QFontInfo(bar->font()).family(), "DM Sans");
    }
}

TEST_F(ThemeTest, RaisedButtonsAndCardsFollowTheTheme) {
    struct Case {
        const lumi::ThemeData* theme;
        QRgb button;
        QRgb card;
    };
    const Case cases[] = {{&lumi::lightTheme(), 0xFF455A64, 0xFFFFFFFF},
                          {&lumi::darkTheme(), 0xFF666666, 0xFF252525}};
    for (const Case& c : cases) {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* button = new QPushButton("View Features");
        lumi::setRole(button, lumi::role::raisedButton);
        auto* card = new QWidget;
        card->setAttribute(Qt::WA_StyledBackground);
        card->setFixedSize(120, 80);
        lumi::setRole(card, lumi::role::card);
        layout->addWidget(button);
        layout->addWidget(card);
        lumi::applyTheme(&page, *c.theme);
        page.resize(300, 200);
        page.show();
        const QImage shot = page.grab().toImage();
        const qreal r = page.devicePixelRatioF();
        // A point 14 px inside the button's left edge at mid-height hits its fill rather than the
        // label text.
        EXPECT_EQ(
            shot.pixel(QPoint(button->geometry().left() + 14, button->geometry().center().y()) * r),
            c.button);
        EXPECT_EQ(shot.pixel(card->geometry().center() * r), c.card);
        EXPECT_NEAR(pixelSize(button->font()), 16.5, 0.01);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }
}

TEST_F(ThemeTest, RootThemeKeepsBlueAndBrightness) {
    for (bool dark : {false, true}) {
        const lumi::ThemeData theme = lumi::rootTheme(dark);
        EXPECT_EQ(theme.colorScheme.primary, QColor::fromRgba(0xFF2196F3));
        EXPECT_EQ(theme.isDark(), dark);
        EXPECT_EQ(theme.fontFamily, "DMSans");
        // Text stays readable on the page either way.
        EXPECT_EQ(theme.pageBackground.lightness() < 128, dark);
        EXPECT_NE(theme.bodyLarge.color.lightness() < 128, dark);
    }
}

TEST_F(ThemeTest, DMSansAnswersRegularItalicAndBold) {
    struct Case {
        bool bold;
        bool italic;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
        // Weights 700 and 400 stand for bold and regular; the three cases cover regular, italic
        // and bold.
        const QFont font = lumi::themeFont("DMSans", 16, c.bold ? 700 : 400, c.italic);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "DM Sans");
        EXPECT_EQ(info.bold(), c.bold);
        EXPECT_EQ(info.italic(), c.italic);
    }
    // A folder that does not exist must make registration report failure.
    EXPECT_FALSE(lumi::registerAppFonts(QStringLiteral("/nonexistent")));
}

TEST_F(ThemeTest, IconsDrawTheirCodePointInTheColourAsked) {
    EXPECT_EQ(lumi::icons::codePoint(u"list"), char32_t(0xe896));
    EXPECT_EQ(lumi::icons::codePoint(u"quiz"), char32_t(0xf04c));
    // An unknown name yields a false value rather than some code point.
    EXPECT_FALSE(lumi::icons::codePoint(u"no_such_icon"));

    const QImage drawn = lumi::icons::pixmap(u"emoji_events", QColor(0xFF425A60), 48).toImage();
    int inked = 0;
    // Only fully opaque pixels are checked. Antialiased edge pixels are partly transparent and
    // carry blended values.
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor px = drawn.pixelColor(x, y);
            if (px.alpha() == 255) {
                ++inked;
                EXPECT_EQ(px.rgb(), QColor(0xFF425A60).rgb());
            }
        }
    }
    // Requiring more than 100 inked pixels keeps an empty picture from passing the colour check
    // vacuously.
    EXPECT_GT(inked, 100);

    // An unknown icon must draw nothing: every pixel fully transparent.
    const QImage blank = lumi::icons::pixmap(u"no_such_icon", Qt::white, 48).toImage();
    for (int y = 0; y < blank.height(); ++y) {
        for (int x = 0; x < blank.width(); ++x) {
            ASSERT_EQ(blank.pixelColor(x, y).alpha(), 0);
        }
    }
}

}  // namespace
