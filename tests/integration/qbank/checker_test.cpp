// The completeness check against the fixture catalogues, and the offer of the download when the
// store is not complete.
#include "qbank_test_support.h"

#include "synthetic_bank.h"
#include "test_checker.h"
#include "tests_repository_dialog.h"

namespace qbank_test {
namespace {

using lumi::GuardedScreenDialog;
using Question = lumi::Test;  // "Test" is GoogleTest's own inside a test
using lumi::TestChecker;

// Tests TestChecker, which answers whether the store holds every test the asset catalogues name,
// and its offer to download when the answer is no. The fixture's helpers save a chosen set of
// questions through repository(), build a fresh TestChecker over that same repository, and pass
// each asynchronous result through finish. Some cases point the engine's asset directory at a
// temporary folder of altered catalogues. Others start checkAndDownloadTests, poll for the
// "Incomplete Data" dialog, answer it, and only then await the task. The last two tests fill the
// store by a real download, from the sample server or from a generated bank.
class CheckerTest : public QbankTest {
  protected:
    // A new TestChecker is built on every call, so no checker object is carried from one case to
    // the next; only the repository is shared.
    TestChecker checker() { return TestChecker(repository()); }

    // Resolves areAllTestsDownloaded through finish; the answer is what every case of the
    // completeness tests compares.
    bool complete() { return finish(checker().areAllTestsDownloaded()); }

    void save(const std::vector<Question>& tests) {
        // A failed ASSERT here returns only from save, not from the calling test, which then goes
        // on to check completeness anyway.
        ASSERT_TRUE(finish(repository().saveTests(tests)));
    }

    // The fixture questions in the order the server would hand them out, so a save looks like the
    // result of a real download.
    static std::vector<Question> bank() { return servedInDownloadOrder(fixtureQuestions()); }

    // Polls until the dialog named incompleteDataDialog is shown. If waitUntil gives up, the last
    // poll left dialog as nullptr, which the callers assert against.
    GuardedScreenDialog* incompleteDialog() {
        GuardedScreenDialog* dialog = nullptr;
        waitUntil([&] {
            dialog = shown<GuardedScreenDialog>("incompleteDataDialog");
            return dialog != nullptr;
        });
        return dialog;
    }

    // Copies the fixture catalogues into a folder of their own, with one of them replaced.
    QString catalogueFolder(const QString& replaced, const QByteArray& content) {
        // It is the same temporary folder on every call, so files from an earlier case are still
        // there and are removed first.
        const QString folder = assets_.path();
        // All three catalogues are rewritten on every call, so each case differs from the fixtures
        // in only its own file.
        for (const char* name : {"test.json", "pyq.json", "pyqmo.json"}) {
            QFile::remove(folder + "/" + name);
            if (replaced == QLatin1String(name)) {
                // A null QByteArray leaves the file removed and not written again, which is how
                // the "missing" case is made; non-null content is written as given.
                if (!content.isNull()) {
                    QFile file(folder + "/" + name);
                    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write(content);
                }
            } else {
                // QFile::copy does not overwrite an existing file, which is why the remove above
                // comes first.
                EXPECT_TRUE(QFile::copy(kFixtures + "/assets/" + name, folder + "/" + name));
            }
        }
        return folder;
    }

    // Temporary folder for the altered catalogues and for the generated bank's catalogues; it goes
    // when the fixture is destroyed.
    QTemporaryDir assets_;
};

// Each case edits a fresh copy of the bank, saves it and asks the checker. The expectations show
// the rules kept: a test counts only under its own name and type, the name is compared
// case-sensitively, and stored tests that no catalogue names do not spoil completeness.
TEST_F(CheckerTest, AnswersFromTheStoredTestsAndTheCatalogues) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Question>&)> change;
        bool complete;
    };
    const Case cases[] = {
        {"every test stored", [](auto&) {}, true},
        {"nothing stored", [](auto& tests) { tests.clear(); }, false},
        {"one test missing",
         [](auto& tests) {
             std::erase_if(tests,
                           [](const Question& t) { return t.testName == "Percentages PYQ"; });
         },
         false},
        {"a test stored only under another type",
         [](auto& tests) {
             for (Question& t : tests) {
                 if (t.testName == "Delhi Sultanate PYQ") {
                     t.type = "Modified PYQ";
                 }
             }
         },
         false},
        {"a name that differs in case",
         [](auto& tests) {
             for (Question& t : tests) {
                 if (t.testName == "Passages Test 1") {
                     t.testName = "passages test 1";
                 }
             }
         },
         false},
        {"questions of tests no catalogue names",
         [](auto& tests) {
             // A copy of a real question keeps every other field valid; only the name moves it
             // outside the catalogues.
             Question extra = tests.front();
             extra.testName = "Not In Any Catalogue";
             tests.push_back(extra);
         },
         true},
    };
    // The cases rely on a save replacing what the previous case stored: "nothing stored" follows
    // "every test stored" and still expects false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Question> tests = bank();
        c.change(tests);
        save(tests);
        EXPECT_EQ(complete(), c.complete);
    }
}

