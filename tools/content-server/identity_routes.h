#pragma once

#include <QString>

#include "server_context.h"

// A Google account as the local Google sign-in endpoints describe it.
struct GoogleAccountInfo {
    QString sub;
    QString email;
    QString name;
    QString picture;
};

// The sign-in service's REST endpoints under "/identitytoolkit/v1/accounts:signInWithIdp",
// ":lookup", ":delete" and the token service's "/securetoken/v1/token", answering as the real
// services do (errors included), plus the control endpoints under "/__control/identity/".
void registerIdentityRoutes(ServerContext& context);

// Makes an access token that the local Google token endpoint issued a Google credential of the
// account, as POST /__control/identity/google-account does.
void announceGoogleAccessToken(ServerContext& context, const QString& accessToken,
                               const GoogleAccountInfo& account);
