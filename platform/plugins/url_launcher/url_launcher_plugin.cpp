#include "url_launcher_plugin.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>

#include "build_settings.h"
#include "engine/channels.h"
#include "engine/plugin_registrar.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <QDesktopServices>
#endif

namespace plugins {
namespace {

// Only these schemes reach the system: anything else could start an arbitrary handler program.
bool isAllowedScheme(const QString& scheme) {
    static const QStringList fixed{"http", "https", "mailto"};
    if (fixed.contains(scheme, Qt::CaseInsensitive)) {
        return true;
    }
    const QString store =
        QUrl(QString::fromStdString(build_settings::current().msStoreLink)).scheme();
    return !store.isEmpty() && scheme.compare(store, Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> allowedUrl(const std::string& address) {
    // Tolerant parsing: the feedback mail address carries an unencoded space in its subject.
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid() || url.scheme().isEmpty() || !isAllowedScheme(url.scheme())) {
        return std::nullopt;
    }
    return url;
}

bool openInOtherProgram(const QUrl& url) {
#if defined(_WIN32)
    // The checked URL, re-encoded, so the shell opens exactly what was checked.
    const std::wstring wide = url.toString(QUrl::FullyEncoded).toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32.
    return result > 32;
#else
    return QDesktopServices::openUrl(url);
#endif
}

// The one text argument of a request, or an error reply already sent.
std::optional<std::string> addressArgument(const engine::EncodableList& arguments,
                                           const engine::ReplySink& reply) {
    if (arguments.size() == 1) {
        if (auto address = arguments.front().asString()) {
            return address;
        }
    }
    reply.error(kUrlLauncherArgumentError, "Expected one argument: the address as text");
    return std::nullopt;
}

class UrlLauncherPlugin : public engine::Plugin {
  public:
    explicit UrlLauncherPlugin(engine::BinaryMessenger* messenger)
        : canLaunch_(messenger, kUrlLauncherCanLaunchChannel),
          launch_(messenger, kUrlLauncherLaunchChannel) {
        canLaunch_.setHandler([](const engine::EncodableList& arguments, engine::ReplySink reply) {
            if (auto address = addressArgument(arguments, reply)) {
                reply.success(allowedUrl(*address).has_value());
            }
        });
        launch_.setHandler([](const engine::EncodableList& arguments, engine::ReplySink reply) {
            if (auto address = addressArgument(arguments, reply)) {
                const auto url = allowedUrl(*address);
                reply.success(url.has_value() && openInOtherProgram(*url));
            }
        });
    }

  private:
    engine::ArgumentListChannel canLaunch_;
    engine::ArgumentListChannel launch_;
};

}  // namespace

void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar) {
    if (registrar == nullptr) {
        return;  // the engine is not running
    }
    registrar->addPlugin(std::make_unique<UrlLauncherPlugin>(registrar->messenger()));
}

}  // namespace plugins
