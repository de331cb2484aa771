#pragma once

#include "server_context.h"

// Google's OAuth 2.0 endpoints for local runs and tests: the authorisation endpoint
// "/oauth/authorize", which sends the browser straight back to the redirect address with a code
// (or with an error), and the token endpoint "/oauth/token", which exchanges that code after
// checking the client's Basic credentials, the exact redirect address and the PKCE verifier.
// The tokens it issues are Google credentials the identity routes accept. Control endpoints
// under "/__control/oauth/".
void registerOAuthRoutes(ServerContext& context);
