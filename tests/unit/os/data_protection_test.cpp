/*
 * Checks the pair that seals bytes with a per-user key file and opens them again. Each test gets
 * its own temporary root, named by process id and test name. XDG_CONFIG_HOME points at one user's
 * folder under that root, so the key's location follows the environment. The tests cover round
 * trips of any bytes, the key file's place, mode and size, and the refusal of altered, cut,
 * lengthened or foreign bytes. They also cover a missing or damaged key and, through a test
 * observer, the order of flushes and links when a new key is written.
 */
#include "os/data_protection.h"
#include "os/testing/key_steps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DataProtection : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and separate tests apart. remove_all
        // clears anything left from an earlier run with the same name.
        root_ = fs::temp_directory_path() /
                ("lumi-dp-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        useConfigHome("alice");
    }
    void TearDown() override { fs::remove_all(root_); }

    void useConfigHome(const std::string& user) {
        ::setenv("XDG_CONFIG_HOME", (root_ / user).c_str(), 1);
    }

    fs::path root_;
};

TEST_F(DataProtection, RoundTripsArbitraryBytes) {
    for (const std::string& plain :
         {std::string(), std::string("{\"tests_key\":\"abc\"}"),
          std::string("\0\xff\x01 binary", 10), std::string(5000, 'x')}) {
        const auto sealed = os::protect(plain);
        ASSERT_TRUE(sealed) << sealed.error;
        EXPECT_EQ(sealed.bytes.find("tests_key"), std::string::npos);
        const auto opened = os::unprotect(sealed.bytes);
        ASSERT_TRUE(opened) << opened.error;
        EXPECT_EQ(opened.bytes, plain);
    }
}

TEST_F(DataProtection, KeyFileIsCreatedOnceAndPrivate) {
    ASSERT_TRUE(os::protect("a"));
    const auto path = os::dataProtectionKeyPath();
    EXPECT_EQ(path, root_ / "alice" / "com.lumiprep" / "quizharbor" / "data-protection.key");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write, and the key is exactly 32 bytes.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(st.st_size, 32);

    const auto before = fs::last_write_time(path);
    const auto sealed = os::protect("b");
    ASSERT_TRUE(sealed);
    // The second protect reuses the key rather than writing it again.
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_TRUE(os::unprotect(sealed.bytes));
    // No temporary files left beside the key.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1);
}

TEST_F(DataProtection, TamperedBytesFail) {
    const auto sealed = os::protect("secret value");
    ASSERT_TRUE(sealed);
    struct Case {
        const char* what;
        size_t offset;
    };
    const size_t n = sealed.bytes.size();
    for (const Case c :
         {Case{"header", 0}, Case{"nonce", 6}, Case{"body", 20}, Case{"tag", n - 1}}) {
        std::string bad = sealed.bytes;
        bad[c.offset] ^= 0x01;
        const auto opened = os::unprotect(bad);
        EXPECT_FALSE(opened) << c.what;
        EXPECT_TRUE(opened.bytes.empty()) << c.what;
        EXPECT_FALSE(opened.error.empty()) << c.what;
    }
    // Cut to 0, 3, 31 or n-1 bytes, or lengthened by one byte below, the sealed bytes must also
    // fail.
    for (size_t keep : {size_t{0}, size_t{3}, size_t{31}, n - 1}) {
        EXPECT_FALSE(os::unprotect(std::string_view(sealed.bytes).substr(0, keep))) << keep;
    }
    EXPECT_FALSE(os::unprotect(sealed.bytes + "x"));
}

TEST_F(DataProtection, AnotherUsersBytesFail) {
    const auto sealed = os::protect("alice's data");
    ASSERT_TRUE(sealed);
    useConfigHome("bob");
    ASSERT_TRUE(os::protect("bob's own data"));  // bob has a key of his own
    const auto opened = os::unprotect(sealed.bytes);
    EXPECT_FALSE(opened);
    // The error text must not carry the other user's folder name.
    EXPECT_EQ(opened.error.find("alice"), std::string::npos);
}

TEST_F(DataProtection, MissingKeyFileFailsWithoutCreatingOne) {
    const auto sealed = os::protect("data");
    ASSERT_TRUE(sealed);
    // Once the key file is gone, unprotect must not recreate it, and a later protect makes a new
    // key that cannot open the old bytes.
    fs::remove(os::dataProtectionKeyPath());
    EXPECT_FALSE(os::unprotect(sealed.bytes));
    EXPECT_FALSE(fs::exists(os::dataProtectionKeyPath()));
    // A fresh key does not open the old bytes either.
    ASSERT_TRUE(os::protect("new"));
    EXPECT_FALSE(os::unprotect(sealed.bytes));
}

TEST_F(DataProtection, DamagedKeyFileFails) {
    const auto sealed = os::protect("data");
    ASSERT_TRUE(sealed);
    // The key is cut to 16 bytes. Both directions must then fail rather than use or replace it.
    fs::resize_file(os::dataProtectionKeyPath(), 16);
    EXPECT_FALSE(os::unprotect(sealed.bytes));
    EXPECT_FALSE(os::protect("more"));  // never silently replaces a damaged key
}

// A power loss soon after a first start must not keep the secure-storage file that a new key
// sealed and lose the key: the key's bytes, its name and the folders made for it are all on the
// disk before protect() returns.
TEST_F(DataProtection, ANewKeyIsFlushedWithinASecondWithItsLinkAndTheFoldersMadeForIt) {
    // alice is made beforehand, so the expected flushes stop at alice and never reach root_. Each
    // folder that gains a new entry is flushed, from the key's folder outward.
    fs::create_directories(root_ / "alice");
    std::vector<std::string> steps;
    os::testing::setKeyStepObserver([&](os::testing::KeyStep step, const fs::path& path) {
        // The new key's temporary file name varies, so it is recorded as "<new key>". Other paths
        // are recorded relative to root_.
        const std::string name = path.filename().string().starts_with(".data-protection.")
                                     ? "<new key>"
                                     : fs::relative(path, root_).string();
        steps.push_back((step == os::testing::KeyStep::FlushFile ? "flush "
                         : step == os::testing::KeyStep::Link    ? "link "
                                                                 : "flush folder ") +
                        name);
    });
    // Clears the observer on every exit, a failed ASSERT included, so later tests never call a
    // lambda that refers to this test's steps.
    struct Reset {
        ~Reset() { os::testing::setKeyStepObserver({}); }
    } reset;

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> steps;
    };
    const std::string key = "alice/com.lumiprep/quizharbor/data-protection.key";
    // The rows run in order and build on each other. The second reuses the folders the first made,
    // and the third finds the key the second wrote, so no steps are recorded.
    const Case cases[] = {
        {"a first start: the key's folders are made too",
         [] {},
         {"flush <new key>", "link " + key, "flush folder alice/com.lumiprep/quizharbor",
          "flush folder alice/com.lumiprep", "flush folder alice"}},
        {"a key made again in its folder",
         [] { fs::remove(os::dataProtectionKeyPath()); },
         {"flush <new key>", "link " + key, "flush folder alice/com.lumiprep/quizharbor"}},
        {"a key that is there", [] {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        steps.clear();
        ASSERT_TRUE(os::protect("secret"));
        EXPECT_EQ(steps, c.steps);
    }
}

}  // namespace
