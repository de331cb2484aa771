/*
 * Runs the application library on a widget toolkit: start checks the project folders, loads the
 * library, creates a messenger and a container widget and attaches both to the Binding singleton,
 * then calls the entry from the event loop. A root change schedules a frame on a zero timer. Each
 * frame polishes and lays out the view, then runs the callbacks waiting for it. Registrars are
 * created per plugin key and share the messenger and view. shutdown releases all of this in
 * dependency order.
 */
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <iostream>
#include <map>

#include "engine/binding.h"
#include "engine/embedding.h"
#include "engine/plugin_registrar.h"

namespace engine {

EngineProject EngineProject::fromFolder(const std::string& folder) {
    EngineProject project;
    project.assetsPath = folder + "/assets";
    project.icuDataPath = folder + "/icudtl.dat";
    project.aotLibraryPath = folder + "/app.so";
    return project;
}

// view is a QPointer, so it reads null if the widget is deleted elsewhere; registrars are keyed by
// plugin key.
struct ViewController::Impl {
    std::string error;
    std::vector<std::string> arguments;
    std::unique_ptr<BinaryMessenger> messenger;
    QPointer<QWidget> view;
    QLibrary library;
    EntryFunction entry = nullptr;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars;
    std::vector<std::function<void()>> frameCallbacks;
    bool frameScheduled = false;

    // False before a successful start, and again once the messenger is shut down.
    bool running() const { return messenger != nullptr && !messenger->isShutDown(); }
    bool start(int width, int height, const EngineProject& project);
    void scheduleFrame();
    void drawFrame();
    void shutdown();
};

namespace {

// Needs a live application object for its folder; start checks for one before calling this.
// cleanPath turns "a/../b" into "b".
QString resolve(const std::string& path) {
    QString p = QString::fromStdString(path);
    if (QDir::isRelativePath(p)) {
        p = QCoreApplication::applicationDirPath() + QLatin1Char('/') + p;
    }
    return QDir::cleanPath(p);
}

}  // namespace

bool ViewController::Impl::start(int width, int height, const EngineProject& project) {
    if (QApplication::instance() == nullptr) {
        error = "no application object";
        return false;
    }
    const QString assets = resolve(project.assetsPath);
    const QString appLibrary = resolve(project.aotLibraryPath);
    if (!QFileInfo(QFileInfo(assets).absolutePath()).isDir()) {
        error = "the engine folder is missing: " + QFileInfo(assets).absolutePath().toStdString();
        return false;
    }
    if (!QFileInfo(assets).isDir()) {
        error = "the asset directory is missing: " + assets.toStdString();
        return false;
    }
    // Text shaping and collation use the system's ICU through the toolkit, so the ICU data
    // file of the project is not read.
    if (!QFileInfo(appLibrary).isFile()) {
        error = "the application library is missing: " + appLibrary.toStdString();
        return false;
    }
    library.setFileName(appLibrary);
    // Keeps the library mapped even after this QLibrary unloads or is destroyed, so the entry's
    // code stays in memory.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        error = "the application library cannot be loaded: " + library.errorString().toStdString();
        return false;
    }
    const std::string entryName =
        project.entryPoint.empty() ? std::string(kDefaultEntryPoint) : project.entryPoint;
    entry = reinterpret_cast<EntryFunction>(library.resolve(entryName.c_str()));
    if (entry == nullptr) {
        error = "the application library has no entry \"" + entryName + "\"";
        return false;
    }

    arguments = project.entrypointArguments;
    // Made only after every check, so running() stays false on any failure.
    messenger = std::make_unique<BinaryMessenger>();
    // Has no parent until the host embeds it; shutdown deletes it.
    auto* widget = new QWidget();
    widget->setObjectName(QStringLiteral("engineView"));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    widget->resize(width, height);
    view = widget;

    QStringList qArguments;
    for (const auto& argument : arguments) {
        qArguments << QString::fromUtf8(argument.c_str());
    }
    Binding& binding = Binding::ensureInitialized();
    binding.setAssetDirectory(assets);
    binding.attachEngine(messenger.get(), widget, qArguments);
    binding.setRootChangedCallback([this] { scheduleFrame(); });

    // The entry runs from the event loop, after the host has registered its plugins.
    QTimer::singleShot(0, widget, [this] {
        std::vector<const char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        argv.push_back(nullptr);
        // argv ends with a null that argc does not count: two arguments give argc 2 and three
        // entries.
        entry(static_cast<int>(arguments.size()), argv.data());
    });
    return true;
}

