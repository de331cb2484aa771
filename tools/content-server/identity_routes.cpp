// The identity and token services for local runs and tests. Users live in memory only.
//
// A Google credential is an ID token in JWT form whose payload carries "sub" (and "email",
// "name", "picture", "email_verified"), or an access token announced beforehand through
// POST /__control/identity/google-account {"accessToken", "sub", "email", "name", "picture"}.
//
// Control endpoints:
//   POST /__control/identity/settings {"tokenLifetimeSeconds": n, "googleEnabled": bool,
//        "gzip": bool}
//   POST /__control/identity/user {"localId", "displayName", "photoUrl", "email", "disabled",
//        "revoke" (ends every session of the user), "signedInSecondsAgo"}
//   GET  /__control/identity/users   every user as accounts:lookup would describe it
// POST /__control/reset forgets users, tokens and settings.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <map>
#include <memory>
#include <optional>

#include "build_settings.h"
#include "identity_gzip.h"
#include "identity_routes.h"

namespace {

using Reply = ServerContext::Reply;
using Request = ServerContext::Request;

// deleteAccount refuses a session whose auth time is older than this. For example,
// signedInSecondsAgo 301 through /__control/identity/user gives 301000 > 300000 ms and
// CREDENTIAL_TOO_OLD_LOGIN_AGAIN.
constexpr int kRecentLoginSeconds = 5 * 60;

// Wall-clock milliseconds since the epoch. Every stored time in this file comes from here, and
// token claims divide it by 1000.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Gives the requested number of random bytes as URL-safe base64 without padding: 32 bytes give 43
// characters and 48 give 64.
QString randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (auto& c : raw)
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Firebase user ids are 28 letters and digits.
QString randomUid() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    for (int i = 0; i < 28; ++i) {
        // bounded(62) picks an index among the 62 characters before the terminating null, so the
        // null is never chosen.
        uid += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]);
    }
    return uid;
}

// Compact JSON of the object in URL-safe base64 without padding, the form of a JWT's first two
// parts.
QByteArray base64Url(const QJsonObject& o) {
    return QJsonDocument(o)
        .toJson(QJsonDocument::Compact)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

struct GoogleProfile {
    QString sub;
    QString email;
    QString name;
    QString picture;
    // Stays true for profiles announced with an access token, which carry no verification flag. An
    // ID token overrides it from email_verified.
    bool emailVerified = true;
};

// One user. email, displayName and photoUrl are copied from the Google profile when the account is
// created, and afterwards change only through changeUser. google is replaced at each sign-in.
struct Account {
    QString localId;
    QString email;
    QString displayName;
    QString photoUrl;
    bool emailVerified = false;
    bool disabled = false;
    GoogleProfile google;
    qint64 createdAtMs = 0;
    qint64 lastLoginAtMs = 0;
    qint64 validSinceMs = 0;  // sessions issued before this are over
};

// The session behind one issued ID token. expiresAtMs ends it, issuedAtMs is compared with the
// account's validSinceMs, and authTimeMs feeds deleteAccount's recent-login check.
struct IdToken {
    QString localId;
    qint64 issuedAtMs = 0;
    qint64 expiresAtMs = 0;
    qint64 authTimeMs = 0;
};

// Has no expiry. token() erases it when it is used, so each refresh token works once.
struct RefreshToken {
    QString localId;
    qint64 issuedAtMs = 0;
    qint64 authTimeMs = 0;
};

// Entries in idTokens are removed only by reset. Entries in refresh also go when they are used.
struct IdentityState {
    std::map<QString, Account> accounts;      // by localId
    std::map<QString, QString> bySub;         // Google subject -> localId
    std::map<QString, IdToken> idTokens;      // token -> session
    std::map<QString, RefreshToken> refresh;  // token -> session
    // Maps an access token to its profile, filled by /__control/identity/google-account and
    // announceGoogleAccessToken. Announcing the same token again replaces its profile.
    std::map<QString, GoogleProfile> accessTokens;
    // Read when a token is issued, so a change applies only to tokens issued afterwards.
    int tokenLifetimeSeconds = 3600;
    bool googleEnabled = true;
    bool gzip = true;

    // Assigning a fresh state empties every map and brings the settings back to 3600 seconds,
    // Google enabled and gzip on.
    void reset() { *this = IdentityState(); }
};

// The service's error body: {"error":{"code":400,"message":"...","errors":[...]}}.
Reply serviceError(const QString& message, int status = 400) {
    // The status goes into both the HTTP reply and the body's code, and is 400 unless given.
    const QJsonObject item{{"message", message}, {"domain", "global"}, {"reason", "invalid"}};
    return Reply::json(
        QJsonDocument(QJsonObject{
            {"error",
             QJsonObject{{"code", status}, {"message", message}, {"errors", QJsonArray{item}}}}}),
        status);
}

// withKey answers with this instead of running the handler when the key does not match. It is
// always 400.
Reply invalidKey() {
    const QString message = QStringLiteral("API key not valid. Please pass a valid API key.");
    const QJsonObject item{{"message", message}, {"domain", "global"}, {"reason", "badRequest"}};
    const QJsonObject detail{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                             {"reason", "API_KEY_INVALID"},
                             {"domain", "googleapis.com"}};
    return Reply::json(
        QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", 400},
                                                        {"message", message},
                                                        {"errors", QJsonArray{item}},
                                                        {"status", "INVALID_ARGUMENT"},
                                                        {"details", QJsonArray{detail}}}}}),
        400);
}

