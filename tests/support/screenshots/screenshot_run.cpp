/*
 * Sets up a screenshot program and writes pictures of widgets. The constructor reads the output
 * folder, moves the cursor off screen, gives the engine its asset folder, points the store at a
 * temporary home and waits for the settings box to open. With a wrong argument count, box_ stays
 * null, and ok() reports exactly that.
 */
#include "screenshot_run.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "engine/binding.h"
#include "lumi/store/store.h"
#include "settings_store.h"

namespace lumi::screenshots {

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

ScreenshotRun::ScreenshotRun(int argc, char** argv, const char* program) {
    if (argc != 2) {
        qWarning("usage: %s <folder>", program);
        return;
    }
    out_ = QString::fromLocal8Bit(argv[1]);
    QCursor::setPos(5000, 5000);  // no hover look in the pictures
    engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
    lumi::store::Store::instance().setHome(home_.path().toStdString());
    box_ = QCoro::waitFor(lumi::store::Store::instance().openBox(lumi::kSettingsBoxName));
}

void ScreenshotRun::save(QWidget* w, const QString& name, int settleMs) const {
    // Settling first lets pending animations and image loads finish before grab() renders the
    // widget.
    spin(settleMs);
    w->grab().save(QDir(out_).filePath(name));
}

}  // namespace lumi::screenshots
