// The signed-in user in the Windows credential store: generic entries of at most 2560 bytes.
#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/user_store.h"
#include "build_settings.h"

namespace {

// Test processes run in parallel in one Wine prefix: each uses app names of its own.
std::string appName(const std::string& name) {
    // Adds the process id and the current test name, so that parallel processes and tests never
    // share an entry.
    return name + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Builds the credential target for one piece. For example, company "C", product "P", app "a" and
// index 0 give "C.P/firebase/a/0". The name is widened byte by byte into the wide string that the
// credential calls take.
std::wstring entryName(const std::string& app, size_t index) {
    const auto& s = build_settings::current();
    const std::string name =
        s.companyName + "." + s.productName + "/firebase/" + app + "/" + std::to_string(index);
    return std::wstring(name.begin(), name.end());
}

// Checks the credential store directly, bypassing the store under test, so that leftover entries
// can be seen. The buffer CredReadW allocates is freed with CredFree.
bool entryExists(const std::string& app, size_t index) {
    PCREDENTIALW cred = nullptr;
    if (!::CredReadW(entryName(app, index).c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
        return false;
    }
    ::CredFree(cred);
    return true;
}

// The photo URL pads the record. With length 0 the record fits in one piece; with 6000 bytes of
// padding alone it exceeds two 2560-byte entries (5120 bytes), so at least three pieces are
// needed.
auth::Session sessionWithPhoto(size_t photoLength) {
    auth::Session s;
    s.user.uid = "Xy12AbCdEfGhIjKlMnOpQrStUv34";
    s.user.email = "asha@example.com";
    s.user.emailVerified = true;
    s.user.photoUrl = "https://example.com/" + std::string(photoLength, 'p');
    s.user.providers.push_back({"google.com", "1082", "asha@example.com", "Asha", std::nullopt});
    s.idToken = "header.payload.signature";
    s.refreshToken = "refresh-123";
    s.expiresAtMs = 1'800'000'000'000;
    return s;
}

TEST(WindowsCredentialStore, WritesReadsAndDeletesPieces) {
    auto store = auth::makeCredentialStore();
    const std::string app = appName("app");
    // Two full pieces followed by a short tail, so the record spans three entries.
    const std::vector<std::string> pieces = {std::string(auth::kPieceSize, 'A'),
                                             std::string(auth::kPieceSize, 'B'), "Cc=="};
    ASSERT_TRUE(store->save(app, pieces));
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_TRUE(entryExists(app, i)) << i;
    }
    EXPECT_EQ(store->load(app), pieces);

    // A shorter record must not pick up the old tail.
    ASSERT_TRUE(store->save(app, {"QUJD"}));
    EXPECT_EQ(store->load(app), std::vector<std::string>{"QUJD"});
    // Saving one piece must delete entries 1 and 2 from the earlier, longer record.
    EXPECT_FALSE(entryExists(app, 1));
    EXPECT_FALSE(entryExists(app, 2));

    // Removing clears the record: loading gives nothing, and even entry 0 is gone.
    store->remove(app);
    EXPECT_EQ(store->load(app), std::nullopt);
    EXPECT_FALSE(entryExists(app, 0));
}

TEST(WindowsCredentialStore, AppsAreKeptApart) {
    auto store = auth::makeCredentialStore();
    const std::string first = appName("first");
    const std::string second = appName("second");
    ASSERT_TRUE(store->save(first, {"Zmlyc3Q="}));
    ASSERT_TRUE(store->save(second, {"c2Vjb25k"}));
    // Removing one app must leave the other app's entry in place.
    store->remove(first);
    EXPECT_EQ(store->load(first), std::nullopt);
    EXPECT_EQ(store->load(second), std::vector<std::string>{"c2Vjb25k"});
    store->remove(second);
}

TEST(WindowsCredentialStore, SessionOverSeveralPiecesRoundTrips) {
    auto store = auth::makeCredentialStore();
    // The app name is passed with its brackets as they are; appName only adds the process id and
    // the test name.
    const std::string app = appName("[DEFAULT]");
    for (const size_t photo : {size_t{0}, size_t{6000}}) {
        const auth::Session session = sessionWithPhoto(photo);
        ASSERT_TRUE(auth::persistSession(*store, app, session));
        const auto pieces = store->load(app);
        ASSERT_TRUE(pieces);
        if (photo == 0) {
            EXPECT_EQ(pieces->size(), 1u);
        } else {
            EXPECT_GE(pieces->size(), 3u);
        }
        for (const auto& p : *pieces) {
            // No piece may exceed the per-entry limit.
            EXPECT_LE(p.size(), auth::kPieceSize);
        }
        EXPECT_EQ(auth::restoreSession(*store, app), session);
        // The record is bound to its app.
        EXPECT_EQ(auth::restoreSession(*store, appName("other")), std::nullopt);
    }
    store->remove(app);
    EXPECT_EQ(auth::restoreSession(*store, app), std::nullopt);
}

TEST(WindowsCredentialStore, DamagedEntryIsNoSession) {
    auto store = auth::makeCredentialStore();
    const std::string app = appName("[DEFAULT]");
    ASSERT_TRUE(auth::persistSession(*store, app, sessionWithPhoto(6000)));
    // A three-piece record, so index 1 is a middle piece.
    const auto good = *store->load(app);
    auto damaged = good;
    // One changed character in the middle piece must make the whole record unreadable as a
    // session.
    damaged[1][10] = '*';
    ASSERT_TRUE(store->save(app, damaged));
    EXPECT_EQ(auth::restoreSession(*store, app), std::nullopt);

    // A missing middle piece ends the record there: what is left is no valid record.
    ASSERT_TRUE(store->save(app, good));
    // Deletes the middle entry directly. Loading then stops at the gap and returns only piece 0.
    ASSERT_TRUE(::CredDeleteW(entryName(app, 1).c_str(), CRED_TYPE_GENERIC, 0));
    EXPECT_EQ(store->load(app)->size(), 1u);
    EXPECT_EQ(auth::restoreSession(*store, app), std::nullopt);
    store->remove(app);
    ::CredDeleteW(entryName(app, 2).c_str(), CRED_TYPE_GENERIC, 0);
}

}  // namespace
