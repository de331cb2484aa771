// The OAuth 2.0 authorisation-code flow's messages (RFC 6749): the authorisation address, the
// token request's form body, and the token endpoint's answer.
//
// No text made here carries a code, a verifier, a token or a secret.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

#include "net/content_request.h"

namespace lumi::net {

// What the token endpoint granted.
struct Credentials {
    QString accessToken;
    std::optional<QString> idToken;
    std::optional<QString> refreshToken;
    QStringList scopes;
    // When the request was started plus the lifetime less 10 s; none without a lifetime.
    std::optional<QDateTime> expiration;
};

// The authorisation server said no: the redirect or the token reply carried "error".
class AuthorizationException : public std::runtime_error {
  public:
    AuthorizationException(QString error, QString description, QString uri);
    const QString& error() const { return error_; }
    const QString& description() const { return description_; }
    const QString& uri() const { return uri_; }

  private:
    QString error_;
    QString description_;
    QString uri_;
};

// An answer that is not what the protocol allows.
class FormatException : public std::runtime_error {
  public:
    explicit FormatException(const QString& message);
};

// The token endpoint's answers are a few kilobytes of JSON.
inline constexpr qint64 kMaxTokenAnswerBytes = 64 * 1024;

// application/x-www-form-urlencoded pairs, each part percent-encoded.
QByteArray formBody(const QList<QPair<QString, QString>>& fields);

// The authorisation endpoint with response_type, client_id, redirect_uri, code_challenge,
// code_challenge_method, scope and state added to its query.
QUrl authorizationAddress(const QUrl& endpoint, const QString& clientId, const QString& redirectUri,
                          const QString& challenge, const QStringList& scopes,
                          const QString& state);

// Checks the token endpoint's answer and reads the credentials from it; `requestStart` is when
// the token request was started. Throws AuthorizationException or FormatException.
Credentials credentialsFromTokenResponse(const Reply& response, const QDateTime& requestStart,
                                         const QStringList& requestedScopes);

}  // namespace lumi::net
