/*
 * Builds the text and the address that the drawer's Share App and Contact Us entries hand to other
 * programs, along with the two coroutines that deliver them. shareApp sends the share text over a
 * method channel. contactUs builds a mailto address from the build's support address and the
 * product's name and version, then opens it through url_launcher. Both report failure by throwing
 * std::runtime_error from the task.
 */
#include "home_links.h"

#include <QStringList>
#include <QUrl>

#include <stdexcept>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/channel_tasks.h"
#include "os/version_info.h"
#include "url_launcher.h"

namespace lumi {
namespace {

// The channel, method and argument key names must match the ones used by the side that receives
// the call.
constexpr const char* kShareChannel = "lumiprep.share";
constexpr const char* kShareMethod = "share";
constexpr const char* kShareTextKey = "text";

QString setting(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

QString shareText(const QString& downloadLink) {
    const QStringList lines = {
        QStringLiteral("Supercharge your UPSC preparation with the Lumiprep App! 🚀📚"),
        QString(),
        QStringLiteral("✅ Prelims & Mains PYQs"),
        QStringLiteral("✅ Syllabus Tracker"),
        QStringLiteral("✅ Test Series"),
        QStringLiteral("✅ Quotes for Essay Writing"),
        QStringLiteral("✅ Past Papers"),
        QStringLiteral("✅ Topper Answer Sheets & Notes"),
        QStringLiteral("✅ CSAT Notes"),
        QString(),
        QStringLiteral("Download now and elevate your UPSC journey! 🎓"),
        downloadLink,
    };
    // The two empty strings become blank lines, and the download link is the last line.
    return lines.join('\n');
}

QString contactMailAddress(const QString& supportAddress, const QString& appName,
                           const QString& version) {
    // Example: the app "X" at version "1.2" gives a body beginning "App Name: X\nVersion:
    // 1.2\n\n". Only the body is encoded, so its newlines become %0A and its spaces %20.
    const QString body = "App Name: " + appName + "\n" + "Version: " + version + "\n\n" +
                         "Please enter your message below:" + "\n\n";
    // As a URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
    const QByteArray encoded = QUrl::toPercentEncoding(body, "!~*'()");
    return "mailto:" + supportAddress +
           "?subject=App Feedback&body=" + QString::fromLatin1(encoded);
}

QString versionWithoutBuild(const QString& productVersion) {
    const qsizetype plus = productVersion.indexOf('+');
    // Example: "2.4.1+17" gives "2.4.1"; a version without "+" comes back unchanged.
    return plus < 0 ? productVersion : productVersion.left(plus);
}

QCoro::Task<void> shareApp() {
    const engine::MethodChannel channel(&engine::Binding::ensureInitialized().messenger(),
                                        kShareChannel);
    engine::EncodableMap arguments;
    arguments[engine::EncodableValue(kShareTextKey)] = engine::EncodableValue(
        shareText(setting(build_settings::current().shareDownloadLink)).toStdString());
    // Named: GCC 12 destroys a temporary inside a co_await expression twice.
    const std::string method = kShareMethod;
    const engine::EncodableValue payload(arguments);
    const engine::CallResult result = co_await engine::invokeMethodAsync(channel, method, payload);
    // The error's message goes into the exception text.
    if (!result.ok()) {
        throw std::runtime_error("Share failed: " + result.error->message);
    }
}

QCoro::Task<void> contactUs() {
    const QString address =
        contactMailAddress(setting(build_settings::current().supportEmail),
                           QString::fromStdString(os::productName()),
                           versionWithoutBuild(QString::fromStdString(os::productVersion())));
    // Asks before launching; a refusal at either step throws the same message.
    const bool can = co_await canLaunchUrl(address);
    if (!can) {
        throw std::runtime_error(("Could not launch " + address).toStdString());
    }
    const bool opened = co_await launchUrl(address);
    if (!opened) {
        throw std::runtime_error(("Could not launch " + address).toStdString());
    }
}

}  // namespace lumi
