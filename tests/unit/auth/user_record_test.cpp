/*
 * Tests the stored user record. encodeUserRecord and decodeUserRecord serialize a Session under an
 * app name, and splitIntoPieces and joinPieces cut those bytes into base64 pieces of at most
 * kPieceSize and join them back. The tests cover a full round trip, refusal of another app's
 * record or of damaged bytes, the piece size and alphabet, exact standard base64 output, and
 * refusal of malformed pieces.
 */
#include <gtest/gtest.h>

#include "auth/user_store.h"

namespace {

// photoUrl is left unset, so the round trip carries one absent optional field alongside the
// present ones.
auth::Session sampleSession() {
    auth::Session s;
    s.user.uid = "Xy12AbCdEfGhIjKlMnOpQrStUv34";
    s.user.email = "asha@example.com";
    s.user.displayName = "";  // present but empty stays distinct from absent
    s.user.emailVerified = true;
    s.user.providers.push_back({"google.com", "1082", "asha@example.com", "Asha", std::nullopt});
    s.idToken = "header.payload.signature";
    s.refreshToken = "refresh-123";
    s.expiresAtMs = 1'800'000'000'000;
    return s;
}

TEST(UserRecord, RoundTripKeepsEveryField) {
    const auto s = sampleSession();
    const auto bytes = auth::encodeUserRecord("[DEFAULT]", s);
    const auto back = auth::decodeUserRecord("[DEFAULT]", bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    EXPECT_EQ(back->user.photoUrl, std::nullopt);
    EXPECT_EQ(back->user.displayName, std::optional<std::string>(""));
}

TEST(UserRecord, RejectsForeignOrDamagedRecords) {
    const auto bytes = auth::encodeUserRecord("[DEFAULT]", sampleSession());
    // The app name is bound into the record: bytes written for "[DEFAULT]" are refused when read
    // as "other".
    EXPECT_FALSE(auth::decodeUserRecord("other", bytes));
    EXPECT_FALSE(auth::decodeUserRecord("[DEFAULT]", bytes.substr(0, bytes.size() / 2)));
    EXPECT_FALSE(auth::decodeUserRecord("[DEFAULT]", ""));
    EXPECT_FALSE(auth::decodeUserRecord("[DEFAULT]", std::string(64, '\xff')));
}

TEST(UserRecord, PiecesAreBase64OfAtMostTheLimit) {
    auto s = sampleSession();
    // A photo URL of over 6000 characters pushes the record past two pieces. Every piece must then
    // stay within kPieceSize and use only the base64 alphabet, the first piece must be filled to
    // the limit, and joining must restore the exact bytes.
    s.user.photoUrl = "https://example.com/" + std::string(6000, 'p');
    const auto record = auth::encodeUserRecord("[DEFAULT]", s);
    const auto pieces = auth::splitIntoPieces(record);
    ASSERT_GE(pieces.size(), 3u);
    for (const auto& p : pieces) {
        EXPECT_LE(p.size(), auth::kPieceSize);
        EXPECT_EQ(p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789+/="),
                  std::string::npos);
    }
    EXPECT_EQ(pieces.front().size(), auth::kPieceSize);
    EXPECT_EQ(auth::joinPieces(pieces), record);

    // Without the long URL the sample session fits in a single piece.
    EXPECT_EQ(auth::splitIntoPieces(auth::encodeUserRecord("[DEFAULT]", sampleSession())).size(),
              1u);
}

// Pieces written by earlier versions must still read back: standard padded base64.
TEST(UserRecord, PiecesAreStandardBase64) {
    // One leftover byte gives two '=' signs, two leftover bytes give one, and whole groups of
    // three give none. The last case includes a zero byte and high bytes, which bring in '/' and
    // '+'.
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="},         {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : cases) {
        const auto pieces = auth::splitIntoPieces(bytes);
        ASSERT_EQ(pieces.size(), 1u) << text;
        EXPECT_EQ(pieces[0], text);
        EXPECT_EQ(auth::joinPieces({text}), bytes) << text;
    }
    // Padding only at the very end, and whole groups of four.
    for (const std::string bad : {"Zg==Zm8=", "Zm8", "Z===", "Zm9v="}) {
        // Refused cases: padding in the middle, a group shorter than four, three padding signs,
        // and a stray '=' after a whole group.
        EXPECT_FALSE(auth::joinPieces({bad})) << bad;
    }
}

TEST(UserRecord, JoinRefusesMalformedPieces) {
    const auto pieces = auth::splitIntoPieces("some record bytes");
    // An empty list, an empty second piece, characters outside the alphabet, and a single piece
    // longer than kPieceSize are each refused.
    EXPECT_FALSE(auth::joinPieces({}));
    EXPECT_FALSE(auth::joinPieces({pieces[0], ""}));
    EXPECT_FALSE(auth::joinPieces({"not*base64!"}));
    EXPECT_FALSE(auth::joinPieces({std::string(auth::kPieceSize + 4, 'A')}));
}

}  // namespace
