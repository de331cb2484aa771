/*
 * Asks the URL-launcher plugin, over two channels, whether an address can be opened and to open
 * it. _launchURL adds a validity check and turns a refusal into an exception.
 */
#include "url_launcher.h"

#include <QUrl>

#include <stdexcept>

#include "engine/binding.h"
#include "engine/channel_tasks.h"

namespace lumi {
namespace {

constexpr const char* kCanLaunchChannel = "lumiprep.url_launcher.canLaunch";
constexpr const char* kLaunchChannel = "lumiprep.url_launcher.launch";

// The plugin answers true or false; anything else counts as false.
QCoro::Task<bool> askPlugin(const char* channelName, QString address) {
    const engine::ArgumentListChannel channel(
        &engine::Binding::ensureInitialized().messenger(), channelName);
    engine::EncodableList arguments;
    arguments.emplace_back(address.toStdString());
    const engine::CallResult result = co_await engine::callAsync(channel, std::move(arguments));
    // A failed call and a reply that is not a bool both give false, so callers cannot tell a
    // refusal from an unanswered call.
    const bool* yes = result.ok() ? result.value.getIf<bool>() : nullptr;
    co_return yes != nullptr && *yes;
}

}  // namespace

QCoro::Task<bool> canLaunchUrl(QString address) {
    const bool can = co_await askPlugin(kCanLaunchChannel, std::move(address));
    co_return can;
}

QCoro::Task<bool> launchUrl(QString address) {
    const bool opened = co_await askPlugin(kLaunchChannel, std::move(address));
    co_return opened;
}

QCoro::Task<void> _launchURL(QString address) {
    // An empty address fails this check and throws before the plugin is asked.
    if (!QUrl(address).isValid()) {
        throw std::invalid_argument(("Invalid address: " + address).toStdString());
    }
    const bool opened = co_await launchUrl(address);
    if (!opened) {
        throw std::runtime_error(("Could not launch " + address).toStdString());
    }
}

}  // namespace lumi
