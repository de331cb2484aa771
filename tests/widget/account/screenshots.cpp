// Renders the update and delete dialogs over the home screen (light and dark) into the folder
// given as the only argument, for docs/screenshots. Run offscreen:
//   QT_QPA_PLATFORM=offscreen <build>/tests/account_screenshots docs/screenshots
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "account_actions.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "home.h"
#include "lumi/store/store.h"
#include "screen_dialog.h"
#include "settings_store.h"
#include "update_check.h"

static void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: account_screenshots <folder>");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QCursor::setPos(5000, 5000);  // no hover look in the pictures
    engine::Binding::ensureInitialized().setAssetDirectory(
        QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    QTemporaryDir home;
    lumi::store::Store::instance().setHome(home.path().toStdString());
    auto* box = QCoro::waitFor(lumi::store::Store::instance().openBox(lumi::kSettingsBoxName));
    for (bool dark : {false, true}) {
        const QString look = dark ? "dark" : "light";
        engine::Navigator nav;
        auto* h = new lumi::HomeScreen(dark, *box);
        nav.push(h);
        nav.resize(1280, 720);
        nav.show();
        spin(300);
        lumi::ScreenDialog* update = lumi::showUpdateDialog(h, dark);
        spin(300);
        nav.grab().save(QDir(out).filePath("update-dialog-" + look + ".png"));
        update->reject();
        lumi::ScreenDialog* remove = lumi::showDeleteAccountDialog(*h);
        spin(300);
        nav.grab().save(QDir(out).filePath("delete-dialog-" + look + ".png"));
        remove->reject();
        spin(100);
    }
    return 0;
}
