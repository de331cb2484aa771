// The multi-file download dialog against the local document server: five at a time, one
// automatic retry, the manual retry, Cancel, Close and what each row shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <chrono>

#include "pdfread/multi_download_dialog.h"
#include "pdfread_fixture.h"
#include "theme_provider.h"

namespace {

using lumi::_MultiDownloadDialogState;
using lumi::DataModel;
using lumi::MultiDownloadDialog;
using pdfread_test::DocumentServer;
using pdfread_test::StoreHome;
using pdfread_test::waitFor;
namespace status = lumi::download_status;

// Builds `count` entries from the table of eight names, in table order, so `count` must not exceed
// eight. Each entry gets the group "Test", the title "Book i+1" and a name in `save`. For example,
// books(2) gives Book 1 as h-class-6.pdf and Book 2 as h-class-7.pdf. The tests rely on this
// order: with seven books, h-class-11.pdf is the sixth and tn11.pdf the seventh.
QList<DataModel> books(int count) {
    QList<DataModel> files;
    const char* const names[] = {"h-class-6.pdf", "h-class-7.pdf",  "h-class-8.pdf",
                                 "h-class-9.pdf", "h-class-10.pdf", "h-class-11.pdf",
                                 "tn11.pdf",      "tn12.pdf"};
    for (int i = 0; i < count; ++i) {
        files.append({QStringLiteral("Test"), QStringLiteral("Book %1").arg(i + 1),
                      QString::fromLatin1(names[i])});
    }
    return files;
}

class MultiDownloadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfread_test::application(); }

    // Each test needs a live server, a store home and a shown 900×700 parent for the dialog.
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(home_.ok());
        // Resets the server, so faults and request counts from an earlier test do not carry into
        // this one.
        ASSERT_TRUE(server_.server().reset());
        screen_ = std::make_unique<QWidget>();
        screen_->resize(900, 700);
        screen_->show();
    }

    void TearDown() override {
        // Clears the raw pointer before the parent widget goes, so no test can reach the dialog
        // after teardown.
        dialog_ = nullptr;
        screen_.reset();
    }

    // The two callbacks append names in the order the dialog calls them. The tests compare
    // downloaded_ and deselected_ against each other and against expected lists.
    MultiDownloadDialog* open(QList<DataModel> files) {
        dialog_ = new MultiDownloadDialog(
            screen_.get(), files, [this](const QString& name) { downloaded_.append(name); },
            [this](const QString& name) { deselected_.append(name); }, lumi::lightTheme());
        dialog_->open();
        return dialog_;
    }

    QString statusOf(const QString& name) const { return dialog_->state()->fileState(name).status; }
    // Counts how many of the first `files` books have the `wanted` status. For example, with seven
    // books of which five are downloading, count(status::downloading, 7) gives 5.
    int count(const QString& wanted, int files) const {
        int n = 0;
        for (const DataModel& file : books(files)) {
            n += statusOf(file.save) == wanted ? 1 : 0;
        }
        return n;
    }
    // The number of transfers the server is serving right now, read from its stats.
    int active() { return server_.stats().value(QStringLiteral("active")).toInt(); }

    DocumentServer server_;
    StoreHome home_;
    std::unique_ptr<QWidget> screen_;
    MultiDownloadDialog* dialog_ = nullptr;
    QStringList downloaded_;
    QStringList deselected_;
};

TEST_F(MultiDownloadTest, FiveRunAtOnceAndTheSixthStartsWhenOneEnds) {
    // Every file stalls but the first, which fails at once (both of its tries).
    ASSERT_TRUE(server_.setFault(QString(), {{"stallAfterBytes", 100}}));
    // The name-specific fault for h-class-6.pdf overrides the catch-all stall for that file.
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-6.pdf"), {{"status", 503}}));
    open(books(7));
    // Waits for the failure first, so its slot has been handed on before the counts below are
    // read.
    ASSERT_TRUE(waitFor([&] { return statusOf("h-class-6.pdf") == status::failed; }));
    // h-class-6 failed, so the five running are h-class-7 to h-class-11, and tn11 waits in the
    // queue.
    ASSERT_TRUE(waitFor([&] { return active() == 5; }));
    EXPECT_EQ(dialog_->state()->runningCount(), 5);
    EXPECT_EQ(count(status::downloading, 7), 5);
    EXPECT_EQ(count(status::queued, 7), 1);
    EXPECT_EQ(statusOf("h-class-11.pdf"), status::downloading);  // the sixth took the place
    EXPECT_EQ(statusOf("tn11.pdf"), status::queued);
    // The server's peak count shows no moment with more than five transfers at once.
    EXPECT_EQ(server_.stats().value(QStringLiteral("maxActive")).toInt(), 5);
    // Two requests: the first try plus the single automatic retry.
    EXPECT_EQ(server_.requests(QStringLiteral("h-class-6.pdf")), 2);
    EXPECT_EQ(dialog_->row("h-class-6.pdf")->statusIcon()->objectName(),
              QStringLiteral("retryButton"));
}

