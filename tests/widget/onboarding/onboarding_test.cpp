// The onboarding pages and the sign-in page as a user meets them: the arrows while paging by
// arrow and by swipe, and where "Skip Login" leads with and without the root screen above.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app_context.h"
#include "engine/navigator.h"
#include "home.h"
#include "login_page.h"
#include "my_app.h"
#include "onboarding_screen.h"
#include "screen_fixture.h"
#include "test_wait.h"

namespace {

using lumi::OnboardingScreen;
using screen_test::waitUntil;

struct Arrows {
    int page;
    bool back;
    bool forward;
    bool operator==(const Arrows&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Arrows& a) {
    return out << "page " << a.page << " back " << a.back << " forward " << a.forward;
}

Arrows arrowsOf(OnboardingScreen& screen) {
    return {screen.currentPage(), screen.backArrow()->isVisible(),
            screen.forwardArrow()->isVisible()};
}

// The page shown in full and no slide under way.
bool settled(OnboardingScreen& screen) {
    return !screen.pageView()->isAnimating() &&
           screen.pageView()->position() == double(screen.pageView()->currentIndex());
}

// A horizontal drag across the page, given to whatever lies under the pointer.
void swipe(OnboardingScreen& screen, int dx) {
    QWidget* view = screen.pageView();
    const QPoint from(view->width() / 2, 40);
    QWidget* target = view->childAt(from);
    if (!target) {
        target = view;
    }
    const QPoint start = target->mapFrom(view, from);
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 5; ++step) {
        QTest::mouseMove(target, start + QPoint(dx * step / 5, 0));
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, start + QPoint(dx, 0));
}

class OnboardingTest : public screen_test::SettingsFixture {
  protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Nobody is signed in: the stream's first event carries no user.
        lumi::rootAuth().currentUser = [] { return std::optional<auth::User>(); };
        lumi::rootAuth().authStateChanges = [](auto onEvent) {
            onEvent(std::nullopt);
            return std::function<void()>([] {});
        };
    }
    void TearDown() override { lumi::rootAuth() = {}; }

    lumi::AppContext context_;
};

TEST_F(OnboardingTest, ArrowButtonsPageThroughAndShowOnlyTheUsefulArrows) {
    OnboardingScreen screen(context_);
    screen.resize(1000, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    EXPECT_EQ(arrowsOf(screen), (Arrows{0, false, true}));

    auto forward = [](OnboardingScreen& s) { return s.forwardArrow(); };
    auto back = [](OnboardingScreen& s) { return s.backArrow(); };
    const std::pair<std::function<QToolButton*(OnboardingScreen&)>, Arrows> steps[] = {
        {forward, {1, true, true}},
        {forward, {2, true, false}},
        {back, {1, true, true}},
        {back, {0, false, true}},
    };
    for (const auto& [arrow, expected] : steps) {
        QTest::mouseClick(arrow(screen), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
        EXPECT_EQ(arrowsOf(screen), expected);
    }
}

TEST_F(OnboardingTest, SwipingUpdatesTheArrowsLikeTheArrowButtons) {
    OnboardingScreen screen(context_);
    screen.resize(1000, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    const std::pair<int, Arrows> swipes[] = {
        {-500, {1, true, true}},  {-500, {2, true, false}},
        {-500, {2, true, false}},  // nothing beyond the sign-in page
        {+500, {1, true, true}},  {+500, {0, false, true}},
        {+30, {0, false, true}},  // a short drag springs back
    };
    for (const auto& [dx, expected] : swipes) {
        swipe(screen, dx);
        ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
        EXPECT_EQ(arrowsOf(screen), expected) << "after a drag of " << dx;
    }
    // The page that shows is the one the index names.
    EXPECT_TRUE(screen.pageView()->page(0)->geometry().topLeft().isNull());
}

TEST_F(OnboardingTest, PagesCarryTheirTexts) {
    OnboardingScreen screen(context_);
    auto texts = [&](int page) {
        QStringList out;
        for (auto* label : screen.pageView()->page(page)->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                out << label->text();
            }
        }
        return out;
    };
    EXPECT_EQ(texts(0),
              QStringList({"Welcome to Lumiprep", "Path to Success",
                           "Crafted by an experienced UPSC aspirant, with everything I wished I "
                           "had during my preparation"}));
    EXPECT_EQ(texts(1),
              QStringList({"Features", "Syllabus Tracker", "2800+ Prelims GS PYQ MCQs",
                           "CSAT PYQ from 2011 to 2024", "Test Series with 4000+ MCQs",
                           "Mains PYQ Model Answers", "CSAT Notes & NCERT Books", "All Past Papers",
                           "Topper Notes & Answer Sheets",
                           "Everything you need for UPSC CSE preparation in one place!"}));
    EXPECT_FALSE(
        screen.pageView()->page(0)->findChild<QLabel*>("onboardingImage")->pixmap().isNull());
    auto* login = qobject_cast<lumi::LoginPage*>(screen.pageView()->page(2));
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->isOnboarding());
    EXPECT_TRUE(login->googleButton()->isEnabled());
    EXPECT_GE(login->googleButton()->minimumWidth(), 240);
    EXPECT_GE(login->googleButton()->minimumHeight(), 50);
}

// The home screen that ends up on top of the navigator holding widget, or null.
lumi::HomeScreen* homeOnTop(engine::Navigator* navigator) {
    return navigator ? qobject_cast<lumi::HomeScreen*>(navigator->top()) : nullptr;
}

TEST_F(OnboardingTest, SkipOnTheOnboardingSignInPageCompletesOnboarding) {
    lumi::MyApp app(settings(), /*isFirstLaunch=*/true, lumi::store::Store::instance(), context_);
    app.resize(1000, 700);
    app.show();
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<OnboardingScreen*>(app.state()->shownScreen()); }));
    auto* onboarding = qobject_cast<OnboardingScreen*>(app.state()->shownScreen());
    auto* login = qobject_cast<lumi::LoginPage*>(onboarding->pageView()->page(2));

    QTest::mouseClick(login->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return homeOnTop(app.state()->navigator()) != nullptr; }));
    EXPECT_TRUE(lumi::settings::hasCompletedOnboarding(settings()));
    // The root stored and read "isDarkMode" true on its first start.
    EXPECT_TRUE(homeOnTop(app.state()->navigator())->isDarkMode());
}

