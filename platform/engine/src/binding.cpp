/*
 * Holds the app side's process-wide state: one Binding made on demand, the asset folder, a
 * messenger, the entry arguments and the root widget. attachEngine links in the engine's
 * messenger, view and arguments, and detachEngine drops them again. Until an engine is attached,
 * messenger() hands out a private BinaryMessenger and runApp shows the root as its own window.
 */
#include "engine/binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QVBoxLayout>
#include <stdexcept>

namespace engine {

namespace {
Binding* g_binding = nullptr;
const QString kAssetPrefix = QStringLiteral("assets/");
}  // namespace

// The default folder is data/assets beside the executable; setAssetDirectory can change it.
Binding::Binding()
    : assetDirectory_(QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets")) {}

// Made on the first call and kept for the rest of the process; instance() stays null until then.
Binding& Binding::ensureInitialized() {
    if (g_binding == nullptr) {
        g_binding = new Binding();
    }
    return *g_binding;
}

Binding* Binding::instance() {
    return g_binding;
}

// The engine's messenger wins while one is attached. Otherwise a private one is made once and
// kept, even after an engine attaches later.
BinaryMessenger& Binding::messenger() {
    if (engineMessenger_ != nullptr) {
        return *engineMessenger_;
    }
    if (!ownMessenger_) {
        ownMessenger_ = std::make_unique<BinaryMessenger>();
    }
    return *ownMessenger_;
}

QString Binding::assetDirectory() const {
    return assetDirectory_;
}

void Binding::setAssetDirectory(const QString& directory) {
    assetDirectory_ = directory;
}

std::optional<QString> Binding::assetPath(const QString& key) const {
    // For example "assets/images/a.png" becomes "images/a.png" and gives the asset folder plus
    // "/images/a.png".
    QString relative = key.startsWith(kAssetPrefix) ? key.mid(kAssetPrefix.size()) : key;
    relative = QDir::cleanPath(relative);
    // Keys that clean to nothing, to the folder itself, to an absolute path or above the folder
    // are refused. For example "assets/../x" cleans to "../x" and gives no path.
    if (relative.isEmpty() || relative == QStringLiteral(".") || QDir::isAbsolutePath(relative) ||
        relative == QStringLiteral("..") || relative.startsWith(QStringLiteral("../"))) {
        return std::nullopt;
    }
    return assetDirectory_ + QLatin1Char('/') + relative;
}

std::optional<QByteArray> Binding::readAsset(const QString& key) const {
    auto path = assetPath(key);
    if (!path) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

QCoro::Task<QByteArray> Binding::loadAsset(QString key) const {
    auto bytes = readAsset(key);
    if (!bytes) {
        // Thrown inside the coroutine, so the error reaches whoever awaits the task.
        throw std::runtime_error("Unable to load asset: " + key.toStdString());
    }
    co_return std::move(*bytes);
}

QCoro::Task<QString> Binding::loadAssetString(QString key) const {
    QByteArray bytes = co_await loadAsset(std::move(key));
    // Asset text is read as UTF-8.
    co_return QString::fromUtf8(bytes);
}

QStringList Binding::entryArguments() const {
    return arguments_;
}

void Binding::runApp(QWidget* root) {
    // A new root deletes the previous one at once; running the same root again keeps it.
    if (root_ && root_ != root) {
        delete root_.data();
    }
    root_ = root;
    // With an engine view the root goes into the view's layout; without one it is shown as a
    // window of its own.
    if (view_) {
        view_->layout()->addWidget(root);
        root->show();
    } else {
        root->show();
    }
    // Lets the attached side learn of the new root after it has been placed.
    if (rootChanged_) {
        rootChanged_();
    }
}

QWidget* Binding::root() const {
    return root_;
}

void Binding::attachEngine(BinaryMessenger* messenger, QWidget* view, QStringList arguments) {
    engineMessenger_ = messenger;
    view_ = view;
    arguments_ = std::move(arguments);
}

void Binding::detachEngine() {
    engineMessenger_ = nullptr;
    view_ = nullptr;
    // The root-changed callback is cleared with the engine, so a callback belongs to one
    // attachment. root_ itself is kept.
    rootChanged_ = nullptr;
    arguments_.clear();
}

void Binding::setRootChangedCallback(std::function<void()> callback) {
    rootChanged_ = std::move(callback);
}

}  // namespace engine
