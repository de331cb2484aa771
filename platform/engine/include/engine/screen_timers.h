// Timers that belong to a screen and end with it.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

#include "engine/export.h"

namespace engine {

// Runs action once after ms unless the screen is gone by then.
ENGINE_EXPORT void singleShot(QObject* screen, int ms, std::function<void()> action);
// A repeating timer owned by the screen; stop or delete it to end it early.
ENGINE_EXPORT QTimer* periodic(QObject* screen, int ms, std::function<void()> action);
// Waits ms; gives false when the screen went away meanwhile (the caller must then return
// without touching it). A null screen waits unguarded and gives true.
ENGINE_EXPORT QCoro::Task<bool> delay(QObject* screen, int ms);

}  // namespace engine
