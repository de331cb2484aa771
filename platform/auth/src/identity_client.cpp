/*
 * Talks to the identity and token services through JSON and form-encoded POSTs and turns their
 * answers into sessions, users and token grants. Each public method builds a body and sends it
 * through call(). call() adds the API key, posts with HttpRequest, and sorts the answer into a
 * parsed JSON object or an AuthError. The method then reads the fields it needs, and a missing
 * required field becomes InternalError. Every request gets the same cancel flag and limits, and
 * expiry times are wall-clock milliseconds computed when the answer arrives.
 */
#include "auth/identity_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <chrono>

#include "build_settings.h"

namespace auth {
namespace {

// Gives nullopt when the key is missing, null or not text, so an empty text still counts as
// present.
std::optional<std::string> optionalText(const QJsonObject& o, const char* key) {
    const auto v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString().toStdString();
}

// A missing or non-text value gives an empty text, which callers test as absence.
std::string text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString().toStdString();
}

// "expiresIn" is a decimal text of seconds; the token service also sends "expires_in".
int64_t expiryFrom(const QJsonObject& o, const char* key) {
    // A text such as "1800" gives now plus 1,800,000 ms. A missing, zero, negative or unparsable
    // value falls back to 3600 seconds.
    const auto v = o.value(QLatin1String(key));
    int64_t seconds = v.isString() ? v.toString().toLongLong() : v.toInteger();
    if (seconds <= 0)
        seconds = 3600;
    return IdentityClient::nowMs() + seconds * 1000;
}

ProviderInfo providerFrom(const QJsonObject& o) {
    ProviderInfo p;
    p.providerId = text(o, "providerId");
    p.uid = text(o, "rawId");
    // When rawId is absent or empty, federatedId supplies the uid.
    if (p.uid.empty())
        p.uid = text(o, "federatedId");
    p.email = optionalText(o, "email");
    p.displayName = optionalText(o, "displayName");
    p.photoUrl = optionalText(o, "photoUrl");
    return p;
}

User userFromLookup(const QJsonObject& o) {
    User u;
    u.uid = text(o, "localId");
    u.email = optionalText(o, "email");
    u.displayName = optionalText(o, "displayName");
    u.photoUrl = optionalText(o, "photoUrl");
    u.emailVerified = o.value(QStringLiteral("emailVerified")).toBool();
    for (const auto& p : o.value(QStringLiteral("providerUserInfo")).toArray()) {
        u.providers.push_back(providerFrom(p.toObject()));
    }
    return u;
}

// application/x-www-form-urlencoded, with every reserved character (also "+") escaped.
QString formEncode(std::initializer_list<std::pair<const char*, std::string>> fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        // Names are appended unescaped, so they must already be URL-safe. Values are escaped, so
        // "a b+c" becomes "a%20b%2Bc".
        out += name;
        out += '=';
        out += QUrl::toPercentEncoding(QString::fromStdString(value));
    }
    return QString::fromLatin1(out);
}

std::string json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// Base addresses come from the build settings, and only the API key varies per app.
ServiceEndpoints ServiceEndpoints::fromBuildSettings(std::string apiKey) {
    const auto& s = build_settings::current();
    ServiceEndpoints e;
    e.identityBase = s.identityBase;
    e.secureTokenBase = s.secureTokenBase;
    e.apiKey = std::move(apiKey);
    return e;
}

// Milliseconds since the Unix epoch by the system clock, the unit of every expiresAtMs set in this
// file.
int64_t IdentityClient::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct IdentityClient::Answer {
    std::optional<QJsonObject> body;  // set on a 200 answer with a JSON object
    AuthError error;
};

IdentityClient::IdentityClient(ServiceEndpoints endpoints, const std::atomic<bool>* cancel)
    : endpoints_(std::move(endpoints)), cancel_(cancel) {}

