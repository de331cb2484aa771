/*
 * Reads typed settings from the untyped settings box and gives back each key's default when the
 * key is missing or holds none. It also opens that box for the screens. SettingsView watches the
 * opener through an AsyncView, and once the box arrives it keeps the pointer and builds the
 * content. redraw() can rebuild that content later, reading "isDarkMode" again to pick the theme.
 * Only homeIsDarkMode writes to the box, and it does so only on a first read with the key absent.
 */
#include "settings_store.h"

#include <QLabel>
#include <QVBoxLayout>

#include "detached.h"
#include "engine/async_view.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/store.h"

namespace lumi {
namespace settings {
namespace {

const store::Value* stored(const store::Box& box, const char* key) {
    return box.find(key);
}

// A missing key and a stored none both give `absent`. Any other value goes through toBool, so a
// value of another kind fails here and the failure reaches the caller.
bool boolOr(const store::Box& box, const char* key, bool absent) {
    const store::Value* value = stored(box, key);
    return value && !value->isNone() ? value->toBool() : absent;
}

double doubleOr(const store::Box& box, const char* key, double absent) {
    const store::Value* value = stored(box, key);
    return value && !value->isNone() ? value->toDouble() : absent;
}

std::int64_t intOr(const store::Box& box, const char* key, std::int64_t absent) {
    const store::Value* value = stored(box, key);
    return value && !value->isNone() ? value->toInt() : absent;
}

}  // namespace

bool isDarkMode(const store::Box& box) {
    return boolOr(box, settings_key::isDarkMode, settings_default::isDarkMode);
}
// contains() tests only for presence, so a key that holds none is not rewritten. It falls through
// to the read below and gives the root default without storing it.
bool homeIsDarkMode(store::Box& box) {
    if (!box.contains(settings_key::isDarkMode)) {
        // Held in memory at once; the file write follows behind the box's earlier work.
        startDetached(box.put(settings_key::isDarkMode, settings_default::isDarkModeRoot),
                      "Storing the theme");
        return settings_default::isDarkModeRoot;
    }
    return boolOr(box, settings_key::isDarkMode, settings_default::isDarkModeRoot);
}
double fontSize(const store::Box& box) {
    return doubleOr(box, settings_key::fontSize, settings_default::fontSize);
}
QString userId(const store::Box& box) {
    const store::Value* value = stored(box, settings_key::userId);
    return value && !value->isNone() ? value->toQString()
                                     : QString::fromLatin1(settings_default::userId);
}
// Only presence matters here; the stored value is never read or checked for its kind.
bool hasInstallDate(const store::Box& box) {
    return box.contains(settings_key::installDate);
}
bool hasCompletedOnboarding(const store::Box& box) {
    return boolOr(box, settings_key::hasCompletedOnboarding,
                  settings_default::hasCompletedOnboarding);
}
bool hasLastShownWelcomeDialogDate(const store::Box& box) {
    return box.contains(settings_key::lastShownWelcomeDialogDate);
}
std::int64_t lastCompactionTime(const store::Box& box) {
    return intOr(box, settings_key::lastCompactionTime, settings_default::lastCompactionTime);
}
std::int64_t lastSyncTimestamp(const store::Box& box) {
    return intOr(box, settings_key::lastSyncTimestamp, settings_default::lastSyncTimestamp);
}
std::int64_t lastTestSyncTimestamp(const store::Box& box) {
    return intOr(box, settings_key::lastTestSyncTimestamp, settings_default::lastTestSyncTimestamp);
}
double pdfZoomLevel(const store::Box& box) {
    return doubleOr(box, settings_key::pdfZoomLevel, settings_default::pdfZoomLevel);
}
double pdfContainerWidth(const store::Box& box) {
    return doubleOr(box, settings_key::pdfContainerWidth, settings_default::pdfContainerWidth);
}

}  // namespace settings

// The id from addListener is kept so that the destructor removes exactly this listener. Holding
// the box by reference is why the box must outlive the holder.
BoxListener::BoxListener(store::Box& box, std::function<void(const store::BoxEvent&)> listener)
    : box_(box), id_(box.addListener(std::move(listener))) {}

BoxListener::~BoxListener() {
    box_.removeListener(id_);
}

store::Box& settingsBox() {
    return store::Store::instance().box(kSettingsBoxName);
}

QCoro::Task<store::Box*> _initBox() {
    store::Store& store = store::Store::instance();
    // The home is set only when none is set yet, so an earlier choice of directory is kept.
    if (store.home().empty()) {
        store.setHome(store::applicationSupportDirectory());
    }
    store::Box* box = co_await store.openBox(kSettingsBoxName);
    co_return box;
}

SettingsView::SettingsView(Build build, QWidget* parent)
    : SettingsView(_initBox(), std::move(build), parent) {}

SettingsView::SettingsView(QCoro::Task<store::Box*> settingsBoxFuture, Build build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)), view_(new engine::AsyncView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // box_ is assigned before buildContent runs, because buildContent dereferences it.
    view_->watch(std::move(settingsBoxFuture), [this](store::Box* box) {
        box_ = box;
        return buildContent();
    });
}

QWidget* SettingsView::buildContent() {
    bool dark = false;
    // Only the theme read is inside the try. An exception thrown by build_ or applyTheme is not
    // caught here.
    try {
        dark = settings::isDarkMode(*box_);
    } catch (const std::exception& e) {
        // A value of the wrong kind is shown like a failed opener rather than crashing.
        auto* error = new QLabel(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        error->setAlignment(Qt::AlignCenter);
        return error;
    }
    const ThemeData& theme = themeFor(dark);
    QWidget* content = build_(*box_, theme);
    // The theme is applied to the whole built widget after build_ returns.
    applyTheme(content, theme);
    return content;
}

void SettingsView::redraw() {
    // box_ alone is not enough: the view must also be Done. A pending or failed opener makes this
    // a no-op.
    if (box_ && view_->state() == engine::AsyncView::State::Done) {
        view_->showContent(buildContent());
    }
}

QWidget* SettingsView::content() const {
    return view_->state() == engine::AsyncView::State::Done ? view_->content() : nullptr;
}

}  // namespace lumi
