/*
 * Tests the record encoders and decoders in auth::channels by pushing users, app descriptions,
 * credentials and user events through the channel codec's bytes and comparing what comes back with
 * what went in. It also hands decodeUser and decodeCredential records damaged by hand and expects
 * each one to be refused. viaBytes is the one path every round trip takes.
 */
#include <gtest/gtest.h>

#include "auth/firebase_channels.h"

namespace {

namespace ch = auth::channels;
using engine::EncodableRecord;
using engine::EncodableValue;

// The email is left absent and one optional member of the provider entry is empty, so the round
// trip must keep nullopt apart from a present value.
auth::User sampleUser() {
    auth::User u;
    u.uid = "uid-1";
    u.email = std::nullopt;
    u.displayName = "Asha";
    u.providers.push_back({"google.com", "1082", "asha@example.com", std::nullopt, "https://p"});
    return u;
}

// Through the bytes, as the channel carries it.
EncodableValue viaBytes(const EncodableValue& v) {
    const auto codec = ch::codec();
    auto back = codec.decode(codec.encode(v));
    // A failed decode is recorded here and turns into a null value, so the caller's comparison
    // fails instead of dereferencing an empty result.
    EXPECT_TRUE(back);
    return back ? *back : EncodableValue();
}

TEST(FirebaseChannels, RecordsRoundTripThroughTheCodec) {
    const auto user = sampleUser();
    EXPECT_EQ(ch::decodeUser(viaBytes(ch::encodeUser(user))), user);
    // A missing user encodes as a plain null value, not as a record with empty fields.
    EXPECT_TRUE(ch::encodeUser(std::nullopt).isNull());

    const ch::AppOptions options{"key", "app", "sender", "project", "domain", "bucket"};
    const auto app = ch::decodeApp(viaBytes(ch::encodeApp("[DEFAULT]", options, user)));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "[DEFAULT]");
    EXPECT_EQ(app->options, options);
    EXPECT_EQ(app->currentUser, user);
    // With no current user the app record still decodes, and its currentUser comes back as
    // nullopt.
    EXPECT_EQ(ch::decodeApp(viaBytes(ch::encodeApp("a", options, std::nullopt)))->currentUser,
              std::nullopt);

    auth::GoogleCredential credential;
    credential.accessToken = "ya29";
    // Only the access token is set, so the decoded credential must keep the id token absent.
    const auto back = ch::decodeCredential(viaBytes(ch::encodeCredential(credential)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessToken, "ya29");
    EXPECT_EQ(back->idToken, std::nullopt);

    // The event wraps the user under a "user" key; a missing user keeps that key present with a
    // null value rather than dropping it.
    const auto event = viaBytes(ch::encodeUserEvent(user));
    ASSERT_NE(event.find("user"), nullptr);
    EXPECT_EQ(ch::decodeUser(*event.find("user")), user);
    EXPECT_TRUE(viaBytes(ch::encodeUserEvent(std::nullopt)).find("user")->isNull());
}

TEST(FirebaseChannels, MalformedRecordsAreRefused) {
    const auto good = ch::encodeUser(sampleUser());
    // Three copies of a valid user record, each broken one way: an app record's type, one field
    // too few, and an int where the first field should be. Plain text and a null value must be
    // refused too.
    auto wrongType = *good.getIf<EncodableRecord>();
    wrongType.type = ch::kAppRecord;
    auto shortRecord = *good.getIf<EncodableRecord>();
    shortRecord.fields.pop_back();
    auto badInfo = *good.getIf<EncodableRecord>();
    badInfo.fields[0] = EncodableValue(int32_t{7});
    for (const EncodableValue& v :
         {EncodableValue(wrongType), EncodableValue(shortRecord), EncodableValue(badInfo),
          EncodableValue("text"), EncodableValue()}) {
        EXPECT_FALSE(ch::decodeUser(v));
    }
    // A credential needs at least one token, and only Google's provider is known.
    EXPECT_FALSE(ch::decodeCredential(EncodableRecord{
        ch::kCredentialRecord, {"google.com", EncodableValue(), EncodableValue()}}));
    EXPECT_FALSE(ch::decodeCredential(
        EncodableRecord{ch::kCredentialRecord, {"apple.com", "id", EncodableValue()}}));
}

}  // namespace
