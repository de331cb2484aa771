/*
 * Checks which addresses the URL launcher plugin accepts on its two channels: one asks whether an
 * address can be launched, the other launches it. Instead of real programs, QDesktopServices
 * routes every scheme in kRecordedSchemes to UrlRecorder, which records each URL it is asked to
 * open. Each test then compares the channel's answer with what was recorded. Build settings are
 * reset before and after each test, so a store link replaced in one test cannot reach the next.
 */
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "channel_fixture.h"
#include "url_launcher_plugin.h"

namespace plugins_test {
namespace {

// Takes the place of the browser, store and mail programs.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    // Every URL passed to open, in arrival order; tests clear it between cases.
    std::vector<QUrl> opened;
  public slots:
    // setUrlHandler names this slot by string, so the two names must stay equal.
    void open(const QUrl& url) { opened.push_back(url); }
};

struct SchemeCase {
    const char* address;
    bool allowed;
};

// Allowed cases include upper-case schemes; refused ones include a drive path, text without a
// scheme and the empty string. Both channels must answer alike, and only allowed addresses may be
// opened.
const SchemeCase kSchemeCases[] = {
    {"https://lumiprep.example/", true},
    {"http://127.0.0.1:8765/Winupdate.txt", true},
    {"HTTPS://LUMIPREP.EXAMPLE/privacy", true},
    {"mailto:support@lumiprep.example?subject=App Feedback&body=App%20Name%3A%20quizharbor", true},
    {"ms-windows-store://pdp/?productid=LUMIPREP", true},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"ftp://lumiprep.example/file", false},
    {"tel:+911234567890", false},
    {"C:\\Windows\\System32\\cmd.exe", false},
    {"no scheme at all", false},
    {"", false},
};

// Covers every scheme in the cases plus the store test scheme, so a wrongly opened address lands
// in the recorder rather than a real program. The drive path parses with scheme c.
const char* kRecordedSchemes[] = {"http", "https",      "mailto", "ms-windows-store",
                                  "file", "javascript", "ftp",    "tel",
                                  "c",    "store-test"};

class UrlLauncherPluginTest : public ChannelFixture {
  protected:
    void SetUp() override {
#if defined(_WIN32)
        // There the plugin hands addresses to the shell, which would open real programs.
        GTEST_SKIP() << "URL handlers of the toolkit are not used on this platform";
#endif
        // Default settings are in force before the plugin is registered.
        build_settings::overrideForTesting(build_settings::Settings{});
        registerPlugin(plugins::kUrlLauncherRegistrarKey, plugins::registerUrlLauncherPlugin);
        for (const char* scheme : kRecordedSchemes) {
            // Routes the scheme to recorder_.open through Qt's meta-object lookup by name.
            QDesktopServices::setUrlHandler(scheme, &recorder_, "open");
        }
    }
    void TearDown() override {
        for (const char* scheme : kRecordedSchemes) {
            // Handlers are global to the application and recorder_ dies with the fixture, so they
            // must be removed here.
            QDesktopServices::unsetUrlHandler(scheme);
        }
        build_settings::overrideForTesting(build_settings::Settings{});
    }

    // The answer of a well-formed request: true or false, nullopt for any other reply.
    std::optional<bool> answer(const char* channel, const std::string& address) {
        // The address travels as the only element of a list, the request shape the channels take.
        const engine::CallResult result = call(channel, {engine::EncodableValue(address)});
        // An error reply and a non-bool value both become nullopt, so comparing with true or false
        // fails for either.
        const bool* value = result.ok() ? result.value.getIf<bool>() : nullptr;
        return value ? std::optional<bool>(*value) : std::nullopt;
    }
    std::optional<bool> canLaunch(const std::string& address) {
        return answer(plugins::kUrlLauncherCanLaunchChannel, address);
    }
    std::optional<bool> launch(const std::string& address) {
        return answer(plugins::kUrlLauncherLaunchChannel, address);
    }

    UrlRecorder recorder_;
};

TEST_F(UrlLauncherPluginTest, AnswersBySchemeAndOpensOnlyAllowedOnes) {
    for (const SchemeCase& c : kSchemeCases) {
        SCOPED_TRACE(c.address);
        // Cleared for each case, so an opening is charged to the address that caused it.
        recorder_.opened.clear();

        EXPECT_EQ(canLaunch(c.address), c.allowed);
        EXPECT_EQ(launch(c.address), c.allowed);
        if (c.allowed) {
            ASSERT_EQ(recorder_.opened.size(), 1u);
            // The recorded URL must equal the address as QUrl parses it.
            EXPECT_EQ(recorder_.opened.front(), QUrl(c.address));
        } else {
            EXPECT_TRUE(recorder_.opened.empty());
        }
    }
}

TEST_F(UrlLauncherPluginTest, StoreSchemeFollowsTheBuildSetting) {
    build_settings::Settings settings;
    settings.msStoreLink = "store-test://product/LUMIPREP";
    // A configured store link makes its own scheme the accepted store scheme.
    build_settings::overrideForTesting(settings);

    EXPECT_EQ(canLaunch("store-test://product/other"), true);
    EXPECT_EQ(launch("store-test://product/other"), true);
    // With the link set, the default store scheme is refused.
    EXPECT_EQ(canLaunch("ms-windows-store://pdp/?productid=LUMIPREP"), false);
    // Only the one launch opened anything; canLaunch opens nothing.
    EXPECT_EQ(recorder_.opened.size(), 1u);
}

TEST_F(UrlLauncherPluginTest, MalformedRequestsAnswerInTheErrorForm) {
    // An empty list, a non-text element and an extra element must each fail on both channels with
    // the argument error, and none may open anything.
    const engine::EncodableList badRequests[] = {
        {},
        {engine::EncodableValue(int32_t{42})},
        {engine::EncodableValue("https://a.example"), engine::EncodableValue("extra")},
    };
    for (const char* channel :
         {plugins::kUrlLauncherCanLaunchChannel, plugins::kUrlLauncherLaunchChannel}) {
        for (const engine::EncodableList& request : badRequests) {
            SCOPED_TRACE(channel);
            const engine::CallResult result = call(channel, request);
            EXPECT_EQ(errorCode(result), plugins::kUrlLauncherArgumentError);
        }
    }
    EXPECT_TRUE(recorder_.opened.empty());
}

}  // namespace
}  // namespace plugins_test

#include "url_launcher_plugin_test.moc"
