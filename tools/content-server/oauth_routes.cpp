// Google's authorisation and token endpoints for local runs and tests. Codes live in memory.
//
// The authorisation endpoint plays the candidate's consent in one step: it redirects (302) to
// the request's "redirect_uri" with "state", "code" and "scope", or, after a decline was
// switched on, with "error=access_denied". A request whose client or redirect address is wrong
// gets a 400 page and no redirect, as the real consent page shows an error instead.
//
// Control endpoints:
//   POST /__control/oauth/account  {"sub", "email", "name", "picture"}: the Google account the
//        tokens are issued for.
//   POST /__control/oauth/settings {"decline": bool, "idToken": bool (issue one; default true),
//        "tokenType": text (default "Bearer"), "expiresIn": n (default 3599)}
// POST /__control/reset forgets codes, the account and the settings.
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <map>
#include <memory>

#include "build_settings.h"
#include "identity_routes.h"
#include "oauth_routes.h"

namespace {

using Reply = ServerContext::Reply;
using Request = ServerContext::Request;

// Ten minutes, i.e. 600000 ms. The token exchange refuses a code older than this.
constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;

// URL-safe alphabet with no '=' padding, the form used both for the code challenge and for the JWT
// parts.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Each byte comes from the system generator. For example, 32 bytes encode to 43 characters, since
// 32 × 4 / 3 rounds up to 43 without padding.
QString randomText(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (auto& c : raw) {
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(base64Url(raw));
}

// Compares without stopping at the first difference.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    // Differing lengths return at once. Equal lengths always scan every byte, OR-ing the
    // differences together.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// A form body or query: "+" is a space.
QUrlQuery formFields(QByteArray text) {
    // QUrlQuery does not read '+' as a space, so it becomes %20 first. A literal plus arrives as
    // %2B and is left alone.
    text.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(text));
}

QString field(const QUrlQuery& fields, const char* name) {
    return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// A desktop client may use any port of the loopback interface, over plain http, without a
// path beyond "/".
bool isLoopbackRedirect(const QUrl& url) {
    static const QStringList hosts{"localhost", "127.0.0.1", "::1"};
    return url.isValid() && url.scheme() == QLatin1String("http") && hosts.contains(url.host()) &&
           url.port() > 0 && (url.path().isEmpty() || url.path() == QLatin1String("/")) &&
           url.userInfo().isEmpty();
}

bool isVerifier(const QString& verifier) {
    // Accepts 43 to 128 characters drawn only from letters, digits and "-._~".
    if (verifier.size() < 43 || verifier.size() > 128) {
        return false;
    }
    for (QChar c : verifier) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// An error body with "error" and "error_description", the shape the token endpoint answers in.
Reply oauthError(int status, const QString& error, const QString& description) {
    return Reply::json(
        QJsonDocument(QJsonObject{{"error", error}, {"error_description", description}}), status);
}

// Percent-encodes each key and value and joins them with '&', replacing any query the redirect
// address already had. For example, state "a b" becomes "state=a%20b". There is no body, so the
// content type is cleared.
Reply redirectTo(const QUrl& redirectUri, const QList<QPair<QString, QString>>& parameters) {
    QByteArray query;
    for (const auto& [key, value] : parameters) {
        query += (query.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(key) + '=' +
                 QUrl::toPercentEncoding(value);
    }
    QUrl target = redirectUri;
    target.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    Reply reply;
    reply.status = 302;
    reply.contentType.clear();
    reply.headers.append({"Location", target.toEncoded()});
    return reply;
}

// What an authorisation code was issued for; token() checks the exchange against these fields.
struct IssuedCode {
    QString redirectUri;
    QString challenge;
    QString scope;
    qint64 issuedAtMs = 0;
};

// Built-in defaults. reset() assigns a freshly constructed object, so codes, account and settings
// all return to these values together.
struct OAuthState {
    GoogleAccountInfo account{QStringLiteral("104857392016482957301"),
                              QStringLiteral("candidate@example.com"), QStringLiteral("Meera Iyer"),
                              QString()};
    bool decline = false;
    bool idToken = true;
    QString tokenType = QStringLiteral("Bearer");
    int expiresIn = 3599;
    std::map<QString, IssuedCode> codes;

    void reset() { *this = OAuthState(); }
};

class OAuthService {
  public:
    explicit OAuthService(ServerContext& context) : context_(context) {}

    // Client and redirect address are checked first, because an error can only be redirected once
    // the address is known good. Every later failure goes back to the redirect address, with
    // "state" included. A decline is applied only after the request is valid, so a malformed
    // request still gets its specific error.
    Reply authorize(const Request& request) {
        const QUrlQuery& q = request.query;
        const auto& s = build_settings::current();
        const QUrl redirectUri(field(q, "redirect_uri"), QUrl::StrictMode);
        if (field(q, "client_id") != QString::fromStdString(s.oauthClientId)) {
            return Reply::error(400,
                                QStringLiteral("invalid_client: The OAuth client was not found."));
        }
        if (!isLoopbackRedirect(redirectUri)) {
            return Reply::error(400, QStringLiteral("redirect_uri_mismatch"));
        }
        const QString state = field(q, "state");
        QList<QPair<QString, QString>> back;
        // "state" is echoed whenever it was present, even when empty, and left out when absent.
        if (q.hasQueryItem(QStringLiteral("state"))) {
            back.append({QStringLiteral("state"), state});
        }
        const auto fail = [&](const QString& error, const QString& description) {
            back.append({QStringLiteral("error"), error});
            if (!description.isEmpty()) {
                back.append({QStringLiteral("error_description"), description});
            }
            return redirectTo(redirectUri, back);
        };
        if (field(q, "response_type") != QLatin1String("code")) {
            return fail(QStringLiteral("unsupported_response_type"), QString());
        }
        const QString challenge = field(q, "code_challenge");
        // 43 is the length of a 32-byte SHA-256 digest in unpadded base64url.
        if (field(q, "code_challenge_method") != QLatin1String("S256") || challenge.size() != 43) {
            return fail(QStringLiteral("invalid_request"),
                        QStringLiteral("Invalid code_challenge or code_challenge_method"));
        }
        const QString scope = field(q, "scope");
        if (scope.trimmed().isEmpty()) {
            return fail(QStringLiteral("invalid_request"), QStringLiteral("Missing scope"));
        }
        if (state_.decline) {
            return fail(QStringLiteral("access_denied"), QString());
        }
        // Each successful call adds one entry. An unused code stays in the map until it is
        // exchanged or a reset happens.
        const QString code = QStringLiteral("4/") + randomText(32);
        state_.codes[code] = IssuedCode{redirectUri.toString(QUrl::FullyEncoded), challenge, scope,
                                        QDateTime::currentMSecsSinceEpoch()};
        back.append({QStringLiteral("code"), code});
        back.append({QStringLiteral("scope"), scope});
        return redirectTo(redirectUri, back);
    }

    // Checks run in this order: client credentials, grant type, code lookup, then expiry, redirect
    // address and verifier. Once a code is found it is erased before those last three checks, so a
    // failed exchange also uses it up.
    Reply token(const Request& request) {
        const auto& s = build_settings::current();
        // HTTP Basic form of "id:secret". For example, id "a" and secret "b" give "Basic YTpi".
        const QByteArray expected =
            "Basic " +
            QByteArray::fromStdString(s.oauthClientId + ":" + s.oauthClientSecret).toBase64();
        if (!sameSecret(request.header("Authorization"), expected)) {
            return oauthError(401, QStringLiteral("invalid_client"),
                              QStringLiteral("The OAuth client was not found."));
        }
        const QUrlQuery form = formFields(request.body);
        if (field(form, "grant_type") != QLatin1String("authorization_code")) {
            return oauthError(400, QStringLiteral("unsupported_grant_type"),
                              QStringLiteral("Invalid grant_type: ") + field(form, "grant_type"));
        }
        // A code is good for one exchange, whatever its outcome.
        const auto found = state_.codes.find(field(form, "code"));
        if (found == state_.codes.end()) {
            return oauthError(400, QStringLiteral("invalid_grant"),
                              QStringLiteral("Malformed auth code."));
        }
        // A copy is taken because erase invalidates the iterator.
        const IssuedCode issued = found->second;
        state_.codes.erase(found);
        if (QDateTime::currentMSecsSinceEpoch() - issued.issuedAtMs > kCodeLifetimeMs) {
            return oauthError(400, QStringLiteral("invalid_grant"),
                              QStringLiteral("Token has been expired or revoked."));
        }
        if (field(form, "redirect_uri") != issued.redirectUri) {
            return oauthError(400, QStringLiteral("redirect_uri_mismatch"),
                              QStringLiteral("Bad Request"));
        }
        const QString verifier = field(form, "code_verifier");
        // Recomputes the S256 challenge from the verifier's Latin-1 bytes and compares it with the
        // challenge stored at authorisation.
        const QString challenge = QString::fromLatin1(
            base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
        if (!isVerifier(verifier) || challenge != issued.challenge) {
            return oauthError(400, QStringLiteral("invalid_grant"),
                              QStringLiteral("Invalid code verifier."));
        }

        const QString accessToken = QStringLiteral("ya29.local-") + randomText(48);
        // Hands the new access token to the identity routes, tied to the current account.
        announceGoogleAccessToken(context_, accessToken, state_.account);
        // The refresh token is random and is not recorded anywhere in this file.
        QJsonObject answer{
            {"access_token", accessToken},
            {"expires_in", state_.expiresIn},
            {"refresh_token", QStringLiteral("1//local-") + randomText(48)},
            {"scope", issued.scope},
            {"token_type", state_.tokenType},
        };
        // With the idToken setting off, the answer has no "id_token" at all.
        if (state_.idToken) {
            answer.insert("id_token", idToken());
        }
        return Reply::json(QJsonDocument(answer));
    }

    // Replaces the whole account. Fields missing from the body become empty, and only "sub" is
    // required.
    Reply setAccount(const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        GoogleAccountInfo account;
        account.sub = body.value("sub").toString();
        account.email = body.value("email").toString();
        account.name = body.value("name").toString();
        account.picture = body.value("picture").toString();
        if (account.sub.isEmpty()) {
            return Reply::error(400, QStringLiteral("need \"sub\""));
        }
        state_.account = account;
        return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
    }

    // Each setting changes only when its key is present. A value of the wrong type becomes false,
    // an empty text or 0.
    Reply settings(const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.contains("decline")) {
            state_.decline = body.value("decline").toBool();
        }
        if (body.contains("idToken")) {
            state_.idToken = body.value("idToken").toBool();
        }
        if (body.contains("tokenType")) {
            state_.tokenType = body.value("tokenType").toString();
        }
        if (body.contains("expiresIn")) {
            state_.expiresIn = body.value("expiresIn").toInt();
        }
        return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
    }

    void reset() { state_.reset(); }

  private:
    // An ID token in JWT form carrying the account's claims; the identity routes read them.
    QString idToken() const {
        // exp is iat plus expiresIn. With the default 3599 that is one second under an hour.
        const auto& s = build_settings::current();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString clientId = QString::fromStdString(s.oauthClientId);
        QJsonObject claims{
            {"iss", "https://accounts.google.com"},
            {"azp", clientId},
            {"aud", clientId},
            {"sub", state_.account.sub},
            {"email_verified", true},
            {"iat", now},
            {"exp", now + state_.expiresIn},
        };
        // Optional claims appear only when non-empty. "sub" and "email_verified" are always there.
        if (!state_.account.email.isEmpty()) {
            claims.insert("email", state_.account.email);
        }
        if (!state_.account.name.isEmpty()) {
            claims.insert("name", state_.account.name);
        }
        if (!state_.account.picture.isEmpty()) {
            claims.insert("picture", state_.account.picture);
        }
        const QJsonObject header{{"alg", "RS256"}, {"kid", "local"}, {"typ", "JWT"}};
        const auto part = [](const QJsonObject& o) {
            return base64Url(QJsonDocument(o).toJson(QJsonDocument::Compact));
        };
        // The third part is 64 random bytes (86 base64url characters), not computed from the
        // header or claims.
        return QString::fromLatin1(part(header) + '.' + part(claims) + '.') + randomText(64);
    }

    ServerContext& context_;
    OAuthState state_;
};

}  // namespace

// One service object is shared by the four routes and the reset hook. None of the routes requires
// a credential.
void registerOAuthRoutes(ServerContext& context) {
    auto service = std::make_shared<OAuthService>(context);
    using C = ServerContext::Credential;
    context.addRoute(QStringLiteral("/oauth/authorize"), "GET", C::None,
                     [service](const Request& r) { return service->authorize(r); });
    context.addRoute(QStringLiteral("/oauth/token"), "POST", C::None,
                     [service](const Request& r) { return service->token(r); });
    context.addRoute(QStringLiteral("/__control/oauth/account"), "POST", C::None,
                     [service](const Request& r) { return service->setAccount(r); });
    context.addRoute(QStringLiteral("/__control/oauth/settings"), "POST", C::None,
                     [service](const Request& r) { return service->settings(r); });
    // The reset hook clears codes, account and settings together through OAuthState::reset.
    context.addResetHook([service] { service->reset(); });
}
