// The application's link to the engine: the messenger, the assets and the root screen.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "engine/binary_messenger.h"
#include "engine/export.h"

namespace engine {

class ENGINE_EXPORT Binding {
  public:
    // The one binding of the process; made on first use. Call from the UI thread.
    static Binding& ensureInitialized();
    // Null before the first ensureInitialized().
    static Binding* instance();

    // The running engine's messenger, or one of the binding's own when no engine runs (tests).
    BinaryMessenger& messenger();

    // Asset keys are the paths the application names ("assets/test.json"); the "assets/" prefix
    // is the asset directory. Keys that leave the directory are refused.
    QString assetDirectory() const;
    void setAssetDirectory(const QString& directory);
    std::optional<QString> assetPath(const QString& key) const;
    std::optional<QByteArray> readAsset(const QString& key) const;
    // Fails (throws std::runtime_error "Unable to load asset: <key>") when it cannot be read.
    QCoro::Task<QByteArray> loadAsset(QString key) const;
    QCoro::Task<QString> loadAssetString(QString key) const;

    // The arguments the engine was started with (UTF-8).
    QStringList entryArguments() const;

    // Makes root the content of the engine's view (replacing any earlier root). Without an engine
    // the root becomes a top-level widget of its own.
    void runApp(QWidget* root);
    QWidget* root() const;

    // Used by the engine while it runs.
    void attachEngine(BinaryMessenger* messenger, QWidget* view, QStringList arguments);
    void detachEngine();
    // Called whenever a new root is set; the engine schedules its next frame from it.
    void setRootChangedCallback(std::function<void()> callback);

  private:
    Binding();

    std::unique_ptr<BinaryMessenger> ownMessenger_;
    BinaryMessenger* engineMessenger_ = nullptr;
    QPointer<QWidget> view_;
    QPointer<QWidget> root_;
    QString assetDirectory_;
    QStringList arguments_;
    std::function<void()> rootChanged_;
};

}  // namespace engine
