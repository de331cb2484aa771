/*
 * Converts the auth plugin's values to and from the engine's encodable records that cross the
 * method channels. Each record kind has a fixed type id and field count. Every decoder checks both
 * through record() before it reads fields by position, so a change to an encoder's field order
 * must be matched in its decoder. Decoders return nullopt on any mismatch, never a partial value.
 * A user is a details record: one info record for the user and a list of info records for its
 * providers. An app record nests an options record and an optional user.
 */
#include "auth/firebase_channels.h"

namespace auth::channels {
namespace {

using engine::EncodableList;
using engine::EncodableRecord;
using engine::EncodableValue;

// An absent text is sent as a null value, which readOptional turns back into an empty optional.
EncodableValue optionalText(const std::optional<std::string>& s) {
    return s ? EncodableValue(*s) : EncodableValue();
}

// A field that is a text or null; false when it is anything else.
bool readOptional(const EncodableValue& v, std::optional<std::string>& out) {
    if (v.isNull()) {
        out.reset();
        return true;
    }
    const auto* s = v.getIf<std::string>();
    if (s == nullptr)
        return false;
    out = *s;
    return true;
}

// Answers the record only when the value is a record with this type id and exactly this many
// fields, so callers may index fields[0] through fields[fields - 1] without further checks. Any
// other value gives nullptr.
const EncodableRecord* record(const EncodableValue& v, uint8_t type, size_t fields) {
    const auto* r = v.getIf<EncodableRecord>();
    if (r == nullptr || r->type != type || r->fields.size() != fields)
        return nullptr;
    return r;
}

// The field order here (uid, email, name, photo, provider id, verified) is the order decodeInfo
// reads by index.
EncodableValue encodeInfo(const std::string& uid, const std::optional<std::string>& email,
                          const std::optional<std::string>& displayName,
                          const std::optional<std::string>& photoUrl, const std::string& providerId,
                          bool verified) {
    return EncodableRecord{kUserInfoRecord,
                           {uid, optionalText(email), optionalText(displayName),
                            optionalText(photoUrl), providerId, verified}};
}

struct Info {
    std::string uid;
    std::optional<std::string> email, displayName, photoUrl;
    std::string providerId;
    bool verified = false;
};

// Fails as a whole if any field has the wrong kind, for example a number where the email text or
// null should be.
std::optional<Info> decodeInfo(const EncodableValue& v) {
    const auto* r = record(v, kUserInfoRecord, 6);
    if (r == nullptr)
        return std::nullopt;
    Info info;
    const auto uid = r->fields[0].asString();
    const auto provider = r->fields[4].asString();
    const auto* verified = r->fields[5].getIf<bool>();
    if (!uid || !provider || verified == nullptr || !readOptional(r->fields[1], info.email) ||
        !readOptional(r->fields[2], info.displayName) ||
        !readOptional(r->fields[3], info.photoUrl)) {
        return std::nullopt;
    }
    info.uid = *uid;
    info.providerId = *provider;
    info.verified = *verified;
    return info;
}

}  // namespace

// Lists the five record type ids this file builds and reads. Every plugin channel is built with
// this codec.
engine::StandardCodec codec() {
    return engine::StandardCodec(
        {kOptionsRecord, kAppRecord, kUserInfoRecord, kUserDetailsRecord, kCredentialRecord});
}

EncodableValue encodeOptions(const AppOptions& o) {
    return EncodableRecord{
        kOptionsRecord,
        {o.apiKey, o.appId, o.messagingSenderId, o.projectId, o.authDomain, o.storageBucket}};
}

std::optional<AppOptions> decodeOptions(const EncodableValue& value) {
    const auto* r = record(value, kOptionsRecord, 6);
    if (r == nullptr)
        return std::nullopt;
    // The pointer table maps each field index to its member, so one loop checks that all six
    // fields are text, in the order encodeOptions writes them.
    std::string* out[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    AppOptions o;
    out[0] = &o.apiKey;
    out[1] = &o.appId;
    out[2] = &o.messagingSenderId;
    out[3] = &o.projectId;
    out[4] = &o.authDomain;
    out[5] = &o.storageBucket;
    for (size_t i = 0; i < 6; ++i) {
        const auto s = r->fields[i].asString();
        if (!s)
            return std::nullopt;
        *out[i] = *s;
    }
    return o;
}

// No user is sent as a null value. Provider entries always carry false for verified. The user's
// own entry carries the provider id "firebase", which decodeUser does not read back.
EncodableValue encodeUser(const std::optional<User>& user) {
    if (!user)
        return {};
    EncodableList providers;
    for (const auto& p : user->providers) {
        providers.push_back(
            encodeInfo(p.uid, p.email, p.displayName, p.photoUrl, p.providerId, false));
    }
    return EncodableRecord{kUserDetailsRecord,
                           {encodeInfo(user->uid, user->email, user->displayName, user->photoUrl,
                                       "firebase", user->emailVerified),
                            providers}};
}

// A single undecodable provider entry fails the whole user rather than being skipped.
std::optional<User> decodeUser(const EncodableValue& value) {
    const auto* r = record(value, kUserDetailsRecord, 2);
    if (r == nullptr)
        return std::nullopt;
    const auto info = decodeInfo(r->fields[0]);
    const auto* providers = r->fields[1].getIf<EncodableList>();
    if (!info || providers == nullptr)
        return std::nullopt;
    User user;
    user.uid = info->uid;
    user.email = info->email;
    user.displayName = info->displayName;
    user.photoUrl = info->photoUrl;
    user.emailVerified = info->verified;
    for (const auto& p : *providers) {
        const auto pi = decodeInfo(p);
        if (!pi)
            return std::nullopt;
        user.providers.push_back(
            ProviderInfo{pi->providerId, pi->uid, pi->email, pi->displayName, pi->photoUrl});
    }
    return user;
}

EncodableValue encodeApp(const std::string& name, const AppOptions& options,
                         const std::optional<User>& currentUser) {
    return EncodableRecord{kAppRecord, {name, encodeOptions(options), encodeUser(currentUser)}};
}

// A null third field means no signed-in user. Any other value must decode as a user, or the whole
// app fails.
std::optional<AppRecord> decodeApp(const EncodableValue& value) {
    const auto* r = record(value, kAppRecord, 3);
    if (r == nullptr)
        return std::nullopt;
    const auto name = r->fields[0].asString();
    const auto options = decodeOptions(r->fields[1]);
    if (!name || !options)
        return std::nullopt;
    AppRecord app{*name, *options, std::nullopt};
    if (!r->fields[2].isNull()) {
        app.currentUser = decodeUser(r->fields[2]);
        if (!app.currentUser)
            return std::nullopt;
    }
    return app;
}

EncodableValue encodeCredential(const GoogleCredential& c) {
    return EncodableRecord{kCredentialRecord,
                           {"google.com", optionalText(c.idToken), optionalText(c.accessToken)}};
}

// The first field must be exactly the text "google.com", and a credential carrying neither token
// is rejected.
std::optional<GoogleCredential> decodeCredential(const EncodableValue& value) {
    const auto* r = record(value, kCredentialRecord, 3);
    if (r == nullptr || r->fields[0].asString() != std::optional<std::string>("google.com")) {
        return std::nullopt;
    }
    GoogleCredential c;
    if (!readOptional(r->fields[1], c.idToken) || !readOptional(r->fields[2], c.accessToken)) {
        return std::nullopt;
    }
    if (!c.idToken && !c.accessToken)
        return std::nullopt;
    return c;
}

// The event is a map with one key, whose value is the encoded user, or null when signed out.
EncodableValue encodeUserEvent(const std::optional<User>& user) {
    return engine::EncodableMap{{EncodableValue(kUserKey), encodeUser(user)}};
}

}  // namespace auth::channels
