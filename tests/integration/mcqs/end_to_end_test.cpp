// A candidate's whole way through one test against the real local server and a temporary home:
// the bulk download of the bank, a test opened and answered, the submission, the results, every
// explanation, and the attempt on the server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "box_setup.h"
#include "build_settings.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/store.h"
#include "mcqs/explanation_screen.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs/test_results_screen.h"
#include "mcqs/test_sidebar.h"
#include "mcqs_test_support.h"
#include "settings_store.h"
#include "my_app.h"
#include "test_server.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"
#include "theme_provider.h"

namespace {

using namespace lumi;
using mcqs_test::run;

// The stubbed current user returns this uid. The same value is then looked for in the attempt the
// server keeps.
constexpr const char* kUid = "e2e-candidate-uid-0001";

// The steps run in order. Environment, server settings and user are prepared before the boxes
// open, and the boxes open before the download, the player and the submission.
TEST(EndToEnd, DownloadPlaySubmitReadAndSync) {
    lumi_test::application("mcqs_end_to_end_test");
    engine::Binding::ensureInitialized().setAssetDirectory(
        QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The XDG data and config locations are pointed into the temporary directory, so this run's
    // store and keys stay inside it.
    qputenv("XDG_DATA_HOME", temp.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", temp.filePath("config").toUtf8());
    test::TestServer server;
    ASSERT_TRUE(server.ok());
    build_settings::overrideForTesting(server.settings());
    // Every call reports the fixed candidate as signed in. The hook is cleared again at the end of
    // the test.
    rootAuth().currentUser = [] {
        auth::User user;
        user.uid = kUid;
        return std::optional<auth::User>(user);
    };

    // The boxes as start-up opens them, then the scoring service.
    store::Store& store = store::Store::instance();
    // The store is a process-wide instance, so the adapter is registered only if its type id is
    // not already taken.
    if (!store.isTaken(ProcessedTestResult::kTypeId)) {
        store.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
    }
    const QString home = QString::fromStdString(store::applicationSupportDirectory().string());
    run(openAllBoxes(store, SecureStorage::inApplicationSupport(), home));
    run(ProcessedTestResultService::init());

    // The opener widget is pushed first because the download is given a widget to work from.
    engine::Navigator navigator;
    auto* opener = new QWidget;
    navigator.push(opener);
    navigator.resize(1280, 720);
    navigator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));

    // The bank arrives in the encrypted tests store.
    TestsRepository repository;
    // The bulk download is given up to 60 seconds. Anything other than Saved ends the test.
    const DownloadOutcome outcome = run(repository.downloadAllTests(opener, lightTheme()), 60000);
    ASSERT_EQ(outcome, DownloadOutcome::Saved);
    store::Box& tests = store.box(box_name::tests);
    ASSERT_GT(tests.length(), 100);
    // The first test of the bank is used. Its name and type are all the player is given.
    const auto first = tests.values()[0].toRecordAs<lumi::Test>();
    const QString name = first->testName;
    const QString type = first->type;

    // The test is fetched again by the player and played in the server's order.
    auto* screen = new McqTestScreen(name, type);
    QPointer<McqTestScreen> player(screen);
    navigator.push(screen);
    _McqTestScreenState* state = screen->state();
    // Loading must finish within 15 seconds, and the test must then be in the running phase.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return !state->loading(); }, 15000));
    ASSERT_EQ(state->phase(), _McqTestScreenState::Phase::running);
    const QuestionMaps questions = state->questions();
    ASSERT_GE(questions.size(), 3);
    // Exactly one /Test.php request shows the player fetched the test again rather than reading
    // the stored bank.
    EXPECT_EQ(server.received("/Test.php").size(), 1);

    // Right on the first, wrong on the second, the rest left.
    const auto wrongOf = [](const QuestionMap& q) {
        for (const QString& option : q.options) {
            if (option != q.answer) {
                return option;
            }
        }
        return QString();
    };
    // The first question is answered right, then Next moves on, and the second is answered wrong.
    // Submitting from the sidebar then leaves the rest unanswered.
    state->_selectAnswer(questions[0].answer);
    QTest::mouseClick(state->nextButton(), Qt::LeftButton);
    state->_selectAnswer(wrongOf(questions[1]));
    QTest::mouseClick(state->paletteToggle(), Qt::LeftButton);
    ASSERT_TRUE(state->sidebar()->isVisible());
    QTest::mouseClick(state->sidebar()->submitButton(), Qt::LeftButton);

    TestResultsScreen* results = nullptr;
    ASSERT_TRUE(mcqs_test::waitUntil(
        [&] { return (results = qobject_cast<TestResultsScreen*>(navigator.top())) != nullptr; },
        15000));
    EXPECT_EQ(results->_getAttemptedQuestionsCount(), 2);
    EXPECT_EQ(results->_getCorrectAnswersCount(), 1);
    EXPECT_EQ(results->_getWrongAnswersCount(), 1);
    // One right answer and one wrong one must give 2 − 2/3, about 1.333. A tolerance absorbs
    // floating-point rounding.
    EXPECT_NEAR(results->_calculateScore(), 2 - 2.0 / 3, 1e-9);

    // Every explanation, walked with "Next".
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return results->view()->content() != nullptr; }));
    QTest::mouseClick(results->findChild<QWidget*>("button:Check Explanations"), Qt::LeftButton);
    ExplanationScreen* viewer = nullptr;
    ASSERT_TRUE(mcqs_test::waitUntil(
        [&] { return (viewer = qobject_cast<ExplanationScreen*>(navigator.top())) != nullptr &&
                     viewer->header() != nullptr; }));
    // Each explanation's status follows the answers given: Right, then Wrong, then Skipped for all
    // the rest.
    for (int i = 0; i < questions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(viewer->currentIndex(), i);
        const char* expected = i == 0 ? "Right" : i == 1 ? "Wrong" : "Skipped";
        EXPECT_EQ(viewer->header()->statusText().toStdString(), expected);
        // Only the first 20 characters of the explanation are compared, escaped as HTML as the
        // label's text holds them.
        EXPECT_TRUE(viewer->explanationCard()->label()->text().contains(
            questions[i].explanation.left(20).toHtmlEscaped()));
        if (i + 1 < questions.size()) {
            QTest::mouseClick(viewer->nextButton(), Qt::LeftButton);
        }
    }
    // On the last explanation there is nothing further, so Next is disabled.
    EXPECT_FALSE(viewer->nextButton()->isEnabled());

    // Stored, scored and synced; the server holds the attempt under the candidate's uid.
    store::Box& attempts = store.box(kTestResultsBoxName);
    ASSERT_EQ(attempts.length(), 1);
    const auto attempt = attempts.values()[0].toRecordAs<TestResult>();
    // The stored attempt must read "synced", which shows the upload to the server completed.
    EXPECT_EQ(attempt->status, "synced");
    EXPECT_EQ(attempt->testName, name);
    EXPECT_EQ(static_cast<qsizetype>(attempt->options.size()), questions.size());
    const auto scored = store.box(kProcessedTestResultsBoxName)
                            .get(attempt->id)
                            .toRecordAs<ProcessedTestResult>();
    ASSERT_TRUE(scored);
    EXPECT_EQ(scored->correct, 1);
    EXPECT_EQ(scored->wrong, 1);
    // Unattempted is every question except the two answered.
    EXPECT_EQ(scored->unattempted, questions.size() - 2);
    EXPECT_EQ(scored->subject, questions[0].subject);

    // The server writes the attempts it accepts to attempts.json in its data directory.
    QFile held(QDir(server.dataDir()).filePath("attempts.json"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    const QJsonArray onServer = QJsonDocument::fromJson(held.readAll()).array();
    ASSERT_EQ(onServer.size(), 1);
    const QJsonObject kept = onServer[0].toObject();
    EXPECT_EQ(kept.value("uid").toString(), kUid);
    EXPECT_EQ(kept.value("testId").toString(), attempt->id);
    EXPECT_EQ(kept.value("testName").toString(), name);
    const QJsonObject options =
        QJsonDocument::fromJson(kept.value("options").toString().toUtf8()).object();
    const auto& firstOptions = questions[0].options;
    const auto right = std::find(firstOptions.begin(), firstOptions.end(), questions[0].answer);
    // Options are stored as 1-based positions in string form. For example, a right answer in the
    // third option is stored as "3".
    EXPECT_EQ(options.value(questions[0].questionNumber).toString(),
              QString::number(right - firstOptions.begin() + 1));
    EXPECT_EQ(options.size(), questions.size());

    navigator.hide();
    // Clearing the hook keeps the stubbed user from outliving this test.
    rootAuth().currentUser = {};
}

}  // namespace
