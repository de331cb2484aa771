/*
 * Turns a signed-in session into a FlatBuffers user record, stores it through a UserStore as
 * base64 text cut into pieces, and reverses each step to restore it. persistSession runs
 * encodeUserRecord, then splitIntoPieces, then the store's save. restoreSession runs load, then
 * joinPieces (which also undoes the base64), then decodeUserRecord, and gives nullopt at the first
 * step that fails. The record carries the app name, so one stored for another app is refused on
 * restore.
 */
#include <algorithm>
#include <array>

#include "auth/user_store.h"
#include "user_record_generated.h"

namespace auth {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard padded base64: each 3 input bytes form a 24-bit group, read as four 6-bit indexes. A
// short last group of n bytes gives n+1 letters and 3-n '=' signs. For example, the single byte
// 0x4D is shifted to 0x4D0000, which gives indexes 19 and 16 ('T', 'Q') and then '=='.
std::string toBase64(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i) {
            group = (group << 8) | (i < n ? static_cast<uint8_t>(bytes[at + i]) : 0u);
        }
        for (size_t i = 0; i < 4; ++i) {
            out += i <= n ? kBase64[(group >> (18 - 6 * i)) & 0x3f] : '=';
        }
    }
    return out;
}

// Padded base64 only; anything else is not a record of ours.
std::optional<std::string> fromBase64(const std::string& text) {
    // Maps each byte to its alphabet index, or to -1 for any byte outside the alphabet, '='
    // included. It is built once, on first use.
    static const std::array<int8_t, 256> value = [] {
        std::array<int8_t, 256> v{};
        v.fill(-1);
        for (int i = 0; i < 64; ++i) {
            v[static_cast<uint8_t>(kBase64[i])] = static_cast<int8_t>(i);
        }
        return v;
    }();
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t at = 0; at < text.size(); at += 4) {
        // '=' counts as padding only in the third or fourth place of the final group; anywhere
        // else it hits -1 in the table and fails. A letter after a '=' also fails, so 'TQ=A' is
        // rejected while 'TQ==' gives one byte.
        const bool last = at + 4 == text.size();
        size_t padding = 0;
        uint32_t group = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            if (c == '=' && last && i >= 2) {
                ++padding;
                // Padding still shifts the group, so the real bytes stay in the top positions that
                // the output loop reads.
                group <<= 6;
                continue;
            }
            const int8_t d = value[static_cast<uint8_t>(c)];
            if (d < 0 || padding > 0) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<uint32_t>(d);
        }
        // Two '=' leave one byte, one '=' leaves two and none leaves three. An empty text passes
        // the length check and gives an empty string.
        for (size_t i = 0; i < 3 - padding; ++i) {
            out += static_cast<char>((group >> (16 - 8 * i)) & 0xff);
        }
    }
    return out;
}

// An absent value gives a null offset, which leaves the field out of the table; the reading
// overload below turns that back into nullopt.
flatbuffers::Offset<flatbuffers::String> optionalString(flatbuffers::FlatBufferBuilder& b,
                                                        const std::optional<std::string>& s) {
    return s ? b.CreateString(*s) : flatbuffers::Offset<flatbuffers::String>();
}

std::optional<std::string> optionalString(const flatbuffers::String* s) {
    if (s == nullptr)
        return std::nullopt;
    return s->str();
}

// Absent required strings read as empty, so the emptiness checks in decodeUserRecord also catch
// missing fields.
std::string str(const flatbuffers::String* s) {
    return s == nullptr ? std::string() : s->str();
}

}  // namespace

std::string encodeUserRecord(const std::string& appName, const Session& session) {
    // Provider tables and all strings are built before CreateUserRecord because a FlatBuffers
    // builder cannot start one table while building another. 1024 is only the starting size, and
    // the builder grows as needed.
    flatbuffers::FlatBufferBuilder b(1024);
    std::vector<flatbuffers::Offset<fb::ProviderRecord>> providers;
    for (const auto& p : session.user.providers) {
        providers.push_back(fb::CreateProviderRecord(
            b, b.CreateString(p.providerId), b.CreateString(p.uid), optionalString(b, p.email),
            optionalString(b, p.displayName), optionalString(b, p.photoUrl)));
    }
    const auto& u = session.user;
    auto record = fb::CreateUserRecord(b, b.CreateString(appName), b.CreateString(u.uid),
                                       optionalString(b, u.email), optionalString(b, u.displayName),
                                       optionalString(b, u.photoUrl), u.emailVerified,
                                       b.CreateVector(providers), b.CreateString(session.idToken),
                                       b.CreateString(session.refreshToken), session.expiresAtMs);
    fb::FinishUserRecordBuffer(b, record);
    // Copies the finished bytes out, because the buffer belongs to the builder and is freed with
    // it.
    return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

std::optional<Session> decodeUserRecord(const std::string& appName, const std::string& bytes) {
    // Verification must come before GetUserRecord, which follows offsets without checking them
    // against the buffer size.
    flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!fb::VerifyUserRecordBuffer(verifier))
        return std::nullopt;
    const auto* r = fb::GetUserRecord(bytes.data());
    // A record stored for another app, or one without a uid or a refresh token, counts as no
    // session. An empty id token is still accepted.
    if (str(r->app_name()) != appName || str(r->uid()).empty() || str(r->refresh_token()).empty()) {
        return std::nullopt;
    }
    Session s;
    s.user.uid = str(r->uid());
    s.user.email = optionalString(r->email());
    s.user.displayName = optionalString(r->display_name());
    s.user.photoUrl = optionalString(r->photo_url());
    s.user.emailVerified = r->email_verified();
    if (r->providers() != nullptr) {
        for (const auto* p : *r->providers()) {
            ProviderInfo info;
            info.providerId = str(p->provider_id());
            info.uid = str(p->uid());
            info.email = optionalString(p->email());
            info.displayName = optionalString(p->display_name());
            info.photoUrl = optionalString(p->photo_url());
            s.user.providers.push_back(std::move(info));
        }
    }
    s.idToken = str(r->id_token());
    s.refreshToken = str(r->refresh_token());
    s.expiresAtMs = r->expires_at_ms();
    return s;
}

// The last piece holds what is left: with a kPieceSize of 4, ten letters give pieces of 4, 4 and
// 2.
std::vector<std::string> splitIntoPieces(const std::string& record) {
    const std::string text = toBase64(record);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += kPieceSize) {
        pieces.push_back(text.substr(at, kPieceSize));
    }
    return pieces;
}

// Rejects an empty list, an empty piece or a piece longer than kPieceSize, but does not require
// inner pieces to be full length. The joined text must still be valid padded base64.
std::optional<std::string> joinPieces(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& p : pieces) {
        if (p.empty() || p.size() > kPieceSize)
            return std::nullopt;
        text += p;
    }
    if (text.empty())
        return std::nullopt;
    return fromBase64(text);
}

bool persistSession(UserStore& store, const std::string& appName, const Session& session) {
    return store.save(appName, splitIntoPieces(encodeUserRecord(appName, session)));
}

// A missing, malformed or foreign record all give nullopt, with no way to tell the causes apart.
std::optional<Session> restoreSession(UserStore& store, const std::string& appName) {
    const auto pieces = store.load(appName);
    if (!pieces)
        return std::nullopt;
    const auto record = joinPieces(*pieces);
    if (!record)
        return std::nullopt;
    return decodeUserRecord(appName, *record);
}

}  // namespace auth
