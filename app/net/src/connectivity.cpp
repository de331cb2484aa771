/*
 * Checks reachability by a DNS lookup alone: the callback-based host lookup is bridged into a
 * future so that a coroutine can await its result.
 */
#include "net/connectivity.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QHostInfo>
#include <QPromise>
#include <memory>

namespace lumi::net {

QCoro::Task<bool> isInternetConnected(QString probeHost) {
    // Held by a shared pointer because the lookup's callback outlives this statement and must keep
    // the promise alive until it finishes the future.
    auto promise = std::make_shared<QPromise<QHostInfo>>();
    QFuture<QHostInfo> future = promise->future();
    promise->start();
    QHostInfo::lookupHost(probeHost, [promise](const QHostInfo& info) {
        promise->addResult(info);
        promise->finish();
    });
    const QHostInfo info = co_await future;
    // Both lookup errors (host not found, no network) mean "not connected".
    if (info.error() != QHostInfo::NoError) {
        co_return false;
    }
    const QList<QHostAddress> addresses = info.addresses();
    co_return !addresses.isEmpty() && !addresses.first().isNull();
}

}  // namespace lumi::net
