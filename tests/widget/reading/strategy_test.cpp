// The strategy blog list: twenty sample entries in the title form and rank order of the real list,
// and a tap hands the address to the system every time without changing the screen.
#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

#include "engine/plugin_registrar.h"
#include "reading_fixture.h"
#include "strategy.h"
#include "url_launcher_plugin.h"
#include "widgets/menu_row.h"

namespace {

// Catches what the URL launcher hands to the system.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    // Makes this object the https handler of QDesktopServices, so opened addresses land in open()
    // instead of a browser; the destructor unsets it, so the capture lasts only as long as the
    // test's instance.
    OpenedUrls() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> urls;
  public slots:
    // Keeps each address in call order, so a repeated tap shows up as a second entry.
    void open(const QUrl& url) { urls << url; }
};

class StrategyTest : public reading_test::ReadingTest {};

TEST_F(StrategyTest, EntriesAreSamplesInTheRealListsFormAndOrder) {
    // Captures the name, the rank after "AIR" (no leading zero) and a four-digit year; "Sample X,
    // AIR 12 2019" gives rank 12 and year 2019.
    static const QRegularExpression titleForm(QStringLiteral("^(.+), AIR ([1-9][0-9]*) (\\d{4})$"));
    // Starting at 0 makes the strict increase below also require the first rank to be at least 1.
    int previousRank = 0;
    int rootPages = 0;
    for (const lumi::BlogEntry& entry : lumi::kBlogEntries) {
        SCOPED_TRACE(entry.title);
        const QRegularExpressionMatch match = titleForm.match(QString::fromUtf8(entry.title));
        ASSERT_TRUE(match.hasMatch());
        EXPECT_TRUE(match.captured(1).startsWith("Sample "));
        const int rank = match.captured(2).toInt();
        const int year = match.captured(3).toInt();
        EXPECT_GT(rank, previousRank);
        previousRank = rank;
        EXPECT_GE(year, 2017);
        EXPECT_LE(year, 2021);
        const QUrl url(QString::fromUtf8(entry.url), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_TRUE(url.host() == "example.org" || url.host().endsWith(".example.org"));
        // Counts entries whose path is exactly "/", so a single deeper path among the twenty makes
        // the count 19.
        rootPages += url.path() == "/" ? 1 : 0;
    }
    // After the loop this holds the last entry's rank.
    EXPECT_EQ(previousRank, 637);
    EXPECT_EQ(rootPages, 19);
}

TEST_F(StrategyTest, ShowsTheRowsAndOpensARowsAddressOnEveryTap) {
    auto& messenger = engine::Binding::ensureInitialized().messenger();
    engine::PluginRegistrar registrar(plugins::kUrlLauncherRegistrarKey, &messenger, nullptr);
    plugins::registerUrlLauncherPlugin(&registrar);
    OpenedUrls opened;

    auto* screen = push(new lumi::Strategy);
    const std::vector<lumi::MenuRow*> rows = screen->rows();
    ASSERT_EQ(rows.size(), lumi::kBlogEntries.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->title(), lumi::kBlogEntries[i].title);
        EXPECT_EQ(rows[i]->iconName(), "lightbulb_outline");
    }
    // The same row twice: the second tap must open the address again, not be swallowed.
    click(rows[2]);
    click(rows[2]);
    ASSERT_TRUE(lumi_test::spinUntil([&] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls[0], QUrl(lumi::kBlogEntries[2].url));
    EXPECT_EQ(opened.urls[1], QUrl(lumi::kBlogEntries[2].url));
    // Opening an address must not push or pop a screen.
    EXPECT_EQ(top(), screen);
}

// Nothing can open the address (no launcher answers): the tap has no visible effect.
TEST_F(StrategyTest, AnAddressNothingOpensLeavesTheListAsItIs) {
    // This test registers no launcher plugin and installs no https handler.
    auto* screen = push(new lumi::Strategy);
    click(screen->rows()[0]);
    lumi_test::spinFor(100);
    EXPECT_EQ(top(), screen);
    // Twenty rows, one per entry, still there after the tap.
    EXPECT_EQ(screen->rows().size(), 20u);
}

}  // namespace

#include "strategy_test.moc"
