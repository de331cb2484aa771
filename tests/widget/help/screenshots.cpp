// Renders the How-to-Use page and the welcome sheet (light and dark) into the folder given as the
// only argument, for docs/screenshots. Run offscreen:
//   QT_QPA_PLATFORM=offscreen <build>/tests/help_screenshots docs/screenshots
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include "engine/binding.h"
#include "engine/navigator.h"
#include "home.h"
#include "howtouse.h"
#include "lumi/store/store.h"
#include "settings_store.h"
#include "welcome_dialog_manager.h"

static void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: help_screenshots <folder>");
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
    for (bool dark : {false, true}) {
        const QString suffix = dark ? "-dark.png" : "-light.png";
        QCoro::waitFor(box->clear());
        QCoro::waitFor(box->put(lumi::settings_key::isDarkMode, dark));
        {
            engine::Navigator nav;
            nav.push(new lumi::HomeScreen(dark, *box));
            nav.push(new lumi::HowToUsePage);
            nav.resize(1280, 720);
            nav.show();
            save(&nav, "howtouse" + suffix);
        }
        {
            engine::Navigator nav;
            auto* h = new lumi::HomeScreen(dark, *box);
            nav.push(h);
            nav.resize(1280, 720);
            nav.show();
            spin(200);
            lumi::WelcomeDialogManager::showDialogIfNeeded(h);
            save(&nav, "welcome" + suffix);
            if (!dark) {
                auto* later = nav.findChild<QPushButton*>("maybeLaterButton");
                later->click();
                save(&nav, "welcome-hint" + suffix);
            }
        }
    }
    return 0;
}
