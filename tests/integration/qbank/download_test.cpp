// The bulk download against the local content server: what is stored, what the candidate sees,
// and what a failing, hanging or vanished peer leaves behind.
#include "qbank_test_support.h"

#include <sys/resource.h>

#include <csignal>

#include "net/content_request.h"
#include "tests_repository_dialog.h"

namespace qbank_test {
namespace {

using lumi::DownloadOutcome;
using lumi::DownloadProgressDialog;
using lumi::GuardedScreenDialog;
using Question = lumi::Test;  // "Test" is GoogleTest's own inside a test

// Object name by which shown finds the progress dialog.
const QString kProgressDialog = QStringLiteral("downloadProgressDialog");
// Snack bar text after a download that fails before saving; several tests compare against it.
const QString kDownloadFailed = QStringLiteral("Could not download the tests. Please try again.");

class DownloadTest : public QbankTest {
  protected:
    // Starts the download; the caller spins the loop.
    QCoro::Task<DownloadOutcome> start(std::function<void()> onComplete = {}) {
        // onComplete is forwarded as given; the tests show it runs only after the progress dialog
        // has shown its finished text.
        return repository().downloadAllTests(screen_, lumi::lightTheme(), std::move(onComplete));
    }

    // Copies each stored question into a plain value, so the later comparisons do not read from
    // the box.
    std::vector<Question> fieldsOf(const lumi::TestList& list) {
        std::vector<Question> out;
        for (const auto& test : list) {
            out.push_back(*test);
        }
        return out;
    }

    // Sizes must match first, and that ASSERT ends only this helper. The fields are then compared
    // pair by pair, with the index in any failure message.
    static void expectSameQuestions(const std::vector<Question>& actual,
                                    const std::vector<Question>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            EXPECT_TRUE(actual[i].sameFields(expected[i])) << "question " << i;
        }
    }
};

TEST_F(DownloadTest, StoresTheBankAsServedAndTheIndex) {
    bool completed = false;
    std::optional<DownloadOutcome> outcome = finish(start([&] { completed = true; }));
    // The outcome is optional; it must hold Saved.
    ASSERT_EQ(outcome, DownloadOutcome::Saved);

    // Saved, and the dialog shows its finished text until the 1.5 s are over.
    auto* dialog = shown<DownloadProgressDialog>(kProgressDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "progressSubject"), "All subjects downloaded");
    EXPECT_EQ(labelText(dialog, "progressCount"), "Progress: 11/11");
    EXPECT_EQ(labelText(dialog, "progressMessage"),
              "Congratulations! You're now ready to tackle any question.");
    EXPECT_EQ(labelText(dialog, "progressEncouragement"), "");
    // While the dialog shows its finished text, onComplete has not run yet.
    EXPECT_FALSE(completed);
    ASSERT_TRUE(waitUntil([&] { return completed; }, std::chrono::milliseconds(5000)));
    // The dialog then closes by itself within a second.
    EXPECT_TRUE(waitUntil([&] { return shown<DownloadProgressDialog>(kProgressDialog) == nullptr; },
                          std::chrono::milliseconds(1000)));
    // The success message comes once the download is over.
    EXPECT_EQ(snackBarText(), "Tests downloaded successfully");

