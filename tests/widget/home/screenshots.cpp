// Renders the onboarding, sign-in and home screens (light and dark) into the folder given as the
// only argument, for docs/screenshots. Run offscreen:
//   QT_QPA_PLATFORM=offscreen <build>/tests/home_screenshots docs/screenshots
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include "engine/binding.h"
#include "engine/navigator.h"
#include "home.h"
#include "login_page.h"
#include "lumi/store/store.h"
#include "onboarding_screen.h"
#include "settings_store.h"

static void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: home_screenshots <folder>");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QCursor::setPos(5000, 5000);  // no hover look in the pictures
    engine::Binding::ensureInitialized().setAssetDirectory(
        QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    QTemporaryDir home;
    lumi::store::Store::instance().setHome(home.path().toStdString());
    auto* box = QCoro::waitFor(lumi::store::Store::instance().openBox(lumi::kSettingsBoxName));
    auto save = [&](QWidget* w, const QString& name) {
        spin(500);
        w->grab().save(QDir(out).filePath(name));
    };
    {
        lumi::OnboardingScreen s;
        s.resize(1280, 720);
        s.show();
        save(&s, "onboarding-welcome.png");
        s.pageView()->animateToPage(1);
        save(&s, "onboarding-features.png");
        s.pageView()->animateToPage(2);
        save(&s, "onboarding-signin.png");
    }
    for (bool dark : {false, true}) {
        engine::Navigator nav;
        auto* h = new lumi::HomeScreen(dark, *box);
        nav.push(h);
        nav.resize(1280, 720);
        nav.show();
        save(&nav, dark ? "home-dark.png" : "home-light.png");
        h->openDrawer();
        save(&nav, dark ? "home-drawer-dark.png" : "home-drawer-light.png");
    }
    {
        engine::Navigator nav;
        auto* h = new lumi::HomeScreen(false, *box);
        nav.push(h);
        nav.resize(900, 720);
        nav.show();
        save(&nav, "home-light-900.png");
    }
    return 0;
}