void ViewController::Impl::scheduleFrame() {
    if (frameScheduled || !view) {
        return;
    }
    frameScheduled = true;
    // The view as context drops the frame if the view is deleted first.
    QTimer::singleShot(0, view, [this] { drawFrame(); });
}

// A frame is the view with the application's root laid out and every widget polished, ready to
// be painted: the host keeps its window hidden until then, and a hidden widget never paints on its
// own. The paint itself is the window's first, once it is shown; painting the tree offscreen
// first only to throw the picture away would put a second paint before the first pixel.
void ViewController::Impl::drawFrame() {
    // Cleared first, so a root change or callback can schedule the next frame.
    frameScheduled = false;
    Binding* binding = Binding::instance();
    // Without a root, callbacks stay queued; the root-changed callback then schedules the frame
    // that runs them.
    if (!view || binding == nullptr || binding->root() == nullptr) {
        return;
    }
    view->ensurePolished();
    if (auto* layout = view->layout()) {
        // Computes child geometry now instead of on a later event.
        layout->activate();
    }
    // Taken before running, so callbacks added meanwhile wait for the next frame.
    auto callbacks = std::exchange(frameCallbacks, {});
    for (auto& callback : callbacks) {
        callback();
    }
}

void ViewController::Impl::shutdown() {
    // Returns early when start never got this far, or when shutdown already ran.
    if (!messenger) {
        return;
    }
    messenger->shutdown();
    if (Binding* binding = Binding::instance()) {
        binding->detachEngine();
    }
    // Registrars keep a raw messenger pointer, so they go before the messenger is freed at the
    // end.
    registrars.clear();
    frameCallbacks.clear();
    // Deleting a null pointer does nothing if the widget is already gone.
    delete view.data();
    messenger.reset();
}

// A failure is only printed; the error stays readable through startError.
ViewController::ViewController(int width, int height, const EngineProject& project)
    : impl_(std::make_unique<Impl>()) {
    if (!impl_->start(width, height, project)) {
        std::fprintf(stderr, "engine: cannot start: %s\n", impl_->error.c_str());
    }
}

ViewController::~ViewController() {
    impl_->shutdown();
}

bool ViewController::hasEngine() const {
    return impl_->running();
}

bool ViewController::hasView() const {
    return !impl_->view.isNull();
}

std::string ViewController::startError() const {
    return impl_->error;
}

QWidget* ViewController::view() const {
    return impl_->view;
}

uintptr_t ViewController::nativeViewHandle() const {
#if defined(_WIN32)
    // winId() gives the widget a native window if it has none yet; other platforms get the widget
    // pointer.
    return impl_->view ? static_cast<uintptr_t>(impl_->view->winId()) : 0;
#else
    return reinterpret_cast<uintptr_t>(impl_->view.data());
#endif
}

PluginRegistrar* ViewController::registrarForPlugin(const std::string& key) {
    if (!impl_->running()) {
        std::fprintf(stderr, "engine: no registrar for \"%s\": the engine is not running\n",
                     key.c_str());
        return nullptr;
    }
    // The same key returns the same registrar; it is created on first use. No entry is made while
    // not running.
    auto& registrar = impl_->registrars[key];
    if (!registrar) {
        registrar = std::make_unique<PluginRegistrar>(key, impl_->messenger.get(), impl_->view);
    }
    return registrar.get();
}

void ViewController::setNextFrameCallback(std::function<void()> callback) {
    if (!impl_->running() || !callback) {
        return;
    }
    impl_->frameCallbacks.push_back(std::move(callback));
    impl_->scheduleFrame();
}

void ViewController::forceRedraw() {
    if (impl_->view) {
        impl_->view->update();
        impl_->scheduleFrame();
    }
}

void ViewController::reloadSystemFonts() {
    if (!impl_->view) {
        return;
    }
    // Widgets re-resolve their fonts and re-layout on this event.
    QEvent change(QEvent::ApplicationFontChange);
    QApplication::sendEvent(impl_->view, &change);
    // findChildren searches recursively, so every descendant gets the event synchronously before
    // the redraw.
    for (QWidget* child : impl_->view->findChildren<QWidget*>()) {
        QApplication::sendEvent(child, &change);
    }
    forceRedraw();
}

std::optional<intptr_t> ViewController::handleTopLevelWindowProc(uintptr_t, unsigned, uintptr_t,
                                                                 intptr_t) {
    // The toolkit handles its own window messages; nothing of the top-level window is needed.
    return std::nullopt;
}

void ViewController::resyncOutputStreams() {
    // Resynchronizes with C stdio and clears error flags, so output after a failed write is not
    // dropped.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

}  // namespace engine
