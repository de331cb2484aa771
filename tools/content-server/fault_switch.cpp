/*
 * Turns the JSON body of a fault request into a Fault, and keeps faults per path. Fault::fromJson
 * checks each numeric and boolean key with readInt or readBool and stops at the first bad one,
 * leaving its message in *error. It then checks contentType, bodyBase64, framing and redirectTo,
 * in that order. FaultSwitch holds at most one fault per path, where a later set replaces the
 * earlier one, and find hands out a pointer into that map.
 */
#include "fault_switch.h"

#include <QHostAddress>
#include <QJsonValue>
#include <QUrl>

namespace {

// An absent key leaves the default already in *out. The range test runs before the int cast, so a
// value such as 1e12 is refused without being cast. A value such as 2.5 passes the range but fails
// number != int(number).
bool readInt(const QJsonObject& object, const char* key, int low, int high, int* out,
             QString* error) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        return true;
    }
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < low || number > high || number != int(number)) {
        *error = QStringLiteral("\"%1\" must be a whole number from %2 to %3")
                     .arg(QLatin1String(key))
                     .arg(low)
                     .arg(high);
        return false;
    }
    *out = int(number);
    return true;
}

// A JSON string such as "true" is refused rather than converted.
bool readBool(const QJsonObject& object, const char* key, bool* out, QString* error) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        return true;
    }
    if (!value.isBool()) {
        *error = QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key));
        return false;
    }
    *out = value.toBool();
    return true;
}

// Redirects may only send the client to another loopback server.
bool isLoopbackOrigin(const QString& origin) {
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.port() <= 0 ||
        !url.path().isEmpty() || url.hasQuery()) {
        return false;
    }
    return QHostAddress(url.host()).isLoopback();
}

}  // namespace

std::optional<Fault> Fault::fromJson(const QJsonObject& object, QString* error) {
    Fault fault;
    if (!readInt(object, "status", 0, 599, &fault.status, error) ||
        !readInt(object, "delayMs", 0, 600000, &fault.delayMs, error) ||
        !readInt(object, "redirects", 0, 100, &fault.redirects, error) ||
        !readInt(object, "trickleBytesPerSecond", 0, Fault::kMaxTrickleBytesPerSecond,
                 &fault.trickleBytesPerSecond, error) ||
        !readBool(object, "cut", &fault.cut, error) ||
        !readBool(object, "badJson", &fault.badJson, error) ||
        !readBool(object, "noCharset", &fault.noCharset, error)) {
        return std::nullopt;
    }
    // A status from 1 to 99 passes readInt's range but is refused here, and 0 stays the "no
    // status" value.
    if (fault.status != 0 && fault.status < 100) {
        *error = QStringLiteral("\"status\" must be from 100 to 599");
        return std::nullopt;
    }
    // Any present value is taken, so "" is kept as an empty content type, which means none is
    // sent. This differs from an absent key.
    if (object.contains(QLatin1String("contentType"))) {
        fault.contentType = object.value(QLatin1String("contentType")).toString().toLatin1();
    }
    if (object.contains(QLatin1String("bodyBase64"))) {
        const auto decoded = QByteArray::fromBase64Encoding(
            object.value(QLatin1String("bodyBase64")).toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        // With AbortOnBase64DecodingErrors the result is false on any bad character. An empty
        // string decodes to an empty body, which still counts as a body and so answers alone.
        if (!decoded) {
            *error = QStringLiteral("\"bodyBase64\" is not base64");
            return std::nullopt;
        }
        fault.body = *decoded;
    }
    const QString framing = object.value(QLatin1String("framing")).toString();
    if (framing == QLatin1String("chunked")) {
        fault.framing = Fault::Framing::Chunked;
    } else if (framing == QLatin1String("close")) {
        fault.framing = Fault::Framing::Close;
    } else if (object.contains(QLatin1String("framing")) && framing != QLatin1String("length")) {
        *error = QStringLiteral("\"framing\" must be \"length\", \"chunked\" or \"close\"");
        return std::nullopt;
    }
    fault.redirectTo = object.value(QLatin1String("redirectTo")).toString();
    if (!fault.redirectTo.isEmpty() && !isLoopbackOrigin(fault.redirectTo)) {
        *error = QStringLiteral("\"redirectTo\" must be an http origin on loopback");
        return std::nullopt;
    }
    if (!fault.redirectTo.isEmpty() && fault.redirects == 0) {
        fault.redirects = 1;
    }
    return fault;
}

// The pointer is into the map. A later set on the same path changes what it sees, and clear leaves
// it dangling.
const Fault* FaultSwitch::find(const QString& path) const {
    const auto it = faults_.find(path);
    return it == faults_.end() ? nullptr : &it->second;
}