// The store pass reads records ahead of the one it counts: the first and the last ones of a box
// of any size must still be counted, each test under its own type.
TEST_F(CheckerTest, TheStorePassSeesEveryStoredTestWhateverTheBoxSize) {
    // Every field comes from a real question; only the name, type and number vary below.
    const Question model = bank().front();
    // The sizes cover the empty and single-record boxes and counts on either side of 8, 16 and 32.
    for (int size : {0, 1, 7, 8, 15, 16, 17, 33}) {
        SCOPED_TRACE(size);
        std::vector<Question> tests;
        for (int i = 0; i < size; ++i) {
            Question test = model;
            test.testName = QStringLiteral("Test %1").arg(i);
            // Types alternate by index: i = 0 gives "Test Series", i = 1 gives "PYQ", so
            // neighbouring records differ in type.
            test.type = i % 2 ? QStringLiteral("PYQ") : QStringLiteral("Test Series");
            test.questionNumber = QStringLiteral("Q%1").arg(i);
            tests.push_back(test);
        }
        save(tests);
        // The expected set of name and type pairs; the names are all distinct, so it has one entry
        // per stored test.
        lumi::StoredTests expected;
        for (const Question& test : tests) {
            expected.insert({test.testName, test.type});
        }
        // Calls the store pass directly on the box, without the catalogues, so a skipped first or
        // last record shows as a missing pair.
        EXPECT_EQ(lumi::storedTestsOf(testsBox()), expected);
    }
}

TEST_F(CheckerTest, AnAssetThatCannotBeReadAnswersFalse) {
    // The catalogues are unchanged at this point, so a false answer later can come only from the
    // replaced file.
    save(bank());
    ASSERT_TRUE(complete());
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;  // null: the file is missing
    };
    const Case cases[] = {
        {"missing", "pyqmo.json", QByteArray()},
        {"not JSON", "pyq.json", "[{"},
        {"not an array", "test.json", R"({"subject": "Geography", "topics": []})"},
        {"a topic without tests", "pyq.json",
         R"([{"subject": "Indian Polity", "topics": [{"name": "Fundamental Rights"}]}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The asset directory is set again for every case; catalogueFolder has rebuilt all three
        // files with just this case's one changed.
        engine::Binding::ensureInitialized().setAssetDirectory(
            catalogueFolder(QString::fromLatin1(c.file), c.content));
        EXPECT_FALSE(complete());
    }
}

TEST_F(CheckerTest, CompleteBankNeedsNoDownload) {
    save(bank());
    // Two passes over the same complete store: with and without messages.
    for (const bool showMessages : {true, false}) {
        SCOPED_TRACE(showMessages);
        ASSERT_TRUE(server_.reset());
        // A snack bar left by the first pass is hidden and given the lumiClosing property, so the
        // second pass's empty text is not read from the first pass's message.
        engine::SnackBar* before = engine::SnackBar::current(screen_);
        if (before) {
            before->hide();
            before->setProperty("lumiClosing", true);
        }
        EXPECT_EQ(
            finish(checker().checkAndDownloadTests(screen_, lumi::lightTheme(), showMessages)),
            true);
        // The message appears only when showMessages is true; with false, nothing is shown.
        EXPECT_EQ(snackBarText(), showMessages ? "All tests are already downloaded." : "");
        // A complete store never creates the incomplete-data dialog.
        EXPECT_EQ(screen_->findChild<GuardedScreenDialog*>("incompleteDataDialog"), nullptr);
    }
}