TEST_F(MultiDownloadTest, AFileThatFailsOnceIsRetriedAndCompletes) {
    // A single 503 uses up the fault, so the automatic retry succeeds.
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-7.pdf"), {{"status", 503}, {"times", 1}}));
    open(books(2));
    ASSERT_TRUE(waitFor([&] { return !dialog_->state()->isDownloading(); }));
    EXPECT_EQ(statusOf("h-class-7.pdf"), status::complete);
    EXPECT_EQ(server_.requests(QStringLiteral("h-class-7.pdf")), 2);
    const lumi::MultiDownloadRow* row = dialog_->row("h-class-7.pdf");
    EXPECT_EQ(row->percentLabel()->text(), QStringLiteral("100.0%"));
    EXPECT_EQ(row->speedLabel()->text(), QStringLiteral("Completed"));
    // Each file is reported, in the order the two happen to finish, and deselected right after.
    QStringList reported = downloaded_;
    // Sorted, because which of the two finishes first is not fixed.
    reported.sort();
    EXPECT_EQ(reported, (QStringList{"h-class-6.pdf", "h-class-7.pdf"}));
    // Each deselection follows its own report, so both lists have the same order.
    EXPECT_EQ(deselected_, downloaded_);
    // Cancel is hidden once nothing is downloading.
    EXPECT_TRUE(dialog_->cancelButton()->isHidden());
}

TEST_F(MultiDownloadTest, TwoFailuresEndFailedAndTheRetryButtonStartsAgain) {
    // Two 500 responses use up both the first try and the automatic retry.
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-6.pdf"), {{"status", 500}, {"times", 2}}));
    open(books(1));
    ASSERT_TRUE(waitFor([&] { return statusOf("h-class-6.pdf") == status::failed; }));
    EXPECT_EQ(dialog_->row("h-class-6.pdf")->speedLabel()->text(), QStringLiteral("Failed"));
    // All failed: Cancel goes, and Close would close at once.
    EXPECT_TRUE(dialog_->cancelButton()->isHidden());
    auto* retry = qobject_cast<QToolButton*>(dialog_->row("h-class-6.pdf")->statusIcon());
    ASSERT_NE(retry, nullptr);
    // The click restarts the file at once: it is downloading again and Cancel is back before the
    // event loop runs.
    retry->click();
    EXPECT_TRUE(dialog_->state()->isDownloading());
    EXPECT_FALSE(dialog_->cancelButton()->isHidden());
    ASSERT_TRUE(waitFor([&] { return statusOf("h-class-6.pdf") == status::complete; }));
    // The third request is the manual retry, which the exhausted fault lets through.
    EXPECT_EQ(server_.requests(QStringLiteral("h-class-6.pdf")), 3);
    EXPECT_EQ(downloaded_, QStringList{"h-class-6.pdf"});
}

TEST_F(MultiDownloadTest, CancelEndsEveryTransferAndLeavesNoPartialFile) {
    // Throttled to 2000 bytes a second, so the transfers are still running when Cancel is pressed.
    ASSERT_TRUE(server_.setFault(QString(), {{"bytesPerSecond", 2000}}));
    open(books(7));
    ASSERT_TRUE(waitFor([&] { return active() == 5; }));
    // Waits for some progress, so that a partial file exists to be removed.
    ASSERT_TRUE(waitFor([&] { return dialog_->state()->fileState("h-class-6.pdf").progress > 0; }));
    dialog_->cancelButton()->click();
    // Cancel marks every file at once. Those in the queue become cancelled too, and the queue is
    // emptied.
    EXPECT_EQ(count(status::cancelled, 7), 7);  // running and queued alike, none "Failed"
    EXPECT_EQ(dialog_->state()->queueLength(), 0);
    EXPECT_EQ(dialog_->row("h-class-6.pdf")->speedLabel()->text(), QStringLiteral("Cancelled"));
    EXPECT_TRUE(dialog_->cancelButton()->isHidden());
    ASSERT_TRUE(waitFor([&] { return active() == 0; }));
    ASSERT_TRUE(waitFor([&] { return dialog_->state()->runningCount() == 0; }));
    // Gives the event loop time, in case a freed slot would wrongly pull a file from the queue.
    lumi_test::spinFor(300);  // nothing starts afterwards
    EXPECT_EQ(count(status::cancelled, 7), 7);
    // tn11 was seventh and only ever queued, so it was never requested.
    EXPECT_EQ(server_.requests(QStringLiteral("tn11.pdf")), 0);
    EXPECT_TRUE(home_.strayFiles().isEmpty()) << home_.strayFiles().join(", ").toStdString();
    EXPECT_TRUE(downloaded_.isEmpty());
    // Close now closes at once.
    dialog_->closeButton()->click();
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(MultiDownloadTest, ARetryAfterCancelIsAFreshTransfer) {
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-6.pdf"), {{"status", 503}, {"times", 2}}));
    // h-class-7 stalls, so it is still running when Cancel is pressed.
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-7.pdf"), {{"stallAfterBytes", 100}}));
    open(books(2));
    ASSERT_TRUE(waitFor([&] { return statusOf("h-class-6.pdf") == status::failed; }));
    dialog_->cancelButton()->click();
    EXPECT_EQ(statusOf("h-class-7.pdf"), status::cancelled);
    // Cancel leaves a file that has already failed as failed.
    EXPECT_EQ(statusOf("h-class-6.pdf"), status::failed);
    // Both faults for h-class-6 are spent, so this manual retry completes.
    qobject_cast<QToolButton*>(dialog_->row("h-class-6.pdf")->statusIcon())->click();
    ASSERT_TRUE(waitFor([&] { return statusOf("h-class-6.pdf") == status::complete; }));
    EXPECT_EQ(downloaded_, QStringList{"h-class-6.pdf"});
}

TEST_F(MultiDownloadTest, CloseWhileDownloadingAsksAndNoLeavesItRunning) {
    // Throttled so that both downloads are still running when Close is pressed.
    ASSERT_TRUE(server_.setFault(QString(), {{"bytesPerSecond", 4000}}));
    open(books(2));
    dialog_->closeButton()->click();
    lumi::LibraryDialog* question = dialog_->closeQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->titleLabel()->text(), QStringLiteral("Downloads in Progress"));
    EXPECT_NE(question->findChild<QLabel*>("dialogText"), nullptr);
    EXPECT_EQ(question->findChild<QLabel*>("dialogText")->text(),
              QStringLiteral("Do you want to cancel ongoing downloads and close?"));
    // "No" keeps the dialog open and the downloads running.
    question->findChild<QPushButton*>("dialogButton:No")->click();
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->state()->isDownloading());

    // The back keys ask the same question and never close the dialog by themselves.
    QTest::keyClick(dialog_, Qt::Key_Escape);
    ASSERT_NE(dialog_->closeQuestion(), nullptr);
    EXPECT_TRUE(dialog_->isVisible());
    // "Yes" cancels the running transfers and closes the dialog.
    dialog_->closeQuestion()->findChild<QPushButton*>("dialogButton:Yes")->click();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(statusOf("h-class-6.pdf"), status::cancelled);
    EXPECT_TRUE(waitFor([&] { return active() == 0; }));
}

