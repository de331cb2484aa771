// The program's offline paths against the real local server. With the probe hosts of the
// connectivity check set to a name that cannot resolve, each place that needs the internet says
// so, or plays the stored copy, and sends nothing, though the server is up; with the server's own
// settings the same action reaches it, so the probe alone decides.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "box_setup.h"
#include "build_settings.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/store.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs/question_progress_card.h"
#include "mcqs_test_support.h"
#include "my_app.h"
#include "pdfread/download_manager.h"
#include "subject_browser.h"
#include "syllabu/box_manager.h"
#include "syllabu/syllabus_screen.h"
#include "syllabu/syllabus_texts.h"
#include "syllabu/sync_manager.h"
#include "test_server.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"
#include "theme_provider.h"

namespace {

using namespace lumi;
using mcqs_test::run;

// The series name shared by the served questions, the stored questions and the player screens. A
// served question's "Type" uses it too, so both sources describe the same test.
const QString kSeries = QStringLiteral("Test Series");

// The server and the temporary home are static and shared by the whole suite. Each test gets a
// fresh navigator, an empty tests box and offline settings, so every test starts from the same
// state.
class OfflinePaths : public ::testing::Test {
  protected:
    // One home and one server for the suite, the boxes opened as start-up opens them.
    static void SetUpTestSuite() {
        lumi_test::application("offline_paths_test");
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
        temp_ = new QTemporaryDir;
        ASSERT_TRUE(temp_->isValid());
        // Both variables are set before the store's home directory is read below, so the home the
        // store derives from them falls inside the temporary directory.
        qputenv("XDG_DATA_HOME", temp_->filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", temp_->filePath("config").toUtf8());
        // Nothing here depends on the sample bank: each test serves or stores its own.
        server_ = new test::TestServer(test::TestServer::Options{.sampleData = false});
        ASSERT_TRUE(server_->ok());
        // online_ keeps the server's own settings so that offline(false) and TearDown can put them
        // back after a test has switched to the unreachable probe.
        online_ = server_->settings();
        build_settings::overrideForTesting(online_);

        store::Store& store = store::Store::instance();
        // The adapter is registered only while its type id is free, so the suite never registers a
        // second adapter for the same type.
        if (!store.isTaken(ProcessedTestResult::kTypeId)) {
            store.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
        }
        const QString home = QString::fromStdString(store::applicationSupportDirectory().string());
        // run waits for each task to finish, so the boxes are open before the syllabus box and the
        // result service are set up on top of them.
        run(openAllBoxes(store, SecureStorage::inApplicationSupport(), home));
        run(syllabus::BoxManager::initBox(store));
        run(ProcessedTestResultService::init());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // Resetting the server clears the recorded requests and any fault, so received() and the
        // request counts see only this test's calls.
        ASSERT_TRUE(server_->reset());
        // A stored copy left by an earlier test would let the player skip the server, so the tests
        // box is emptied first.
        run(store::Store::instance().box(box_name::tests).clear());
        // Every test begins offline and switches online later, to show the same action reaches the
        // server once the probe passes.
        offline(true);
        // A fixed signed-in user, so paths that look up the current user find one. TearDown clears
        // it again.
        rootAuth().currentUser = [] {
            auth::User user;
            user.uid = "uid-of-the-offline-candidate";
            return std::optional<auth::User>(user);
        };
        navigator_ = std::make_unique<engine::Navigator>();
        opener_ = new QWidget;
        // opener_ is the bottom page, so a test can check that nothing was pushed by comparing the
        // top page with it.
        navigator_->push(opener_);
        navigator_->resize(1000, 720);
        navigator_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
    }

    void TearDown() override {
        navigator_.reset();
        // Destroying the navigator comes first, then a short spin lets queued events run before
        // the user and settings are reset.
        lumi_test::spinFor(50);
        rootAuth().currentUser = {};
        build_settings::overrideForTesting(online_);
    }

    static void offline(bool unreachable) {
        // true selects the server's offline settings, whose probe hosts cannot resolve. false
        // returns to the saved online settings.
        build_settings::overrideForTesting(unreachable ? server_->offlineSettings() : online_);
    }

    QString snackBarText() const {
        engine::SnackBar* bar = engine::SnackBar::current(navigator_.get());
        // A missing or hidden bar counts as empty text, so waitForSnackBar matches only a message
        // the user could see.
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }
    bool waitForSnackBar(const QString& text) {
        // Polls for up to 10000 ms until the visible snack bar shows exactly this text.
        return mcqs_test::waitUntil([&] { return snackBarText() == text; }, 10000);
    }

    void serveTest(const QJsonArray& questions) {
        const QByteArray body = QJsonDocument(questions).toJson(QJsonDocument::Compact);
        // The fault makes /Test.php answer with this body. It is the compact JSON array,
        // base64-encoded, so the test decides which questions the server returns.
        ASSERT_TRUE(
            server_->setFault("/Test.php", {{"bodyBase64", QString::fromLatin1(body.toBase64())}}));
    }
    static QJsonObject serverQuestion(const QString& qno, const QString& test) {
        // The question text "Server " plus its number shows which questions came from the server
        // rather than from the store.
        return QJsonObject{{"Qno", qno},        {"Year", "2024"}, {"Sub", "Indian Polity"},
                           {"Topic", "Basics"}, {"Test", test},   {"Q", "Server " + qno},
                           {"O1", "a"},         {"O2", "b"},      {"O3", "c"},
                           {"O4", "d"},         {"CO", "a"},      {"Type", kSeries}};
    }

    // A document of the test's own in the server's data folder.
    static QByteArray putDocument(const QString& name) {
        // The bytes start like a PDF and include the name, so each document differs. They are
        // returned so the downloaded file can be compared with them.
        const QByteArray bytes = "%PDF-1.4 offline path test " + name.toUtf8();
        QDir(server_->dataDir()).mkpath(QStringLiteral("documents"));
        QFile file(server_->dataDir() + "/documents/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return bytes;
    }
    static int documentRequests(const QString& name) {
        const test::TestServer::Response stats = server_->request("GET", "/__control/documents");
        // toInt gives 0 when the name is absent from the requests object, so a document never
        // asked for counts as 0 requests.
        return QJsonDocument::fromJson(stats.body)
            .object()
            .value(QStringLiteral("requests"))
            .toObject()
            .value(name)
            .toInt();
    }

    _McqTestScreenState* playerOnTop() {
        _McqTestScreenState* state = nullptr;
        // Waits until the top page is a player whose state has finished loading. If that never
        // happens, it returns the last state seen, which is null when no player reached the top.
        mcqs_test::waitUntil([&] {
            auto* player = qobject_cast<McqTestScreen*>(navigator_->top());
            state = player != nullptr ? player->state() : nullptr;
            return state != nullptr && !state->loading();
        });
        return state;
    }

    static inline QTemporaryDir* temp_ = nullptr;
    static inline test::TestServer* server_ = nullptr;
    static inline build_settings::Settings online_;
    std::unique_ptr<engine::Navigator> navigator_;
    QWidget* opener_ = nullptr;
};

// Offline, opening an unstored test shows the message, keeps opener_ on top and sends nothing.
// Online, the same call opens a running player after one request.
TEST_F(OfflinePaths, ABrowserAsksForTheInternetBeforeOpeningATestThatIsNotStored) {
    const QString name = QStringLiteral("Offline Polity 1");
    serveTest({serverQuestion("801", name)});
    run(browser::openTest(opener_, name, kSeries, true));
    EXPECT_TRUE(waitForSnackBar(QStringLiteral("Please connect to the internet!!")));
    EXPECT_EQ(navigator_->top(), opener_);
    EXPECT_TRUE(server_->received("/Test.php").isEmpty());

    offline(false);
    run(browser::openTest(opener_, name, kSeries, true));
    _McqTestScreenState* player = playerOnTop();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->phase(), _McqTestScreenState::Phase::running);
    EXPECT_EQ(server_->received("/Test.php").size(), 1);
}

TEST_F(OfflinePaths, ThePlayerPlaysTheStoredCopyNewestYearFirstWithoutAskingTheServer) {
    const QString name = QStringLiteral("Offline Polity 2");
    std::vector<store::Value> stored;
    // Stored years are 2019, 2023 and empty. The expected order 2, 1, 3 puts 2023 before 2019 and
    // the question with no year last.
    for (const auto& [qno, year] : {std::pair{"1", "2019"}, {"2", "2023"}, {"3", ""}}) {
        stored.emplace_back(std::make_shared<lumi::Test>(
            mcqs_test::question(qno, name, kSeries, "Indian Polity", 2, year)));
    }
    run(store::Store::instance().box(box_name::tests).addAll(std::move(stored)));
    // The server holds different questions, 901 and 902, so playing 1 to 3 proves the stored copy
    // was used.
    serveTest({serverQuestion("901", name), serverQuestion("902", name)});

    navigator_->push(new McqTestScreen(name, kSeries));
    _McqTestScreenState* fromStore = playerOnTop();
    ASSERT_NE(fromStore, nullptr);
    ASSERT_EQ(fromStore->phase(), _McqTestScreenState::Phase::running);
    QStringList numbers;
    for (const QuestionMap& question : fromStore->questions()) {
        numbers << question.questionNumber;
    }
    EXPECT_EQ(numbers, QStringList({"2", "1", "3"}));
    // The header counts the three stored questions, not the two the server would send.
    EXPECT_EQ(fromStore->header()->positionText(), "Q. 1 / 3");
    EXPECT_TRUE(server_->received("/Test.php").isEmpty());
    navigator_->pop();
    // Popping and spinning lets the first player go before the second is pushed, so playerOnTop
    // cannot return the old one.
    lumi_test::spinFor(20);

    offline(false);
    navigator_->push(new McqTestScreen(name, kSeries));
    _McqTestScreenState* fromServer = playerOnTop();
    ASSERT_NE(fromServer, nullptr);
    // Online, the server's copy is played even though a stored copy exists: two questions, 901
    // first, after one request.
    ASSERT_EQ(fromServer->questions().size(), 2);
    EXPECT_EQ(fromServer->questions()[0].questionNumber, "901");
    EXPECT_EQ(server_->received("/Test.php").size(), 1);
}

TEST_F(OfflinePaths, APdfDownloadAsksForTheInternetAndFetchesNothing) {
    const QString name = QStringLiteral("offline-path-notes.pdf");
    const QByteArray bytes = putDocument(name);
    const QString local = DownloadManager::filePath(name);
    // Removing any local copy first means an existing file afterwards could only come from this
    // test's download.
    QFile::remove(local);
    // Each attempt waits up to 20000 ms. The path callback ignores its argument.
    const auto download = [&] {
        return run(DownloadManager::downloadFile(opener_, DownloadManager::downloadAddress(name),
                                                 name, QStringLiteral("Offline Notes"),
                                                 lightTheme(), [](const QString&) {}),
                   20000);
    };
    EXPECT_FALSE(download());
    EXPECT_TRUE(
        waitForSnackBar(QStringLiteral("Please connect to the internet to download the file.")));
    // The server saw no request for the document, and no file was written.
    EXPECT_EQ(documentRequests(name), 0);
    EXPECT_FALSE(QFile::exists(local));

    offline(false);
    EXPECT_TRUE(download());
    EXPECT_EQ(documentRequests(name), 1);
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(OfflinePaths, TheSyllabusSyncSaysTheInternetIsNotAvailableAndSendsNothing) {
    // Resets the sync state, so the click below begins from a fresh state.
    syllabus::SyncManager::resetSyncState();
    auto* screen = new syllabus::SyllabusScreen;
    navigator_->push(screen);
    syllabus::_SyllabusScreenState* state = screen->state();
    // Waiting for the subject counts makes sure the screen has loaded before its sync action is
    // clicked.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return !state->subjectCounts().empty(); }));
    ASSERT_NE(state->syncAction(), nullptr);
    QTest::mouseClick(state->syncAction(), Qt::LeftButton);
    EXPECT_TRUE(waitForSnackBar(QString::fromUtf8(syllabus::text::kNoInternet)));
    // Spinning 200 ms after the message gives a late request time to arrive before checking that
    // none did.
    lumi_test::spinFor(200);
    EXPECT_TRUE(server_->received("/SyllabusDOWN.php").isEmpty());
    EXPECT_TRUE(server_->received("/SyllabusUP.php").isEmpty());

    offline(false);
    QTest::mouseClick(state->syncAction(), Qt::LeftButton);
    // Online, the same click reaches the download endpoint within 10 seconds.
    EXPECT_TRUE(mcqs_test::waitUntil(
        [&] { return !server_->received("/SyllabusDOWN.php").isEmpty(); }, 10000));
}

}  // namespace
