/*
 * Tests how the application support directory is worked out. Names are sanitised for use as path
 * segments, a base is joined with company and product names, and a length limit decides whether a
 * path may be created. The full lookup reads XDG_DATA_HOME or HOME together with the build
 * settings. EnvGuard and overrideForTesting put back what the last test changes.
 */
#include "store_test_support.h"

#include <lumi/store/app_support_dir.h>

#include <build_settings.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace store_test {
namespace {

namespace fs = std::filesystem;

TEST(AppSupportDir, SanitisesNames) {
    struct Case {
        QString in;
        std::optional<QString> out;
    };
    // Each of the characters <>:"/\|?* becomes an underscore. Trailing spaces, tabs and dots are
    // trimmed, a result with nothing left gives no name, and 300 characters are cut to 255.
    const Case cases[] = {
        {"com.lumiprep", QString("com.lumiprep")},
        {"a<b>c:d\"e/f\\g|h?i*j", QString("a_b_c_d_e_f_g_h_i_j")},
        {"Lumiprep \t ", QString("Lumiprep")},
        {"Lumiprep...", QString("Lumiprep")},
        // Spaces are trimmed before the dots, so a space before the dots stays.
        {"Lumi. . ", QString("Lumi. ")},
        {"...", std::nullopt},
        {"  ", std::nullopt},
        {"", std::nullopt},
        {QString(300, 'x'), QString(255, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitiseDirectoryName(c.in), c.out) << c.in.toStdString();
    }
    // A surrogate pair straddling the limit is dropped whole.
    const QString emoji = QString(254, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80");
    // 254 x characters and a two-unit surrogate pair make 256 units; a cut at 255 would split the
    // pair, so only the 254 x remain.
    EXPECT_EQ(sanitiseDirectoryName(emoji)->size(), 254);
}

TEST(AppSupportDir, ComposesBaseCompanyAndProduct) {
    const fs::path base = "/data";
    EXPECT_EQ(composeAppSupportDir(base, QString("co"), QString("prod"), "exe"),
              fs::path("/data/co/prod"));
    // A missing company drops its segment, and a missing product falls back to the last argument.
    EXPECT_EQ(composeAppSupportDir(base, std::nullopt, QString("prod"), "exe"),
              fs::path("/data/prod"));
    EXPECT_EQ(composeAppSupportDir(base, QString("co"), std::nullopt, "quizharbor"),
              fs::path("/data/co/quizharbor"));
}

TEST(AppSupportDir, OnlyPathsShorterThan261CharactersAreCreatable) {
    // 260 characters is the longest length accepted.
    EXPECT_TRUE(isCreatablePathLength(fs::path(std::string(260, 'p'))));
    EXPECT_FALSE(isCreatablePathLength(fs::path(std::string(261, 'p'))));
}

// Keeps a variable's value at construction and, at destruction, sets it back, or removes it if it
// was unset, so later tests see the first environment.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) {
            old_ = v;
        }
    }
    ~EnvGuard() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Points at the caller's string, which must outlive the guard; the literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AppSupportDir, UsesTheDataHomeAndTheBuildNames) {
    EnvGuard xdg("XDG_DATA_HOME");
    EnvGuard home("HOME");
    const auto saved = build_settings::current();
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();

    // With XDG_DATA_HOME set, the directory is placed under it and created.
    setenv("XDG_DATA_HOME", (base / "xdg").c_str(), 1);
    EXPECT_EQ(applicationSupportDirectory(), base / "xdg" / saved.companyName / saved.productName);
    EXPECT_TRUE(fs::is_directory(base / "xdg" / saved.companyName / saved.productName));

    unsetenv("XDG_DATA_HOME");
    // Without XDG_DATA_HOME the base becomes HOME/.local/share. The company name sanitises to
    // Lumi_ Prep and the empty product name is replaced by store_unit_test.
    setenv("HOME", (base / "home").c_str(), 1);
    auto settings = saved;
    settings.companyName = "Lumi: Prep.";
    settings.productName = "";
    build_settings::overrideForTesting(settings);
    const fs::path expected = base / "home" / ".local" / "share" / "Lumi_ Prep" / "store_unit_test";
    EXPECT_EQ(applicationSupportDirectory(), expected);
    EXPECT_TRUE(fs::is_directory(expected));

    // Too long to create: the path is given back but nothing is made.
    settings.companyName = std::string(200, 'c');
    // Together with the base, 200 plus 200 characters go over the 260 limit.
    settings.productName = std::string(200, 'p');
    build_settings::overrideForTesting(settings);
    const fs::path tooLong = applicationSupportDirectory();
    EXPECT_FALSE(fs::exists(tooLong));
    // Puts back the real build names for later tests.
    build_settings::overrideForTesting(saved);
}

}  // namespace
}  // namespace store_test