// A lowercased substring match, so "GZIP, deflate" counts.
bool acceptsGzip(const Request& request) {
    return request.header("Accept-Encoding").toLower().contains("gzip");
}

// Keeps one IdentityState that the service routes, which are wrapped by withKey, and the unwrapped
// control routes both read and change.
class IdentityService {
  public:
    IdentityService(ServerContext& context) : context_(context) {}

    // Wraps a handler with the key check and the answer's compression.
    ServerContext::Handler withKey(std::function<Reply(const Request&)> handler) {
        return [this, handler = std::move(handler)](const Request& request) {
            // The key is the query parameter "key", compared byte for byte with the build
            // settings' API key.
            const QByteArray key =
                request.query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).toUtf8();
            Reply reply = key == QByteArray::fromStdString(build_settings::current().firebaseApiKey)
                              ? handler(request)
                              : invalidKey();
            // Compression covers error answers too, invalidKey included. When identityGzip fails
            // and returns empty, the plain body goes out with no Content-Encoding.
            if (state_.gzip && acceptsGzip(request)) {
                const QByteArray packed = identityGzip(reply.body);
                if (!packed.isEmpty()) {
                    reply.body = packed;
                    reply.headers.append(
                        qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
                }
            }
            return reply;
        };
    }

    // Checks run in this order and the first failure answers: unparsable or empty body,
    // requestUri, postBody, providerId, Google switched off, then the credential. requestUri only
    // has to be a string.
    Reply signInWithIdp(const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // A body that is not a JSON object, or is {}, reads as empty.
        if (body.isEmpty())
            return serviceError(QStringLiteral("INVALID_JSON"));
        if (!body.value("requestUri").isString())
            return serviceError("MISSING_REQUEST_URI");
        if (!body.value("postBody").isString())
            return serviceError("MISSING_OR_INVALID_POSTBODY");
        // postBody is form-encoded. id_token and access_token are read fully decoded, so percent
        // escapes in them are undone.
        const QUrlQuery post(body.value("postBody").toString());
        if (post.queryItemValue("providerId") != QStringLiteral("google.com")) {
            return serviceError(
                QStringLiteral("INVALID_PROVIDER_ID : Provider Id is not supported."));
        }
        if (!state_.googleEnabled)
            return serviceError("OPERATION_NOT_ALLOWED");
        const auto profile = googleProfile(post.queryItemValue("id_token", QUrl::FullyDecoded),
                                           post.queryItemValue("access_token", QUrl::FullyDecoded));
        if (!profile) {
            return serviceError(QStringLiteral("INVALID_IDP_RESPONSE : Invalid Idp Response"));
        }

        bool isNew = false;
        // Accounts are keyed by the Google subject, so the same sub signs in to the same localId
        // until that account is deleted.
        auto found = state_.bySub.find(profile->sub);
        if (found == state_.bySub.end()) {
            Account account;
            account.localId = randomUid();
            account.email = profile->email;
            account.displayName = profile->name;
            account.photoUrl = profile->picture;
            account.emailVerified = profile->emailVerified;
            account.createdAtMs = nowMs();
            // bySub and accounts are filled together here and emptied together in deleteAccount,
            // so every subject in bySub has an account.
            found = state_.bySub.emplace(profile->sub, account.localId).first;
            state_.accounts.emplace(account.localId, account);
            isNew = true;
        }
        Account& account = state_.accounts.at(found->second);
        // The Google profile is refreshed on every sign-in, even for a disabled account, but
        // email, displayName and photoUrl are not.
        account.google = *profile;
        // A disabled account gets no tokens and keeps its previous lastLoginAtMs.
        if (account.disabled)
            return serviceError("USER_DISABLED");
        account.lastLoginAtMs = nowMs();

        // The sign-in time also becomes the session's auth time.
        const auto [idToken, refreshToken] = issue(account, account.lastLoginAtMs);
        // rawUserInfo is the profile as a compact JSON string inside the answer, not a nested
        // object.
        QJsonObject answer{
            {"kind", "identitytoolkit#VerifyAssertionResponse"},
            {"federatedId", "https://accounts.google.com/" + profile->sub},
            {"providerId", "google.com"},
            {"localId", account.localId},
            {"emailVerified", account.emailVerified},
            {"idToken", idToken},
            {"refreshToken", refreshToken},
            {"expiresIn", QString::number(state_.tokenLifetimeSeconds)},
            {"rawUserInfo", QString::fromUtf8(QJsonDocument(QJsonObject{
                                                                {"id", profile->sub},
                                                                {"email", profile->email},
                                                                {"name", profile->name},
                                                                {"picture", profile->picture},
                                                            })
                                                  .toJson(QJsonDocument::Compact))},
        };
        // Optional fields appear only when non-empty, and isNewUser only when this call created
        // the account.
        if (!account.email.isEmpty())
            answer.insert("email", account.email);
        if (!account.displayName.isEmpty()) {
            answer.insert("displayName", account.displayName);
            answer.insert("fullName", account.displayName);
        }
        if (!account.photoUrl.isEmpty())
            answer.insert("photoUrl", account.photoUrl);
        if (isNew)
            answer.insert("isNewUser", true);
        return Reply::json(QJsonDocument(answer));
    }