IdentityClient::Answer IdentityClient::call(const std::string& base, const std::string& path,
                                            const std::string& contentType,
                                            const std::string& body) const {
    std::string url = base;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += path;
    url += "?key=";
    url += QUrl::toPercentEncoding(QString::fromStdString(endpoints_.apiKey)).toStdString();

    const HttpResponse response =
        HttpRequest(url, endpoints_.limits, cancel_).post(contentType, body);
    Answer answer;
    // No answer at all becomes NetworkRequestFailed. A non-200 answer is mapped from the service's
    // own error body, and a 200 that is not a JSON object becomes InternalError.
    if (!response.delivered) {
        answer.error = AuthError{ErrorCode::NetworkRequestFailed};
        return answer;
    }
    if (response.status != 200) {
        answer.error = errorFromServiceAnswer(response.status, response.body);
        return answer;
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(response.body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        answer.error = AuthError{ErrorCode::InternalError};
        return answer;
    }
    answer.body = doc.object();
    return answer;
}

Result<Session> IdentityClient::signInWithIdp(const GoogleCredential& credential) const {
    if (!credential.idToken && !credential.accessToken)
        return AuthError{ErrorCode::InvalidCredential};
    QString post;
    // Both tokens are sent when present. With only one, just that field goes into the postBody.
    if (credential.idToken && credential.accessToken) {
        post = formEncode({{"id_token", *credential.idToken},
                           {"access_token", *credential.accessToken},
                           {"providerId", "google.com"}});
    } else if (credential.idToken) {
        post = formEncode({{"id_token", *credential.idToken}, {"providerId", "google.com"}});
    } else {
        post =
            formEncode({{"access_token", *credential.accessToken}, {"providerId", "google.com"}});
    }
    const QJsonObject request{
        {QStringLiteral("postBody"), post},
        {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
        {QStringLiteral("returnIdpCredential"), true},
        {QStringLiteral("returnSecureToken"), true},
    };
    const auto answer = call(endpoints_.identityBase, "/v1/accounts:signInWithIdp",
                             "application/json", json(request));
    if (!answer.body)
        return answer.error;
    const QJsonObject& o = *answer.body;
    if (o.contains(QStringLiteral("errorMessage"))) {
        // A linking conflict is reported inside a 200 answer.
        return AuthError{errorCodeFromServiceMessage(text(o, "errorMessage"))};
    }
    Session s;
    s.idToken = text(o, "idToken");
    s.refreshToken = text(o, "refreshToken");
    s.expiresAtMs = expiryFrom(o, "expiresIn");
    s.user.uid = text(o, "localId");
    s.user.email = optionalText(o, "email");
    s.user.displayName = optionalText(o, "displayName");
    // The display name falls back to fullName when the answer has no displayName.
    if (!s.user.displayName)
        s.user.displayName = optionalText(o, "fullName");
    s.user.photoUrl = optionalText(o, "photoUrl");
    s.user.emailVerified = o.value(QStringLiteral("emailVerified")).toBool();
    // A session lacking its id token, refresh token or user id is rejected as InternalError.
    if (s.idToken.empty() || s.refreshToken.empty() || s.user.uid.empty()) {
        return AuthError{ErrorCode::InternalError};
    }
    ProviderInfo google;
    google.providerId = text(o, "providerId");
    if (google.providerId.empty())
        google.providerId = "google.com";
    const std::string federated = text(o, "federatedId");
    google.uid = federated.substr(federated.rfind('/') + 1);
    google.email = s.user.email;
    google.displayName = s.user.displayName;
    google.photoUrl = s.user.photoUrl;
    s.user.providers.push_back(std::move(google));
    return s;
}

Result<User> IdentityClient::lookup(const std::string& idToken) const {
    const auto answer =
        call(endpoints_.identityBase, "/v1/accounts:lookup", "application/json",
             json(QJsonObject{{QStringLiteral("idToken"), QString::fromStdString(idToken)}}));
    if (!answer.body)
        return answer.error;
    // Only the first user in the answer is read. An empty list means the token's account was not
    // found.
    const auto users = answer.body->value(QStringLiteral("users")).toArray();
    if (users.isEmpty())
        return AuthError{ErrorCode::UserNotFound};
    User user = userFromLookup(users.first().toObject());
    if (user.uid.empty())
        return AuthError{ErrorCode::InternalError};
    // A disabled account is reported as an error even though its data was read.
    if (users.first().toObject().value(QStringLiteral("disabled")).toBool()) {
        return AuthError{ErrorCode::UserDisabled};
    }
    return user;
}

Result<Done> IdentityClient::deleteAccount(const std::string& idToken) const {
    const auto answer =
        call(endpoints_.identityBase, "/v1/accounts:delete", "application/json",
             json(QJsonObject{{QStringLiteral("idToken"), QString::fromStdString(idToken)}}));
    // Any 200 answer holding a JSON object counts as deleted, and its content is not read.
    if (!answer.body)
        return answer.error;
    return Done{};
}

Result<TokenGrant> IdentityClient::refresh(const std::string& refreshToken) const {
    // The token service takes form encoding and answers with snake_case keys, unlike the identity
    // calls.
    const auto answer =
        call(endpoints_.secureTokenBase, "/v1/token", "application/x-www-form-urlencoded",
             formEncode({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}})
                 .toStdString());
    if (!answer.body)
        return answer.error;
    TokenGrant grant;
    grant.idToken = text(*answer.body, "id_token");
    grant.refreshToken = text(*answer.body, "refresh_token");
    grant.expiresAtMs = expiryFrom(*answer.body, "expires_in");
    if (grant.idToken.empty())
        return AuthError{ErrorCode::InternalError};
    // When the answer carries no new refresh token, the old one stays in use.
    if (grant.refreshToken.empty())
        grant.refreshToken = refreshToken;
    return grant;
}

}  // namespace auth