TEST_F(OnboardingTest, SkipOnASignInPageOfItsOwnStoresNothing) {
    struct Case {
        const char* what;
        bool withRoot;
        std::optional<bool> storedDarkMode;
        bool homeDark;
    };
    const Case cases[] = {
        {"root's light theme", true, false, false},
        {"root's dark theme", true, true, true},
        // Without a root the stored theme still decides, and with none stored the dark default.
        {"no root state above, light stored", false, false, false},
        {"no root state above, nothing stored", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lumi_test::waitFor(settings().clear());
        if (c.storedDarkMode) {
            lumi_test::waitFor(settings().put(lumi::settings_key::isDarkMode, *c.storedDarkMode));
        }
        std::unique_ptr<QWidget> window;
        engine::Navigator* navigator = nullptr;
        lumi::LoginPage* login = nullptr;
        if (c.withRoot) {
            auto app = std::make_unique<lumi::MyApp>(settings(), /*isFirstLaunch=*/false,
                                                     lumi::store::Store::instance(), context_);
            app->show();
            lumi::MyApp* root = app.get();
            ASSERT_TRUE(waitUntil(
                [&] { return qobject_cast<lumi::LoginPage*>(root->state()->shownScreen()); }));
            login = qobject_cast<lumi::LoginPage*>(root->state()->shownScreen());
            navigator = root->state()->navigator();
            window = std::move(app);
        } else {
            auto bare = std::make_unique<engine::Navigator>();
            login = new lumi::LoginPage(false, context_);
            bare->push(login);
            bare->show();
            navigator = bare.get();
            window = std::move(bare);
        }
        EXPECT_FALSE(login->isOnboarding());
        QTest::mouseClick(login->skipButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return homeOnTop(navigator) != nullptr; }));
        EXPECT_EQ(homeOnTop(navigator)->isDarkMode(), c.homeDark);
        EXPECT_FALSE(settings().contains(lumi::settings_key::hasCompletedOnboarding));
    }
}

TEST_F(OnboardingTest, GoogleSignInLeadsHomeOnlyWithAUser) {
    std::optional<auth::User> answer;
    int calls = 0;
    context_.shell.signInWithGoogle = [&](QObject*) -> QCoro::Task<std::optional<auth::User>> {
        ++calls;
        co_return answer;
    };
    engine::Navigator navigator;
    auto* login = new lumi::LoginPage(false, context_);
    navigator.push(login);
    navigator.show();

    // The candidate gave up: the page stays as it was.
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    screen_test::spin(100);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(navigator.top(), login);

    auth::User signedIn;
    signedIn.uid = "uid-abcdefghij";
    answer = signedIn;
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return homeOnTop(&navigator) != nullptr; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(navigator.depth(), 1);  // the sign-in page is gone, not beneath
}

}  // namespace

// Under the real root, as the program shows it, the welcome page keeps its own dark background
// behind its white texts.
TEST_F(OnboardingTest, WelcomePageUnderTheRootShowsItsDarkBackground) {
    lumi::MyApp app(settings(), /*isFirstLaunch=*/true, lumi::store::Store::instance(), context_);
    app.resize(1000, 700);
    app.show();
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<OnboardingScreen*>(app.state()->shownScreen()); }));
    const QImage shot = app.grab().toImage();
    // Near the top, away from the picture and the texts.
    const QColor top = shot.pixelColor(shot.width() / 2, 20);
    EXPECT_LT(top.lightness(), 80) << top.name().toStdString();
}

TEST_F(OnboardingTest, PicturesDecodedAheadAreThoseDecodedWhenShown) {
    // The pages' pictures as decoded when a page is made, and as decoded ahead while the start
    // waits; each decoded-ahead picture is taken once, after which a page decodes its own.
    std::vector<QImage> shown;
    for (const lumi::StartPicture& picture : lumi::kStartPictures) {
        shown.push_back(lumi::assetPixmap(picture).toImage());
        EXPECT_EQ(shown.back().width(), picture.side) << picture.key;
    }
    lumi::preparePictures();
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(lumi::kStartPictures); ++i) {
            const QImage again = lumi::assetPixmap(lumi::kStartPictures[i]).toImage();
            EXPECT_EQ(again, shown[i]) << lumi::kStartPictures[i].key << " round " << round;
        }
    }
    // The welcome page and the sign-in page show them, prepared or not.
    lumi::preparePictures();
    OnboardingScreen screen(context_);
    const auto* logo = screen.findChild<QLabel*>("onboardingImage");
    const auto* signIn = screen.findChild<QLabel*>("loginPicture");
    ASSERT_TRUE(logo && signIn);
    EXPECT_EQ(logo->pixmap().toImage(), shown[0]);
    EXPECT_EQ(signIn->pixmap().toImage(), shown[1]);
}