    Reply lookup(const Request& request) {
        Account* account = nullptr;
        // accountOfIdToken either sets account or returns the error answer to pass on.
        if (auto error = accountOfIdToken(request, account, nullptr))
            return *error;
        return Reply::json(QJsonDocument(QJsonObject{
            {"kind", "identitytoolkit#GetAccountInfoResponse"},
            {"users", QJsonArray{describe(*account)}},
        }));
    }

    Reply deleteAccount(const Request& request) {
        Account* account = nullptr;
        IdToken session;
        if (auto error = accountOfIdToken(request, account, &session))
            return *error;
        // Uses the auth time carried by the token, not the account's lastLoginAtMs, and a
        // refreshed token keeps its original sign-in's time. For example, an auth time 400000 ms
        // ago is more than 300000, so the delete is refused.
        if (nowMs() - session.authTimeMs > kRecentLoginSeconds * 1000LL) {
            return serviceError("CREDENTIAL_TOO_OLD_LOGIN_AGAIN");
        }
        // Copied first, so that the key passed to erase does not live inside the element being
        // erased.
        const QString localId = account->localId;
        // Removing the subject too means the next sign-in with that Google account creates a new
        // account with a new localId and isNewUser.
        state_.bySub.erase(account->google.sub);
        state_.accounts.erase(localId);
        // Its tokens stay well-formed: using them now finds no user, as with the real service.
        return Reply::json(
            QJsonDocument(QJsonObject{{"kind", "identitytoolkit#DeleteAccountResponse"}}));
    }

    Reply token(const Request& request) {
        QString grantType;
        QString refreshToken;
        // A JSON body is chosen by Content-Type. Anything else, including a missing header, is
        // parsed as a form.
        if (request.header("Content-Type").toLower().startsWith("application/json")) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            grantType = body.value("grant_type").toString();
            refreshToken = body.value("refresh_token").toString();
        } else {
            const QUrlQuery form(QString::fromUtf8(request.body));
            grantType = form.queryItemValue("grant_type", QUrl::FullyDecoded);
            refreshToken = form.queryItemValue("refresh_token", QUrl::FullyDecoded);
        }
        if (grantType != QStringLiteral("refresh_token"))
            return serviceError("INVALID_GRANT_TYPE");
        if (refreshToken.isEmpty())
            return serviceError("MISSING_REFRESH_TOKEN");
        // Errors come in this order: wrong grant type, no token, unknown or already used token,
        // deleted account, disabled account, revoked session.
        const auto it = state_.refresh.find(refreshToken);
        if (it == state_.refresh.end())
            return serviceError("INVALID_REFRESH_TOKEN");
        const auto account = state_.accounts.find(it->second.localId);
        if (account == state_.accounts.end())
            return serviceError("USER_NOT_FOUND");
        if (account->second.disabled)
            return serviceError("USER_DISABLED");
        if (it->second.issuedAtMs < account->second.validSinceMs)
            return serviceError("TOKEN_EXPIRED");