    // Stored questions must equal the fixtures in the served order, field by field.
    const std::vector<Question> expected = servedInDownloadOrder(fixtureQuestions());
    const lumi::TestList list = stored();
    expectSameQuestions(fieldsOf(list), expected);
    // Every stored question has a key, and the keys run 0, 1, 2 and so on in save order.
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_TRUE(list[i]->key().has_value());
        EXPECT_EQ(list[i]->key()->asInt(), i);
    }

    // The index: one list of store keys per test, in save order, and the numbers within it.
    const lumi::store::Value index = indexBox().get("index");
    // The index holds exactly two maps, by name and type and by question number.
    const auto* byNameAndType = lumi::store::findInMap(index.toMap(), "byNameAndType");
    const auto* byQno = lumi::store::findInMap(index.toMap(), "byQno");
    ASSERT_TRUE(byNameAndType && byQno);
    EXPECT_EQ(index.toMap().size(), 2u);
    // Keys are the name and the type joined by an underscore: "Harappan Sites Test 1" of type
    // "Test Series" holds store keys 0 and 1.
    EXPECT_EQ(lumi::store::findInMap(byNameAndType->toMap(), "Harappan Sites Test 1_Test Series")
                  ->toIntList(),
              (lumi::store::IntList{0, 1}));
    EXPECT_EQ(byNameAndType->toMap().size(), 12u);  // "Fundamental Rights PYQ" twice, by type
    // byQno maps each name and type key to a map from question number to store key: question
    // "90007" of that test sits at key 5.
    const auto& polity =
        lumi::store::findInMap(byQno->toMap(), "Fundamental Rights PYQ_Modified PYQ")->toMap();
    ASSERT_EQ(polity.size(), 1u);
    EXPECT_EQ(lumi::store::findInMap(polity, "90007")->toInt(), 5);

    // Eleven requests, one after another in the subject order, with the token, spaces as %20.
    const QJsonArray received = server_.received("/GetAllTest.php");
    ASSERT_EQ(received.size(), 11);
    // Request i carries subject i of the download order, with spaces written as %20; "Modern
    // India" becomes "sub=Modern%20India".
    for (int i = 0; i < 11; ++i) {
        const QJsonObject request = received[i].toObject();
        EXPECT_EQ(
            request["query"].toString(),
            "sub=" +
                QString::fromUtf8(lumi::kDownloadSubjects[std::size_t(i)]).replace(' ', "%20"));
        // The header name is compared without regard to case, the value exactly against the
        // configured app token.
        bool hasToken = false;
        for (const QJsonValue& header : request["headers"].toArray()) {
            hasToken |=
                header[0].toString().compare("x-app-token", Qt::CaseInsensitive) == 0 &&
                header[1].toString() == QString::fromStdString(build_settings::current().appToken);
        }
        EXPECT_TRUE(hasToken) << i;
    }
}

TEST_F(DownloadTest, ProgressDialogFollowsTheSubjectsAndIgnoresBackAndTaps) {
    // Hold the third subject so the dialog can be looked at mid-way.
    ASSERT_TRUE(setSubjectFault("Modern India", {{"delayMs", 1500}}));
    auto downloading = start();
    // Three requests received means two subjects are done and the delayed third is in flight.
    ASSERT_TRUE(waitUntil([&] { return server_.received("/GetAllTest.php").size() == 3; },
                          std::chrono::milliseconds(5000)));
    auto* dialog = shown<DownloadProgressDialog>(kProgressDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "progressHeading"), QString::fromUtf8("📚 Downloading tests..."));
    EXPECT_EQ(labelText(dialog, "progressSubject"), "Current subject: Modern India");
    // The count and the ring both show the finished subjects, 2 of 11, not the one in progress.
    EXPECT_EQ(labelText(dialog, "progressCount"), "Progress: 2/11");
    EXPECT_EQ(labelText(dialog, "progressMessage"),
              "Please wait, we're working on making you a bit smarter.");
    EXPECT_EQ(labelText(dialog, "progressEncouragement"), "Almost there, keep going.");
    EXPECT_DOUBLE_EQ(dialog->findChild<lumi::ProgressRing*>()->value(), 2.0 / 11.0);

    // Esc, Alt+Left and a tap outside are all tried; none may close the dialog or reach the
    // navigator.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Left, Qt::AltModifier);
    tapOutside(dialog);
    lumi_test::spinFor(50);
    EXPECT_EQ(shown<DownloadProgressDialog>(kProgressDialog), dialog);
    EXPECT_EQ(navigator_->top(), screen_.data()) << "the back keys reached the navigator";

    // The held subject still arrives and the download completes.
    EXPECT_EQ(finish(std::move(downloading)), DownloadOutcome::Saved);
}

