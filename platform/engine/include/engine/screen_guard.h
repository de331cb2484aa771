// Coroutines that outlive their screen must not touch it: take a guard before the first await
// and check it after every resume.
#pragma once

#include <QObject>
#include <QPointer>

namespace engine {

class ScreenGuard {
  public:
    explicit ScreenGuard(QObject* screen) : screen_(screen) {}
    // True while the screen still exists.
    bool alive() const { return !screen_.isNull(); }
    explicit operator bool() const { return alive(); }

  private:
    QPointer<QObject> screen_;
};

}  // namespace engine