        // Copied before the erase invalidates the iterator. Passing on the old auth time keeps a
        // refreshed session as old as its sign-in for deleteAccount.
        const qint64 authTime = it->second.authTimeMs;
        // The used refresh token goes, and the answer carries its replacement.
        state_.refresh.erase(it);
        const auto [idToken, newRefresh] = issue(account->second, authTime);
        // access_token and id_token carry the same new ID token.
        return Reply::json(QJsonDocument(QJsonObject{
            {"access_token", idToken},
            {"expires_in", QString::number(state_.tokenLifetimeSeconds)},
            {"token_type", "Bearer"},
            {"refresh_token", newRefresh},
            {"id_token", idToken},
            {"user_id", account->second.localId},
            {"project_id", QString::fromStdString(build_settings::current().firebaseProjectId)},
        }));
    }

    // Control side.
    Reply settings(const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.contains("tokenLifetimeSeconds")) {
            // A value that is not a whole number reads as 3600.
            state_.tokenLifetimeSeconds = body.value("tokenLifetimeSeconds").toInt(3600);
        }
        if (body.contains("googleEnabled"))
            state_.googleEnabled = body.value("googleEnabled").toBool();
        if (body.contains("gzip"))
            state_.gzip = body.value("gzip").toBool();
        return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
    }

    Reply googleAccount(const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        GoogleProfile p;
        p.sub = body.value("sub").toString();
        p.email = body.value("email").toString();
        p.name = body.value("name").toString();
        p.picture = body.value("picture").toString();
        const QString accessToken = body.value("accessToken").toString();
        // sub and accessToken are required. email, name and picture may be empty, and
        // emailVerified stays true.
        if (p.sub.isEmpty() || accessToken.isEmpty()) {
            return Reply::error(400, QStringLiteral("need \"sub\" and \"accessToken\""));
        }
        state_.accessTokens[accessToken] = p;
        return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
    }

    Reply changeUser(const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // An unknown or missing localId answers 404. Otherwise only the keys present are changed.
        const auto it = state_.accounts.find(body.value("localId").toString());
        if (it == state_.accounts.end())
            return Reply::error(404, QStringLiteral("no such user"));
        Account& a = it->second;
        if (body.contains("displayName"))
            a.displayName = body.value("displayName").toString();
        if (body.contains("photoUrl"))
            a.photoUrl = body.value("photoUrl").toString();
        if (body.contains("email"))
            a.email = body.value("email").toString();
        if (body.contains("disabled"))
            a.disabled = body.value("disabled").toBool();
        // now + 1 makes every token issued up to and including this millisecond stale. A token
        // issued at t = 1000 with revoke at 1000 gives validSince 1001, and since 1000 < 1001 it
        // gets TOKEN_EXPIRED. Tokens issued later still pass, and revoke false does nothing.
        if (body.value("revoke").toBool())
            a.validSinceMs = nowMs() + 1;
        if (body.contains("signedInSecondsAgo")) {
            // Rewrites the auth time of every existing ID and refresh token of the user, and
            // tokens later refreshed from them inherit it. For example, 600 makes deleteAccount
            // refuse them (600000 > 300000 ms). A non-number reads as 0, meaning now.
            const qint64 authTime = nowMs() - body.value("signedInSecondsAgo").toInteger() * 1000;
            for (auto& [token, session] : state_.idTokens) {
                if (session.localId == a.localId)
                    session.authTimeMs = authTime;
            }
            for (auto& [token, session] : state_.refresh) {
                if (session.localId == a.localId)
                    session.authTimeMs = authTime;
            }
        }
        return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
    }

    Reply users(const Request&) {
        QJsonArray list;
        // Listed in localId order, as the map sorts them.
        for (const auto& [id, account] : state_.accounts)
            list.append(describe(account));
        return Reply::json(QJsonDocument(list));
    }

    // The entry in services() is left alone, so announceGoogleAccessToken still reaches this
    // service after a reset.
    void reset() { state_.reset(); }

    void addAccessToken(const QString& accessToken, const GoogleProfile& profile) {
        state_.accessTokens[accessToken] = profile;
    }

  private:
    std::optional<GoogleProfile> googleProfile(const QString& idToken, const QString& accessToken) {
        // A non-empty ID token decides alone; when it fails, the access token is not tried.
        if (!idToken.isEmpty()) {
            const auto parts = idToken.split(QLatin1Char('.'));
            // Only the middle of exactly three dot-separated parts is decoded. It must be URL-safe
            // base64 holding a JSON object with a non-empty sub.
            if (parts.size() != 3)
                return std::nullopt;
            const auto payload = QByteArray::fromBase64Encoding(
                parts[1].toLatin1(),
                QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
            if (!payload)
                return std::nullopt;
            const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
            GoogleProfile p;
            p.sub = claims.value("sub").toString();
            if (p.sub.isEmpty())
                return std::nullopt;
            p.email = claims.value("email").toString();
            p.name = claims.value("name").toString();
            p.picture = claims.value("picture").toString();
            // An absent email_verified counts as true.
            p.emailVerified = claims.value("email_verified").toBool(true);
            return p;
        }
        const auto it = state_.accessTokens.find(accessToken);
        // An empty or unannounced access token gives no profile.
        if (accessToken.isEmpty() || it == state_.accessTokens.end())
            return std::nullopt;
        return it->second;
    }

    std::pair<QString, QString> issue(const Account& account, qint64 authTimeMs) {
        const qint64 now = nowMs();
        // 1000LL keeps the product in 64 bits. For example, now 10000 ms and a lifetime of 3600
        // give exp 3610000 ms, and the claims carry iat 10 and exp 3610 in seconds.
        const qint64 exp = now + state_.tokenLifetimeSeconds * 1000LL;
        const QJsonObject header{{"alg", "RS256"}, {"typ", "JWT"}};
        const QJsonObject claims{
            {"iss", "https://securetoken.google.com/" +
                        QString::fromStdString(build_settings::current().firebaseProjectId)},
            {"aud", QString::fromStdString(build_settings::current().firebaseProjectId)},
            {"auth_time", authTimeMs / 1000},
            {"user_id", account.localId},
            {"sub", account.localId},
            {"iat", now / 1000},
            {"exp", exp / 1000},
            {"email", account.email},
            {"firebase", QJsonObject{{"sign_in_provider", "google.com"}}},
        };
        // The third part is random text, so a token is recognised later only by its idTokens
        // lookup.
        const QString idToken =
            QString::fromLatin1(base64Url(header) + "." + base64Url(claims) + ".") +
            randomToken(32);
        const QString refreshToken = randomToken(48);
        // Each call adds one entry to both maps, and nothing here removes older tokens of the same
        // account.
        state_.idTokens[idToken] = IdToken{account.localId, now, exp, authTimeMs};
        state_.refresh[refreshToken] = RefreshToken{account.localId, now, authTimeMs};
        return {idToken, refreshToken};
    }

    // The account an ID token in the request body belongs to, or the service's error answer.
    std::optional<Reply> accountOfIdToken(const Request& request, Account*& account,
                                          IdToken* sessionOut) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString idToken = body.value("idToken").toString();
        if (idToken.isEmpty())
            return serviceError("MISSING_ID_TOKEN");
        const auto it = state_.idTokens.find(idToken);
        // Expiry is exclusive: at exactly expiresAtMs the token is already refused.
        if (it == state_.idTokens.end() || it->second.expiresAtMs <= nowMs()) {
            return serviceError("INVALID_ID_TOKEN");
        }
        const auto found = state_.accounts.find(it->second.localId);
        // Tokens of a deleted account end up here.
        if (found == state_.accounts.end())
            return serviceError("USER_NOT_FOUND");
        if (found->second.disabled)
            return serviceError("USER_DISABLED");
        // A token issued before the account's validSinceMs was revoked through changeUser.
        if (it->second.issuedAtMs < found->second.validSinceMs)
            return serviceError("TOKEN_EXPIRED");
        // The pointer is into accounts and stays valid only until that account is erased.
        account = &found->second;
        if (sessionOut != nullptr)
            *sessionOut = it->second;
        return std::nullopt;
    }

    // validSince is in seconds while lastLoginAt and createdAt are in milliseconds, all as
    // strings. Provider fields come from the Google profile and user fields from the account
    // itself.
    static QJsonObject describe(const Account& a) {
        QJsonObject provider{
            {"providerId", "google.com"}, {"federatedId", a.google.sub}, {"rawId", a.google.sub}};
        if (!a.google.email.isEmpty())
            provider.insert("email", a.google.email);
        if (!a.google.name.isEmpty())
            provider.insert("displayName", a.google.name);
        if (!a.google.picture.isEmpty())
            provider.insert("photoUrl", a.google.picture);
        QJsonObject user{
            {"localId", a.localId},
            {"emailVerified", a.emailVerified},
            {"providerUserInfo", QJsonArray{provider}},
            {"validSince", QString::number(a.validSinceMs / 1000)},
            {"lastLoginAt", QString::number(a.lastLoginAtMs)},
            {"createdAt", QString::number(a.createdAtMs)},
        };
        if (!a.email.isEmpty())
            user.insert("email", a.email);
        if (!a.displayName.isEmpty())
            user.insert("displayName", a.displayName);
        if (!a.photoUrl.isEmpty())
            user.insert("photoUrl", a.photoUrl);
        if (a.disabled)
            user.insert("disabled", true);
        return user;
    }

    ServerContext& context_;
    IdentityState state_;
};