// answerTrue is the task's result and downloaded whether the box holds anything afterwards. The
// last case shows the two can differ: the data arrives but the catalogues are still not covered,
// so the answer is false.
TEST_F(CheckerTest, IncompleteBankOffersTheDownload) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        std::function<void(CheckerTest&)> serverSetUp;
        bool answerTrue;
        bool downloaded;
    };
    // Leaves the server as reset() left it.
    const auto noFault = [](CheckerTest&) {};
    const Case cases[] = {
        {"Cancel", [](QWidget* d) { tap(d, "Cancel"); }, noFault, false, false},
        {"tap outside", [](QWidget* d) { tapOutside(d); }, noFault, false, false},
        {"Esc", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, noFault, false, false},
        {"Download, and every test arrives", [](QWidget* d) { tap(d, "Download"); }, noFault, true,
         true},
        {"Download, but a subject fails", [](QWidget* d) { tap(d, "Download"); },
         [](CheckerTest& t) {
             t.setSubjectFault("Geography", {{"status", 500}});
         },
         false, false},
        {"Download, but the server lacks a catalogue test", [](QWidget* d) { tap(d, "Download"); },
         [](CheckerTest& t) { QFile::remove(t.server_.dataDir() + "/questions/03-rest.json"); },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a reset server and a wiped store, so the dialog is always
        // offered.
        ASSERT_TRUE(server_.reset());
        ASSERT_TRUE(finish(lumi::userSwitchWipe(lumi::store::Store::instance())));
        lumi_test::spinFor(1600);  // an earlier download's dialog closes
        c.serverSetUp(*this);
        bool reloaded = false;
        // The check is started before the dialog exists; the callback records whether the caller's
        // reload was asked for.
        auto checking = checker().checkAndDownloadTests(screen_, lumi::lightTheme(), true,
                                                        [&] { reloaded = true; });
        GuardedScreenDialog* dialog = incompleteDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(labelText(dialog, "dialogTitle"), "Incomplete Data");
        EXPECT_EQ(labelText(dialog, "dialogText"),
                  "Some test data is missing. Would you like to download all data?");
        c.answer(dialog);
        // The task is awaited only after the dialog has been answered, because it is waiting on
        // that answer.
        EXPECT_EQ(finish(std::move(checking)), c.answerTrue);
        EXPECT_EQ(!testsBox().isEmpty(), c.downloaded);
        if (c.downloaded) {
            // The reload callback can come after the task's result, so it is waited for, for up to
            // five seconds.
            EXPECT_TRUE(waitUntil([&] { return reloaded; }, std::chrono::milliseconds(5000)));
        }
        // Whatever the answer, no screen is left pushed over screen_.
        EXPECT_EQ(navigator_->top(), screen_.data());
    }
}

TEST_F(CheckerTest, DownloadWhileOfflineAnswersFalse) {
    // An unusable probe host makes the connectivity check fail. Nothing is saved, so the dialog is
    // still offered, and the offline message appears even though showMessages is false.
    build_settings::Settings offline = build_settings::current();
    offline.probeHostPrimary = "bad host";
    build_settings::overrideForTesting(offline);
    auto checking = checker().checkAndDownloadTests(screen_, lumi::lightTheme(), false);
    GuardedScreenDialog* dialog = incompleteDialog();
    ASSERT_NE(dialog, nullptr);
    tap(dialog, "Download");
    EXPECT_EQ(finish(std::move(checking)), false);
    EXPECT_EQ(snackBarText(), "Please connect to the Internet");
}

TEST_F(CheckerTest, AScreenThatGoesWhileAskingIsLeftAlone) {
    auto checking = checker().checkAndDownloadTests(screen_, lumi::lightTheme(), true);
    ASSERT_NE(incompleteDialog(), nullptr);
    // The screen is popped while the dialog is still waiting for an answer.
    popScreen();
    EXPECT_EQ(finish(std::move(checking)), false);
    // Gives the loop a moment so the guarded pointer to the popped screen turns null.
    lumi_test::spinFor(50);
    EXPECT_TRUE(screen_.isNull());
    // Nothing reaches the server once the screen is gone.
    EXPECT_TRUE(server_.received("/GetAllTest.php").isEmpty());
}

}  // namespace
}  // namespace qbank_test