TEST_F(DownloadTest, AFailingSubjectStoresNothingAndSaysSo) {
    // An earlier download's questions, which must survive.
    ASSERT_EQ(finish(start()), DownloadOutcome::Saved);
    const std::vector<Question> before = fieldsOf(stored());
    const lumi::store::Value indexBefore = indexBox().get("index");
    ASSERT_FALSE(before.empty());

    struct Case {
        const char* name;
        QJsonObject fault;
    };
    const Case cases[] = {
        {"status 500", {{"status", 500}}},
        {"status 404", {{"status", 404}}},
        {"an object instead of an array", {{"nonArray", true}}},
        {"numbers as question numbers", {{"numericQno", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server_.reset());
        lumi_test::spinFor(1600);  // the earlier dialog's close and message
        // The seventh subject fails, after six have arrived.
        ASSERT_TRUE(setSubjectFault("Ecology and Environment", c.fault));
        // Each fault makes the whole download fail, whatever the kind: a bad status, a non-array
        // body or numeric question numbers.
        EXPECT_EQ(finish(start()), DownloadOutcome::Failed);
        // The download stops at the failing seventh subject and requests no more.
        EXPECT_EQ(server_.received("/GetAllTest.php").size(), 7);
        EXPECT_EQ(shown<DownloadProgressDialog>(kProgressDialog), nullptr);
        EXPECT_EQ(snackBarText(), kDownloadFailed);
        // Both the questions and the index are left exactly as the earlier download saved them.
        expectSameQuestions(fieldsOf(stored()), before);
        EXPECT_EQ(indexBox().get("index"), indexBefore);
    }
}

// The store starts empty, and every subject's answer is replaced by the case's body through the
// control endpoint.
TEST_F(DownloadTest, BodiesThatAreNotQuestionArraysFail) {
    struct Case {
        const char* name;
        QJsonObject fault;
    };
    const Case cases[] = {
        {"not JSON", {{"badJson", true}}},
        {"a number", {{"bodyBase64", QString::fromLatin1(QByteArray("42").toBase64())}}},
        {"an array of texts",
         {{"bodyBase64", QString::fromLatin1(QByteArray(R"(["a"])").toBase64())}}},
        {"not UTF-8 although it says so",
         {{"bodyBase64", QString::fromLatin1(QByteArray("[\"\xC3\x28\"]").toBase64())}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server_.reset());
        QJsonObject fault = c.fault;
        // The fault applies to every request on this path, not to one subject.
        fault.insert("path", "/GetAllTest.php");
        // The control endpoint answers 200 when it takes the fault.
        ASSERT_EQ(server_
                      .request("POST", "/__control/fault",
                               QJsonDocument(fault).toJson(QJsonDocument::Compact))
                      .status,
                  200);
        EXPECT_EQ(finish(start()), DownloadOutcome::Failed);
        EXPECT_EQ(snackBarText(), kDownloadFailed);
        // Nothing is saved from a failed download.
        EXPECT_TRUE(testsBox().isEmpty());
    }
}

TEST_F(DownloadTest, AnswerWithoutCharsetIsStillRead) {
    // Answers come without a charset in their content type.
    ASSERT_TRUE(server_.setFault("/GetAllTest.php", {{"noCharset", true}}));
    ASSERT_EQ(finish(start()), DownloadOutcome::Saved);
    const lumi::TestList list = stored();
    const auto rupee = std::find_if(list.begin(), list.end(),
                                    [](const auto& t) { return t->questionNumber == "90008"; });
    ASSERT_NE(rupee, list.end());
    // The expected text has characters outside ASCII, so it matches only if the body was still
    // read as UTF-8.
    EXPECT_EQ((*rupee)->question,
              QString::fromUtf8("The rupee sign ₹ joins the Devanagari letter “र” with which "
                                "Roman capital letter?"));
}

TEST_F(DownloadTest, ASubjectThatNeverAnswersIsEndedByTheInactivityLimit) {
    // The delay is far longer than any test wait, so only the client's inactivity limit can end
    // the request.
    ASSERT_TRUE(setSubjectFault("Medieval India", {{"delayMs", 600000}}));
    const auto limit = std::chrono::milliseconds(lumi::net::kInactivityLimit);
    // The wait given is the limit plus fifteen seconds of margin.
    EXPECT_EQ(finish(start(), limit + std::chrono::seconds(15)), DownloadOutcome::Failed);
    EXPECT_EQ(shown<DownloadProgressDialog>(kProgressDialog), nullptr);
    EXPECT_EQ(snackBarText(), kDownloadFailed);
    EXPECT_TRUE(testsBox().isEmpty());
}

TEST_F(DownloadTest, SlowServerEndsTheDownloadWithItsMessageAndKeepsTheBank) {
    ASSERT_EQ(finish(start()), DownloadOutcome::Saved);
    const std::vector<Question> before = fieldsOf(stored());
    const lumi::store::Value indexBefore = indexBox().get("index");
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(server_.reset());
    lumi_test::spinFor(1600);  // the earlier dialog's close and message

    // A byte a second: the silence limit never runs out, the low-speed rule does.
    ASSERT_TRUE(server_.setFault("/GetAllTest.php", {{"trickleBytesPerSecond", 1}}));
    const auto deadline =
        std::chrono::milliseconds(lumi::net::kLowSpeedWindow) + std::chrono::seconds(8);
    EXPECT_EQ(finish(start(), deadline), DownloadOutcome::Failed);
    EXPECT_EQ(shown<DownloadProgressDialog>(kProgressDialog), nullptr);
    EXPECT_EQ(snackBarText(), kDownloadFailed);
    // Only the first subject is asked for before the download ends.
    EXPECT_EQ(server_.received("/GetAllTest.php").size(), 1);
    expectSameQuestions(fieldsOf(stored()), before);
    EXPECT_EQ(indexBox().get("index"), indexBefore);
}

TEST_F(DownloadTest, OfflineShowsTheMessageAndOpensNoDialog) {
    build_settings::Settings offline = build_settings::current();
    offline.probeHostPrimary = "bad host";
    build_settings::overrideForTesting(offline);
    // With the probe failing, the result is Offline and no request reaches the server.
    EXPECT_EQ(finish(start()), DownloadOutcome::Offline);
    EXPECT_EQ(snackBarText(), "Please connect to the Internet");
    EXPECT_EQ(screen_->findChild<DownloadProgressDialog*>(), nullptr);
    EXPECT_TRUE(server_.received("/GetAllTest.php").isEmpty());
}

// Files of this process may not grow past `bytes` while it lives, as on a full disk.
class FileSizeLimit {
  public:
    // Keeps the current limits to restore them later.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        // Starts from the saved limits so that only the soft limit changes.
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the limits taken in the constructor.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

TEST_F(DownloadTest, ASaveThatFailsAfterTheClearsIsReported) {
    // A first download leaves data, so emptying the store can be seen.
    ASSERT_EQ(finish(start()), DownloadOutcome::Saved);
    // Waits out the first download's dialog and message.
    lumi_test::spinFor(1600);
    {
        // Room for the index but not for the questions, which need several kilobytes.
        const FileSizeLimit full(4096);
        // The limit ends with this block, before the checks below write anything.
        EXPECT_EQ(finish(start()), DownloadOutcome::Failed);
    }
    // The old bank is gone as well as the new one: the store was cleared before the save failed,
    // and no index remains.
    EXPECT_EQ(shown<DownloadProgressDialog>(kProgressDialog), nullptr);
    EXPECT_EQ(snackBarText(), "Could not save the tests. Please download them again.");
    EXPECT_TRUE(testsBox().isEmpty());
    EXPECT_FALSE(indexBox().contains("index"));
}

TEST_F(DownloadTest, AScreenThatGoesMidwayIsLeftAlone) {
    // The fourth subject is held, so the screen can be popped while its request is in flight.
    ASSERT_TRUE(setSubjectFault("Indian Polity", {{"delayMs", 800}}));
    bool completed = false;
    auto downloading = start([&] { completed = true; });
    ASSERT_TRUE(waitUntil([&] { return server_.received("/GetAllTest.php").size() == 4; },
                          std::chrono::milliseconds(5000)));
    popScreen();
    // Leaving the screen ends the download as Abandoned.
    EXPECT_EQ(finish(std::move(downloading)), DownloadOutcome::Abandoned);
    // Long enough for any delayed close or callback to have run.
    lumi_test::spinFor(1700);
    // onComplete never runs, no snack bar appears on the navigator, and nothing is saved.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(screen_.isNull());
    EXPECT_EQ(engine::SnackBar::current(navigator_.get()), nullptr);
    EXPECT_TRUE(testsBox().isEmpty());
    // No subject after the fourth is asked for.
    EXPECT_EQ(server_.received("/GetAllTest.php").size(), 4);
}

TEST_F(DownloadTest, ASnapshotOutlivesTheBoxItCameFrom) {
    ASSERT_EQ(finish(start()), DownloadOutcome::Saved);
    const lumi::TestList snapshot = stored();
    ASSERT_FALSE(snapshot.empty());
    const Question first = *snapshot.front();
    // Saving an empty list clears the box the snapshot was read from.
    ASSERT_TRUE(finish(repository().saveTests({})));
    EXPECT_TRUE(testsBox().isEmpty());
    // The snapshot keeps its fields and reports that it is no longer in the box.
    EXPECT_TRUE(snapshot.front()->sameFields(first));
    EXPECT_FALSE(snapshot.front()->isInBox());
}

// --- the confirmation dialog

class ConfirmationTest : public DownloadTest {
  protected:
    // Polls until the confirmation dialog is shown. An EXPECT is used, so a timeout is recorded
    // and nullptr is returned for the caller's ASSERT.
    GuardedScreenDialog* confirmation() {
        GuardedScreenDialog* dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            dialog = shown<GuardedScreenDialog>("downloadConfirmationDialog");
            return dialog != nullptr;
        }));
        return dialog;
    }
};

// Every way of declining still resolves the task to true, leaves the navigator on screen_ and
// starts no download.
TEST_F(ConfirmationTest, DefaultTextsAndEveryWayToSayNo) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
    };
    const Case cases[] = {
        {"Close", [](QWidget* d) { tap(d, "Close"); }},
        {"tap outside", [](QWidget* d) { tapOutside(d); }},
        {"Esc", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"Alt+Left", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Left, Qt::AltModifier); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog is asked for in each case.
        auto asking = repository().showDownloadConfirmationDialog(screen_, lumi::lightTheme());
        GuardedScreenDialog* dialog = confirmation();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(labelText(dialog, "dialogTitle"), "Download MCQs(PYQ & Test)");
        EXPECT_EQ(labelText(dialog, "dialogText"),
                  "Do you want to download all mcqs for offline use including search?");
        c.answer(dialog);
        EXPECT_TRUE(finish(std::move(asking)));
        EXPECT_EQ(navigator_->top(), screen_.data());
        EXPECT_EQ(screen_->findChild<DownloadProgressDialog*>(), nullptr);
    }
    // No case, in all four, sent a request to the server.
    EXPECT_TRUE(server_.received("/GetAllTest.php").isEmpty());
}