// The service of each server, for the other route groups that hand it credentials.
std::map<ServerContext*, std::weak_ptr<IdentityService>>& services() {
    // Keyed by the server context's address. Weak pointers leave the service's lifetime to its
    // routes, and an entry whose service has gone simply fails to lock.
    static std::map<ServerContext*, std::weak_ptr<IdentityService>> byContext;
    return byContext;
}

}  // namespace

void announceGoogleAccessToken(ServerContext& context, const QString& accessToken,
                               const GoogleAccountInfo& account) {
    // Nothing happens when the context has no identity routes or its service is gone.
    const auto it = services().find(&context);
    if (it == services().end())
        return;
    if (const auto service = it->second.lock()) {
        GoogleProfile p;
        p.sub = account.sub;
        p.email = account.email;
        p.name = account.name;
        p.picture = account.picture;
        service->addAccessToken(accessToken, p);
    }
}

void registerIdentityRoutes(ServerContext& context) {
    // Lives as long as the server: the routes and the reset hook hold it.
    auto service = std::make_shared<IdentityService>(context);
    // Registering twice for one context replaces the entry with the newer service.
    services()[&context] = service;
    using C = ServerContext::Credential;
    // Every service route is a POST behind withKey. The control routes below skip it, so they need
    // no key and are never gzipped.
    const auto route = [&context, service](const QString& path, auto member) {
        context.addRoute(path, "POST", C::None,
                         service->withKey([service, member](const Request& r) {
                             // Capturing service keeps the object alive, which the raw this
                             // captured inside withKey relies on.
                             return ((*service).*member)(r);
                         }));
    };
    route(QStringLiteral("/identitytoolkit/v1/accounts:signInWithIdp"),
          &IdentityService::signInWithIdp);
    route(QStringLiteral("/identitytoolkit/v1/accounts:lookup"), &IdentityService::lookup);
    route(QStringLiteral("/identitytoolkit/v1/accounts:delete"), &IdentityService::deleteAccount);
    route(QStringLiteral("/securetoken/v1/token"), &IdentityService::token);

    context.addRoute(QStringLiteral("/__control/identity/settings"), "POST", C::None,
                     [service](const Request& r) { return service->settings(r); });
    context.addRoute(QStringLiteral("/__control/identity/google-account"), "POST", C::None,
                     [service](const Request& r) { return service->googleAccount(r); });
    context.addRoute(QStringLiteral("/__control/identity/user"), "POST", C::None,
                     [service](const Request& r) { return service->changeUser(r); });
    context.addRoute(QStringLiteral("/__control/identity/users"), "GET", C::None,
                     [service](const Request& r) { return service->users(r); });
    // Reset empties the state but keeps the routes and the registry entry.
    context.addResetHook([service] { service->reset(); });
}
