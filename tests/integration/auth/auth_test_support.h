// Shared by the auth tests: a local server with the build's addresses pointed at it, private
// config and data folders, and Google credentials the local sign-in service accepts.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "auth/identity_client.h"
#include "test_server.h"

namespace authtest {

struct GoogleAccount {
    std::string sub = "108234567890";
    std::string email = "asha.rao@example.com";
    std::string name = "Asha Rao";
    std::string picture = "https://example.com/asha.png";
};

// An ID token in JWT form; the local service reads its claims.
inline std::string googleIdToken(const GoogleAccount& a = {}) {
    const auto part = [](const QJsonObject& o) {
        return QJsonDocument(o)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    QJsonObject claims{{"iss", "https://accounts.google.com"},
                       {"sub", QString::fromStdString(a.sub)},
                       {"email_verified", true}};
    if (!a.email.empty())
        claims.insert("email", QString::fromStdString(a.email));
    if (!a.name.empty())
        claims.insert("name", QString::fromStdString(a.name));
    if (!a.picture.empty())
        claims.insert("picture", QString::fromStdString(a.picture));
    return (part(QJsonObject{{"alg", "RS256"}}) + "." + part(claims) + ".c2lnbmF0dXJl")
        .toStdString();
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        ::setenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8().constData(), 1);
        ::setenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8().constData(), 1);
        ASSERT_TRUE(server_.ok());
        // The server's settings are made from the build's own, so each test starts from those.
        static const build_settings::Settings built = build_settings::current();
        build_settings::overrideForTesting(built);
        build_settings::overrideForTesting(server_.settings());
    }

    auth::ServiceEndpoints endpoints() const {
        auto e =
            auth::ServiceEndpoints::fromBuildSettings(build_settings::current().firebaseApiKey);
        e.limits.connectTimeoutMs = 2000;
        e.limits.totalTimeoutMs = 2000;
        return e;
    }

    bool control(const QByteArray& path, const QJsonObject& body) {
        const auto r = server_.request("POST", "/__control/identity/" + path,
                                       QJsonDocument(body).toJson(QJsonDocument::Compact),
                                       {{"Content-Type", "application/json"}});
        return r.status == 200;
    }

    QJsonArray users() {
        return QJsonDocument::fromJson(server_.request("GET", "/__control/identity/users").body)
            .array();
    }

    QTemporaryDir home_;
    lumi::test::TestServer server_;
};

}  // namespace authtest