TEST_F(ConfirmationTest, YesDownloadsWithTheTextsGiven) {
    lumi::DownloadConfirmationTexts texts;
    texts.title = "Refresh Database";
    texts.content = "Do you want to refresh?";
    texts.cancelButtonText = "No";
    texts.confirmButtonText = "Yes";
    // The custom texts replace the dialog's title, text and both button labels; the dark theme is
    // used.
    auto asking = repository().showDownloadConfirmationDialog(screen_, lumi::darkTheme(), texts);
    GuardedScreenDialog* dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "dialogTitle"), "Refresh Database");
    EXPECT_EQ(labelText(dialog, "dialogText"), "Do you want to refresh?");
    // The confirm button carries the text given, "Yes".
    tap(dialog, "Yes");
    EXPECT_TRUE(finish(std::move(asking)));
    // Confirming runs the full download: the store holds as many questions as the fixtures.
    EXPECT_EQ(stored().size(), servedInDownloadOrder(fixtureQuestions()).size());
}

TEST_F(ConfirmationTest, YesWhileOfflineOnlySaysSo) {
    build_settings::Settings offline = build_settings::current();
    offline.probeHostPrimary = "bad host";
    build_settings::overrideForTesting(offline);
    auto asking = repository().showDownloadConfirmationDialog(screen_, lumi::lightTheme());
    GuardedScreenDialog* dialog = confirmation();
    ASSERT_NE(dialog, nullptr);
    // "Download Tests" is the default confirm label.
    tap(dialog, "Download Tests");
    // The task resolves to true even offline, with only the connection message shown and no
    // progress dialog.
    EXPECT_TRUE(finish(std::move(asking)));
    EXPECT_EQ(snackBarText(), "Please connect to the Internet");
    EXPECT_EQ(screen_->findChild<DownloadProgressDialog*>(), nullptr);
}

}  // namespace
}  // namespace qbank_test
