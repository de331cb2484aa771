/*
 * Makes the PKCE values for a sign-in: a 128-character random verifier drawn from the unreserved
 * URL characters, its SHA-256 challenge in base64url, and a random state. Randomness comes from
 * the system generator.
 */
#include "net/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace lumi::net {
namespace {

constexpr int kVerifierLength = 128;
constexpr char kUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr int kUnreservedCount = sizeof(kUnreserved) - 1;

}  // namespace

QString makeCodeVerifier() {
    // Bytes beyond the largest multiple of 66 are drawn again, so every character is as likely.
    constexpr int kLimit = 256 - 256 % kUnreservedCount;
    QString verifier;
    verifier.reserve(kVerifierLength);
    while (verifier.size() < kVerifierLength) {
        quint32 block[16];
        QRandomGenerator::system()->fillRange(block);
        for (quint32 word : block) {
            for (int shift = 0; shift < 32 && verifier.size() < kVerifierLength; shift += 8) {
                const int byte = static_cast<int>((word >> shift) & 0xFF);
                // 256 % 66 is 58, so kLimit is 198 = 3 × 66. Byte values 198 to 255 are skipped,
                // and each character comes from exactly three byte values.
                if (byte < kLimit) {
                    verifier += QLatin1Char(kUnreserved[byte % kUnreservedCount]);
                }
            }
        }
    }
    return verifier;
}

QString codeChallenge(const QString& verifier) {
    const QByteArray digest =
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    // The 32-byte digest gives 43 characters without padding.
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString makeState() {
    // 32 random bytes give a 43-character base64url state.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray raw(reinterpret_cast<const char*>(words), sizeof(words));
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace lumi::net
