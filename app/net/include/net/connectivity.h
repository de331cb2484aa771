// The connectivity check that callers run before they go online.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace lumi::net {

// True when a DNS lookup of the host gives at least one address and the first has bytes; false
// when the lookup fails (no network, unknown host). Sends nothing to the content server.
QCoro::Task<bool> isInternetConnected(QString probeHost);

}  // namespace lumi::net