namespace qbank_test {
namespace {

// The sample bank of the local server and the catalogues installed with the program agree:
// after one download every catalogue test is there.
TEST_F(CheckerTest, TheSampleBankCompletesTheInstalledCatalogues) {
    // A second server serving the sample bank, with the settings pointed at it in place of the
    // fixture server.
    lumi::test::TestServer sample;
    ASSERT_TRUE(sample.ok());
    build_settings::overrideForTesting(sample.settings());
    // The catalogues installed with the program are used here, not the fixture ones.
    engine::Binding::ensureInitialized().setAssetDirectory(
        QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    EXPECT_FALSE(complete());
    // Sixty seconds is allowed because the sample bank is larger than the fixtures.
    EXPECT_EQ(finish(repository().downloadAllTests(screen_, lumi::lightTheme()),
                     std::chrono::seconds(60)),
              lumi::DownloadOutcome::Saved);
    EXPECT_GE(testsBox().length(), 600);
    EXPECT_TRUE(complete());
}

}  // namespace
}  // namespace qbank_test

namespace qbank_test {
namespace {

// A synthetic bank of 5,000 questions in 250 tests: every question arrives in the served order
// under its own key, the index lists each test's keys, and the generated catalogues are complete.
TEST_F(CheckerTest, AFiveThousandQuestionBankArrivesWhole) {
    lumi::synthetic::BankSpec spec;
    spec.questions = 5000;
    // The fixture questions are removed so the server serves only the generated bank.
    QDir(server_.dataDir() + "/questions").removeRecursively();
    // writeBank writes both the question files the server serves and the catalogues, into assets_.
    ASSERT_TRUE(lumi::synthetic::writeBank(spec, server_.dataDir() + "/questions", assets_.path()));
    engine::Binding::ensureInitialized().setAssetDirectory(assets_.path());

    EXPECT_EQ(finish(repository().downloadAllTests(screen_, lumi::lightTheme()),
                     std::chrono::seconds(60)),
              lumi::DownloadOutcome::Saved);
    const lumi::TestList list = stored();
    ASSERT_EQ(list.size(), 5000u);
    QSet<QString> numbers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Store keys run 0 to 4999 in save order.
        EXPECT_EQ(list[i]->key()->asInt(), i);
        numbers.insert(list[i]->questionNumber);
    }
    // No two questions share a number, so none was dropped or duplicated under another's number.
    EXPECT_EQ(numbers.size(), 5000);
    // Subject by subject in the download order, each subject's questions in bank order.
    for (std::size_t i = 1; i < list.size(); ++i) {
        // Index of a subject in the download order; an unknown subject gets the list's size and so
        // sorts after every known one.
        const auto subjectAt = [](const QString& subject) {
            for (std::size_t s = 0; s < lumi::kDownloadSubjects.size(); ++s) {
                if (subject == QString::fromUtf8(lumi::kDownloadSubjects[s])) {
                    return s;
                }
            }
            return lumi::kDownloadSubjects.size();
        };
        const auto before = subjectAt(list[i - 1]->subject);
        const auto now = subjectAt(list[i]->subject);
        // Consecutive questions either move to a later subject or stay in the same one with a
        // larger numeric question number.
        ASSERT_TRUE(before < now || (before == now && list[i - 1]->questionNumber.toInt() <
                                                          list[i]->questionNumber.toInt()))
            << i;
    }

    const lumi::store::Value indexValue = indexBox().get("index");
    const auto& index = indexValue.toMap();
    const auto& byNameAndType = lumi::store::findInMap(index, "byNameAndType")->toMap();
    // One entry per generated test.
    EXPECT_EQ(byNameAndType.size(), lumi::synthetic::tests(spec).size());
    std::size_t listed = 0;
    // The lengths of all key lists add up to 5000, so the index accounts for every question.
    for (const auto& [key, keys] : byNameAndType) {
        listed += keys.toIntList().size();
    }
    EXPECT_EQ(listed, 5000u);
    EXPECT_TRUE(complete());
}

}  // namespace
}  // namespace qbank_test
