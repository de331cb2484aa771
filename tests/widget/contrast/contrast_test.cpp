// Every screen the root shows, drawn under the real root (whose style sheet applies only there),
// with every text it shows readable: the text's colour stands out from the colour behind it.
#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <functional>

#include "app_context.h"
#include "engine/navigator.h"
#include "home_drawer.h"
#include "home_screen.h"
#include "login_page.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "onboarding_screen.h"
#include "screen_fixture.h"
#include "settings_store.h"
#include "test_wait.h"

namespace {

using screen_test::waitUntil;

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return x > y ? x / y : y / x;
}

// Within a widget's area of the window's picture: the most common colour is the background, and
// the colour that stands out most from it is the text's.
double textContrast(const QImage& picture, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[picture.pixel(x, y) | 0xFF000000u];
        }
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, contrast(it.key(), background));
    }
    return best;
}

// The texts on display in the window, each with the contrast it is drawn in.
QStringList unreadableTexts(QWidget* window) {
    const QImage picture = window->grab().toImage();
    const qreal ratio = window->devicePixelRatioF();
    QStringList unreadable;
    const auto check = [&](QWidget* w, const QString& text) {
        if (text.trimmed().isEmpty() || !w->isVisibleTo(window) || w->width() < 4) {
            return;
        }
        const QRect area = QRect(w->mapTo(window, QPoint(0, 0)) * ratio, w->size() * ratio)
                               .intersected(picture.rect());
        if (area.isEmpty()) {
            return;
        }
        // Large text needs 3:1 to read; none of these texts is drawn small.
        const double measured = textContrast(picture, area);
        if (measured < 3.0) {
            unreadable << QStringLiteral("\"%1\" (%2:1)").arg(text.left(40)).arg(measured, 0, 'f', 2);
        }
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->pixmap().isNull()) {
            check(label, label->text());
        }
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        check(button, button->text());
    }
    return unreadable;
}

class ContrastTest : public screen_test::SettingsFixture {
  protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        lumi::rootAuth().currentUser = [this] { return user_; };
        lumi::rootAuth().authStateChanges = [this](auto onEvent) {
            onEvent(user_);
            return std::function<void()>([] {});
        };
        context_.user.follow(lumi::rootAuth().currentUser, lumi::rootAuth().authStateChanges);
    }
    void TearDown() override { lumi::rootAuth() = {}; }

    // The root of a start with the given stored theme, shown until it shows `shown`.
    std::unique_ptr<lumi::MyApp> showRoot(bool dark, bool firstLaunch) {
        lumi_test::waitFor(settings().put(lumi::settings_key::isDarkMode, dark));
        auto app = std::make_unique<lumi::MyApp>(settings(), firstLaunch,
                                                 lumi::store::Store::instance(), context_);
        app->resize(1280, 720);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return app;
    }

    std::optional<auth::User> user_;
    lumi::AppContext context_;
};

TEST_F(ContrastTest, OnboardingAndSignInPagesAreReadableUnderEitherRootTheme) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark root" : "light root");
        {
            auto app = showRoot(dark, /*firstLaunch=*/true);
            ASSERT_TRUE(waitUntil([&] {
                return qobject_cast<lumi::OnboardingScreen*>(app->state()->shownScreen());
            }));
            auto* onboarding = qobject_cast<lumi::OnboardingScreen*>(app->state()->shownScreen());
            for (int page = 0; page < onboarding->pageView()->count(); ++page) {
                SCOPED_TRACE(page);
                onboarding->pageView()->animateToPage(page);
                ASSERT_TRUE(waitUntil([&] { return !onboarding->pageView()->isAnimating(); }));
                EXPECT_EQ(unreadableTexts(app.get()).join(", ").toStdString(), "");
            }
        }
        {
            auto app = showRoot(dark, /*firstLaunch=*/false);
            ASSERT_TRUE(waitUntil(
                [&] { return qobject_cast<lumi::LoginPage*>(app->state()->shownScreen()); }));
            EXPECT_EQ(unreadableTexts(app.get()).join(", ").toStdString(), "");
        }
    }
}

TEST_F(ContrastTest, HomeAndItsDrawerAreReadableInEitherTheme) {
    auth::User signedIn;
    signedIn.uid = "uid-0123456789";
    signedIn.displayName = "Meera Iyer";
    signedIn.email = "meera@example.com";
    for (const bool dark : {true, false}) {
        for (const bool withUser : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (withUser ? ", signed in" : ""));
            user_ = withUser ? std::optional<auth::User>(signedIn) : std::nullopt;
            context_.user.refresh();
            auto app = showRoot(dark, /*firstLaunch=*/false);
            lumi::HomeScreen* home = nullptr;
            if (withUser) {
                ASSERT_TRUE(waitUntil([&] {
                    home = qobject_cast<lumi::HomeScreen*>(app->state()->shownScreen());
                    return home != nullptr;
                }));
            } else {
                ASSERT_TRUE(waitUntil(
                    [&] { return qobject_cast<lumi::LoginPage*>(app->state()->shownScreen()); }));
                home = new lumi::HomeScreen(dark, settings(), context_);
                app->state()->navigator()->push(home);
            }
            screen_test::spin(300);  // the theme's fade
            EXPECT_EQ(unreadableTexts(app.get()).join(", ").toStdString(), "");
            home->openDrawer();
            EXPECT_EQ(unreadableTexts(app.get()).join(", ").toStdString(), "");
        }
    }
}

}  // namespace
