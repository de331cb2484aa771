// What every screenshot program does before and around drawing: read the output folder from the
// command line, keep the cursor out of the way, point the engine at the assets, and open the
// settings box in a throw-away store home.
#pragma once

#include <QString>
#include <QTemporaryDir>

class QWidget;

namespace lumi::store {
class Box;
}

namespace lumi::screenshots {

// Runs the event loop for ms milliseconds so animations and image loads settle.
void spin(int ms);

class ScreenshotRun {
  public:
    // Expects the output folder as the only argument; otherwise prints the usage for program and
    // ok() is false. Needs the QApplication to exist already.
    ScreenshotRun(int argc, char** argv, const char* program);

    bool ok() const { return box_ != nullptr; }
    lumi::store::Box& settings() { return *box_; }

    // Lets the widget settle for settleMs, then writes its picture as name in the output folder.
    void save(QWidget* w, const QString& name, int settleMs = 500) const;

  private:
    QString out_;
    QTemporaryDir home_;
    lumi::store::Box* box_ = nullptr;
};

}  // namespace lumi::screenshots
