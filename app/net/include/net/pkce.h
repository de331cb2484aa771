// PKCE (RFC 7636) for the desktop sign-in, and the random "state" that ties a redirect to the
// request that asked for it.
#pragma once

#include <QString>

namespace lumi::net {

// 128 characters drawn by the system's secure random source from the 66 unreserved characters.
QString makeCodeVerifier();
// The S256 challenge: the base64url SHA-256 digest of the verifier, without "=" padding.
QString codeChallenge(const QString& verifier);
// 32 random bytes in base64url.
QString makeState();

}  // namespace lumi::net
