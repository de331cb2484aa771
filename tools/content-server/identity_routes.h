#pragma once

#include "server_context.h"

// The sign-in service's REST endpoints under "/identitytoolkit/v1/accounts:signInWithIdp",
// ":lookup", ":delete" and the token service's "/securetoken/v1/token", answering as the real
// services do (errors included), plus the control endpoints under "/__control/identity/".
void registerIdentityRoutes(ServerContext& context);
