/*
 * Helpers for an OAuth authorization-code sign-in with PKCE. They form URL-encoded bodies, build
 * the browser's authorization address from the endpoint, client, redirect, challenge, scopes and
 * state, and turn the token endpoint's reply into Credentials. Token errors that the endpoint
 * reports in JSON become AuthorizationException, and every other unusable reply becomes
 * FormatException.
 */
#include "net/oauth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace lumi::net {
namespace {

QByteArray mediaType(const QByteArray& contentType) {
    // Parameters after ";" are dropped and the case is folded: "Application/JSON; charset=utf-8"
    // gives "application/json".
    return contentType.split(';').front().trimmed().toLower();
}

}  // namespace

// The message gains a description and a link only when they are present. Error "invalid_grant"
// with nothing else gives "OAuth authorization error (invalid_grant).".
AuthorizationException::AuthorizationException(QString error, QString description, QString uri)
    : std::runtime_error(
          (QStringLiteral("OAuth authorization error (%1)").arg(error) +
           (description.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + description) +
           (uri.isEmpty() ? QString() : QStringLiteral("\nMore information: ") + uri))
              .toStdString()),
      error_(std::move(error)),
      description_(std::move(description)),
      uri_(std::move(uri)) {}

FormatException::FormatException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

// Pairs keep their order, duplicates included. toPercentEncoding writes a space as "%20", not "+":
// {"a b", "c&d"} gives "a%20b=c%26d".
QByteArray formBody(const QList<QPair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QUrl authorizationAddress(const QUrl& endpoint, const QString& clientId, const QString& redirectUri,
                          const QString& challenge, const QStringList& scopes,
                          const QString& state) {
    const QList<QPair<QString, QString>> parameters{
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("scope"), scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), state},
    };
    // Any query already on the endpoint is kept in its encoded form, and the new parameters are
    // appended after "&".
    QByteArray query = endpoint.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray added = formBody(parameters);
    query = query.isEmpty() ? added : query + '&' + added;
    QUrl address = endpoint;
    // The query is already fully percent-encoded, so strict mode takes it as it is.
    address.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return address;
}

Credentials credentialsFromTokenResponse(const Reply& response, const QDateTime& requestStart,
                                         const QStringList& requestedScopes) {
    const QByteArray media = mediaType(response.contentType);
    const bool isJson = media == "application/json" || media == "text/javascript";
    // This parse only serves the error checks below and gives an empty object when the body is not
    // a JSON object. The strict check comes after the status check.
    const QJsonObject object = QJsonDocument::fromJson(response.body).object();

    if (response.status != 200) {
        // The endpoint's own error is reported only for status 400 or 401 with a JSON body
        // carrying a text "error". Any other non-200 status reports just the number.
        if ((response.status == 400 || response.status == 401) && isJson &&
            object.value("error").isString()) {
            throw AuthorizationException(object.value("error").toString(),
                                         object.value("error_description").toString(),
                                         object.value("error_uri").toString());
        }
        throw FormatException(
            QStringLiteral("The token endpoint answered with status %1").arg(response.status));
    }
    if (!isJson) {
        throw FormatException(
            QStringLiteral("The token endpoint's answer is not JSON (content type \"%1\")")
                .arg(QString::fromLatin1(media)));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw FormatException(QStringLiteral("The token endpoint's answer is not a JSON object"));
    }
    // Builds, but does not throw, the exception for a missing or non-text parameter.
    const auto missing = [](const char* name) {
        return FormatException(
            QStringLiteral("The token endpoint's answer has no text parameter \"%1\"")
                .arg(QLatin1String(name)));
    };
    if (!object.value("access_token").isString()) {
        throw missing("access_token");
    }
    if (!object.value("token_type").isString()) {
        throw missing("token_type");
    }
    const QString tokenType = object.value("token_type").toString();
    // The comparison ignores case, so "Bearer" and "BEARER" both pass.
    if (tokenType.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0) {
        throw FormatException(
            QStringLiteral("The token endpoint gave the unknown token type \"%1\"").arg(tokenType));
    }
    for (const char* name : {"refresh_token", "id_token", "scope"}) {
        const QJsonValue value = object.value(QLatin1String(name));
        // These optional parameters may be absent or null, but a number or an object fails the
        // whole answer.
        if (!value.isUndefined() && !value.isNull() && !value.isString()) {
            throw FormatException(
                QStringLiteral("The token endpoint's parameter \"%1\" is not text")
                    .arg(QLatin1String(name)));
        }
    }

    Credentials credentials;
    credentials.accessToken = object.value("access_token").toString();
    if (object.value("id_token").isString()) {
        credentials.idToken = object.value("id_token").toString();
    }
    if (object.value("refresh_token").isString()) {
        credentials.refreshToken = object.value("refresh_token").toString();
    }
    // Without a "scope" in the answer, the requested scopes are assumed. Runs of spaces are
    // skipped: "a  b" gives ["a", "b"].
    credentials.scopes =
        object.value("scope").isString()
            ? object.value("scope").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)
            : requestedScopes;

    const QJsonValue expiresIn = object.value("expires_in");
    if (!expiresIn.isUndefined() && !expiresIn.isNull()) {
        // A number, or text holding one, is accepted: 3600 and " 3600 " are both read.
        bool numeric = expiresIn.isDouble();
        double seconds = expiresIn.toDouble();
        if (expiresIn.isString()) {
            seconds = expiresIn.toString().trimmed().toDouble(&numeric);
        }
        if (!numeric || !std::isfinite(seconds)) {
            throw FormatException(
                QStringLiteral("The token endpoint's parameter \"expires_in\" is not a number"));
        }
        // Measured from when the request started, with ten seconds taken off. expires_in 3600 and
        // a start of 12:00:00 give 12:59:50. Fractions are rounded to milliseconds, so 1.5 adds
        // 1500 ms before the deduction.
        credentials.expiration =
            requestStart.addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)) - 10000);
    }
    return credentials;
}

}  // namespace lumi::net
