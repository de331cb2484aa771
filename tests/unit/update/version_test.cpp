// The version comparison of the update check: three positions, a missing part counts as 0, and
// a part that is compared but is not a decimal integer ends the check.
#include <gtest/gtest.h>

#include <stdexcept>

#include "update_check.h"

namespace {

enum class Outcome { greater, notGreater, malformed };

struct Case {
    const char* remote;
    const char* local;
    Outcome expected;
};

TEST(VersionTest, ComparesThreePositions) {
    const Case cases[] = {
        {"1.0.5", "1.0.4", Outcome::greater},
        {"1.0.4", "1.0.4", Outcome::notGreater},
        {"1.0.3", "1.0.4", Outcome::notGreater},
        // The second part decides; the missing third counts as 0.
        {"1.1", "1.0.4", Outcome::greater},
        {"1.0", "1.0.0", Outcome::notGreater},
        {"1", "0.9.9", Outcome::greater},
        // Parts after the third are never compared, even malformed ones.
        {"1.0.4.9", "1.0.4", Outcome::notGreater},
        {"1.0.4.x", "1.0.4", Outcome::notGreater},
        // The first part decides before the malformed third is read.
        {"2.0.0-beta", "1.0.4", Outcome::greater},
        {"1.0.5-beta", "1.0.4", Outcome::malformed},
        {"1.0.4", "1.0.4-rc", Outcome::malformed},
        // Numbers, not texts: 10 is above 9, leading zeros do not count.
        {"1.0.10", "1.0.9", Outcome::greater},
        {"1.0.007", "1.0.7", Outcome::notGreater},
        {"1.0.18446744073709551617", "1.0.18446744073709551616", Outcome::greater},
        {"", "1.0.4", Outcome::malformed},
        {"1..5", "1.0.4", Outcome::malformed},  // an empty part is no number
        {"v1.0.5", "1.0.4", Outcome::malformed},
        {" 1.0.5", "1.0.4", Outcome::malformed},  // the caller trims, this does not
        {"+1.0.5", "1.0.4", Outcome::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remote) + " vs " + c.local);
        Outcome seen;
        try {
            seen =
                lumi::isVersionGreaterThan(QString::fromUtf8(c.remote), QString::fromUtf8(c.local))
                    ? Outcome::greater
                    : Outcome::notGreater;
        } catch (const std::invalid_argument&) {
            seen = Outcome::malformed;
        }
        EXPECT_EQ(seen, c.expected);
    }
}

}  // namespace
