#pragma once

#include <QByteArray>

// The gzip form (RFC 1952) of some bytes, as the sign-in services send their answers when the
// client accepts it; empty on failure.
QByteArray identityGzip(const QByteArray& data);
