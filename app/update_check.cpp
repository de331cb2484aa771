/*
 * Runs two start-up chores that installUpdateCheck hands to the home screen. checkForUpdates
 * fetches the server's version text, compares it with this program's version through
 * isVersionGreaterThan and, when it is newer, opens a dialog that deletes itself once closed.
 * _initPushService sends two calls over the push method channel, registration first and then the
 * permission request. Version parts are normalised by decimalPart and ordered by compareDecimal,
 * so numbers of any length compare without conversion to integers.
 */
#include "update_check.h"

#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <stdexcept>

#include "app_context.h"
#include "build_settings.h"
#include "detached.h"
#include "engine/binding.h"
#include "engine/channel_tasks.h"
#include "home_links.h"
#include "home_screen.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "os/version_info.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "url_launcher.h"
#include "widgets/screen_dialog.h"

namespace lumi {

namespace {

constexpr const char* kPushChannel = "lumiprep.push_notifications";
constexpr const char* kPushInitialize = "initialize";
constexpr const char* kPushRequestPermission = "requestPermission";

// A part that is not a non-empty run of ASCII digits is not a decimal integer.
QString decimalPart(const QStringList& parts, int position) {
    // A part past the end of the list counts as 0, so "1.2" and "1.2.0" compare equal.
    if (position >= parts.size()) {
        return QStringLiteral("0");
    }
    const QString& part = parts[position];
    if (part.isEmpty()) {
        throw std::invalid_argument("Empty version part");
    }
    for (const QChar c : part) {
        if (c < u'0' || c > u'9') {
            throw std::invalid_argument("Version part is not a decimal integer");
        }
    }
    // Leading zeros do not count; the rest compares by length, then digit by digit, so no part
    // is too long to compare.
    qsizetype first = 0;
    // Stops one short of the end so an all-zero part keeps a single digit: "007" becomes "7" and
    // "000" becomes "0".
    while (first < part.size() - 1 && part[first] == u'0') {
        ++first;
    }
    return part.mid(first);
}

int compareDecimal(const QString& a, const QString& b) {
    // With leading zeros gone, the longer run of digits is the larger number: "10" against "9"
    // gives 1. Equal lengths compare character by character, which for ASCII digits is numeric
    // order.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return QString::compare(a, b);
}

engine::BinaryMessenger& messenger() {
    return engine::Binding::ensureInitialized().messenger();
}

QCoro::Task<> invokePush(std::string method, engine::EncodableMap arguments) {
    const engine::MethodChannel channel(&messenger(), kPushChannel);
    const engine::EncodableValue value(std::move(arguments));
    // A failed call becomes an exception, so a caller awaiting two calls in a row stops at the
    // first failure.
    const engine::CallResult result = co_await engine::invokeMethodAsync(channel, method, value);
    if (!result.ok()) {
        throw std::runtime_error("Push notifications: " + result.error->message);
    }
}

QString setting(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

QString installerAddress() {
    return setting(build_settings::current().contentServerBase) + QStringLiteral("/Lumiprep.zip");
}

bool isVersionGreaterThan(const QString& remote, const QString& local) {
    const QStringList remoteParts = remote.split(u'.');
    const QStringList localParts = local.split(u'.');
    // Example: remote "1.10.0" against local "1.9.5" ties at position 0 and returns true at
    // position 1, since "10" is longer than "9".
    for (int position = 0; position < 3; ++position) {
        const int order =
            compareDecimal(decimalPart(remoteParts, position), decimalPart(localParts, position));
        if (order != 0) {
            return order > 0;
        }
    }
    return false;
}

ScreenDialog* showUpdateDialog(QWidget* screen, bool isDarkMode) {
    auto* dialog =
        new ScreenDialog(screen, themeFor(isDarkMode), QStringLiteral("Update Available"),
                         QStringLiteral("A new version of the app is available. Do you want to "
                                        "update?"));
    QPushButton* store = dialog->addButton(QStringLiteral("Update from Store"));
    QPushButton* installer = dialog->addButton(QStringLiteral("Download Installer"));
    QPushButton* skip = dialog->addButton(QStringLiteral("Skip"));
    // Both lambdas use the dialog as context, so they go with it when deleteLater removes it after
    // finished. accept runs as soon as startDetached returns; the launch task is not awaited here.
    QObject::connect(store, &QPushButton::clicked, dialog, [dialog] {
        startDetached(_launchURL(setting(build_settings::current().msStoreLink)),
                      "Update from Store");
        dialog->accept();
    });
    QObject::connect(installer, &QPushButton::clicked, dialog, [dialog] {
        startDetached(_launchURL(installerAddress()), "Download Installer");
        dialog->accept();
    });
    QObject::connect(skip, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
    return dialog;
}

QCoro::Task<> checkForUpdates(HomeScreen& home) {
    // home can be destroyed while the request is awaited; the QPointer is then null and the dialog
    // is skipped. The dark-mode setting is read before the await, while home is still known to be
    // alive.
    QPointer<HomeScreen> screen(&home);
    try {
        const QString local = versionWithoutBuild(QString::fromStdString(os::productVersion()));
        const bool dark = settings::isDarkMode(home.settingsBox());
        const QUrl address =
            net::contentAddress(QString::fromLatin1(net::endpoints::kWinUpdate.path));
        const net::TimeLimit noLimit;
        const net::Reply reply =
            co_await net::get(address, net::endpoints::kWinUpdate.header, noLimit);
        if (!reply.isSuccess()) {
            co_return;
        }
        // Surrounding whitespace, such as a trailing newline, is dropped first. A part that is not
        // digits throws invalid_argument, which the catch below swallows.
        const QString remote = reply.text.trimmed();
        if (isVersionGreaterThan(remote, local) && screen) {
            showUpdateDialog(screen, dark);
        }
    } catch (...) {
        // No version, no dialog; nothing is shown or recorded.
    }
}

QCoro::Task<> _initPushService(HomeScreen&) {
    engine::EncodableMap registration;
    registration[engine::EncodableValue("appId")] =
        engine::EncodableValue(build_settings::current().pushAppId);
    // Named: GCC 12 mishandles temporaries inside a co_await expression.
    const std::string initialize = kPushInitialize;
    // If registration throws, the permission request is never sent and the exception reaches
    // whoever awaits this task.
    co_await invokePush(initialize, std::move(registration));
    engine::EncodableMap permission;
    permission[engine::EncodableValue("fallbackToSettings")] = engine::EncodableValue(false);
    const std::string requestPermission = kPushRequestPermission;
    co_await invokePush(requestPermission, std::move(permission));
}

void installUpdateCheck(ShellActions& shell) {
    shell.checkForUpdates = [](HomeScreen& home) { return checkForUpdates(home); };
    shell.initPushService = [](HomeScreen& home) { return _initPushService(home); };
}

}  // namespace lumi
