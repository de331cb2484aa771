// Short messages at the bottom of the window.
#pragma once

#include <QLabel>
#include <QString>

#include "engine/export.h"

namespace engine {

class ENGINE_EXPORT SnackBar : public QLabel {
    Q_OBJECT
  public:
    static constexpr int kDefaultDurationMs = 4000;

    // Shows message over the window of context, replacing the message shown there.
    static SnackBar* show(QWidget* context, const QString& message,
                          int durationMs = kDefaultDurationMs);
    // The message now shown over the window of context, or null.
    static SnackBar* current(QWidget* context);

  private:
    explicit SnackBar(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void place();
};

}  // namespace engine
