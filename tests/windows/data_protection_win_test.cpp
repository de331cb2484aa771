// The Windows data-protection API as the key file uses it: for the current user only.
#include "os/data_protection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsDataProtection, RoundTripsArbitraryBytes) {
    const std::string cases[] = {
        std::string(),
        std::string(R"({"tests_key":"00ff","pyq_key":"a1b2"})"),
        std::string("\0\xff\x01 binary", 10),
        std::string(5000, 'x'),
    };
    for (const std::string& plain : cases) {
        const auto sealed = os::protect(plain);
        ASSERT_TRUE(sealed) << sealed.error;
        EXPECT_GT(sealed.bytes.size(), plain.size());
        if (!plain.empty()) {
            EXPECT_EQ(sealed.bytes.find(plain), std::string::npos) << "stored in the clear";
        }
        const auto opened = os::unprotect(sealed.bytes);
        ASSERT_TRUE(opened) << opened.error;
        EXPECT_EQ(opened.bytes, plain);
    }
}

TEST(WindowsDataProtection, SameInputSealsDifferentlyEachTime) {
    const auto a = os::protect("the same secret");
    const auto b = os::protect("the same secret");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.bytes, b.bytes);
}

TEST(WindowsDataProtection, ChangedOrForeignBytesFail) {
    const auto sealed = os::protect(R"({"tests_key":"0123456789abcdef"})");
    ASSERT_TRUE(sealed) << sealed.error;
    const auto& bytes = sealed.bytes;
    // A flipped byte in the encrypted data and in the signature at the end. (Wine does not check
    // the header's key identifiers, which Windows uses to find the user's master key.)
    ASSERT_GT(bytes.size(), 100u);
    for (const size_t at : {bytes.size() - 80, bytes.size() - 40, bytes.size() - 1}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x5a);
        const auto opened = os::unprotect(changed);
        EXPECT_FALSE(opened) << "byte " << at;
        EXPECT_EQ(opened.failure, os::Failure::damagedData) << "byte " << at;
        EXPECT_FALSE(opened.error.empty());
    }
    const std::string foreign[] = {std::string(), std::string("not protected at all"),
                                   bytes.substr(0, bytes.size() / 2)};
    for (const std::string& bad : foreign) {
        const auto opened = os::unprotect(bad);
        EXPECT_FALSE(opened) << bad.size() << " bytes";
        EXPECT_EQ(opened.failure, os::Failure::damagedData);
    }
}

TEST(WindowsDataProtection, NoKeyFileOfOurOwn) {
    EXPECT_TRUE(os::dataProtectionKeyPath().empty());
    std::string error;
    EXPECT_TRUE(os::replaceDamagedKey(&error));
}

}  // namespace