TEST_F(MultiDownloadTest, WithoutALengthTheRowStaysAtZeroUntilTheEnd) {
    // The server sends no length, so the dialog has no total from which to reckon a percentage.
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-6.pdf"),
                                 {{"noLength", true}, {"bytesPerSecond", 8000}}));
    open(books(1));
    // Waits until the request is made, then lets a speed interval pass.
    ASSERT_TRUE(waitFor([&] { return server_.requests(QStringLiteral("h-class-6.pdf")) == 1; }));
    lumi_test::spinFor(700);  // past one speed interval
    EXPECT_EQ(statusOf("h-class-6.pdf"), status::downloading);
    EXPECT_EQ(dialog_->row("h-class-6.pdf")->percentLabel()->text(), QStringLiteral("0.0%"));
    EXPECT_EQ(dialog_->row("h-class-6.pdf")->speedLabel()->text(), QStringLiteral("0 KB/s"));
    // 15 s, because the file comes in at only 8000 bytes a second.
    ASSERT_TRUE(waitFor([&] { return statusOf("h-class-6.pdf") == status::complete; }, 15000));
}

// The speed rule on a clock of the test's own.
TEST(MultiDownloadSpeed, MeasuredFromTheLastSampleAndNeverOverAZeroInterval) {
    // The state is built directly with its own clock, so time moves only when the test moves
    // `now`.
    pdfread_test::application();
    std::chrono::microseconds now{0};  // the samples start at zero
    _MultiDownloadDialogState state(
        {{QStringLiteral("G"), QStringLiteral("t"), QStringLiteral("f.pdf")}}, {}, {},
        [&now] { return now; });
    // 1024×1000 bytes over 1000 ms is 1000 KB a second.
    now += std::chrono::microseconds(1'000'900);  // 1000.9 ms: the fraction is cut off
    EXPECT_EQ(state._calculateSpeed(QStringLiteral("f.pdf"), 1024 * 1000),
              QStringLiteral("1000.00 KB/s"));
    // The clock has not moved, so the interval is zero and the speed is 0, not a division by zero.
    EXPECT_EQ(state._calculateSpeed(QStringLiteral("f.pdf"), 2048 * 1000),
              QStringLiteral("0.00 KB/s"));
    // 400 µs cuts down to 0 ms, so this also gives 0.
    now += std::chrono::microseconds(400);  // under a millisecond
    EXPECT_EQ(state._calculateSpeed(QStringLiteral("f.pdf"), 4096 * 1000),
              QStringLiteral("0.00 KB/s"));
    // 500.4 ms cuts to 500 ms. The gain over the 4096×1000 sample is 1024×1024 bytes, which is 2
    // MB a second. This result needs the zero-interval call above to have still become the last
    // sample.
    now += std::chrono::milliseconds(500);
    EXPECT_EQ(state._calculateSpeed(QStringLiteral("f.pdf"), 4096 * 1000 + 1024 * 1024),
              QStringLiteral("2.00 MB/s"));
}

}  // namespace
