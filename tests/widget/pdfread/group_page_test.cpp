// The group page against the local document server: its rows and buttons, opening, single
// downloads with their dialog and messages, the download of every missing file, and deleting.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "pdfread/data_service.h"
#include "pdfread/delete_files_dialog.h"
#include "pdfread/download_manager.h"
#include "pdfread/multi_download_dialog.h"
#include "pdfread/pdf_page.h"
#include "pdfread/pdf_viewer.h"
#include "pdfread_fixture.h"

namespace {

using lumi::_PDFPageState;
using lumi::PDFPage;
using pdfread_test::DocumentServer;
using pdfread_test::StoreHome;
using pdfread_test::waitFor;

// Groups of this test only, over files the local server has.
const QString kBooks = QStringLiteral("Test: three books");
// Both entries of this group save to the same file name, so the page's marks, downloads and delete
// list treat them as one file on disk.
const QString kShared = QStringLiteral("Test: one file twice");
// No catalogue entry carries this name, so a page opened on it has no rows at all.
const QString kEmpty = QStringLiteral("Test: a group nobody has");

// Adds the groups once per process: the static's initializer runs only on first call, so repeated
// suite setups never put duplicate rows into the shared catalogue.
void addTestGroups() {
    static const bool added = [] {
        // "Name" picks the group, "PDF" is the title shown on the row and in messages, "Save" is
        // the file name under the store home; the tests rely on rows keeping this order, e.g.
        // h-class-7 is row 1.
        lumi::DataService::catalogue().addFromJson(R"([
          {"Name": "Test: three books", "PDF": "Our Past - 1", "Save": "h-class-6.pdf"},
          {"Name": "Test: three books", "PDF": "Our Past - 2", "Save": "h-class-7.pdf"},
          {"Name": "Test: three books", "PDF": "Our Past - 3", "Save": "h-class-8.pdf"},
          {"Name": "Test: one file twice", "PDF": "Science 6", "Save": "science-6.pdf"},
          {"Name": "Test: one file twice", "PDF": "Science 6 again", "Save": "science-6.pdf"}
        ])");
        return true;
    }();
    (void)added;
}

// Empty when no snack bar is current for the widget, which is why tests wait for a non-empty text
// to know a message has arrived.
QString snackText(QWidget* context) {
    engine::SnackBar* bar = engine::SnackBar::current(context);
    return bar ? bar->text() : QString();
}

// One text per row in row order, "Open" when the page saw the file on disk and "Download"
// otherwise.
QStringList buttonTexts(const _PDFPageState* state) {
    QStringList texts;
    for (const QPushButton* button : state->rowButtons()) {
        texts.append(button->text());
    }
    return texts;
}

// Clicks the dialog widget near its top-left corner, away from its buttons; the question and
// delete dialogs close on it, the single-file download dialog does not.
void tapOutside(QWidget* dialog) {
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
}

class GroupPageTest : public ::testing::Test {
  protected:
    // The application object must exist before any widget is built, and the test groups must be in
    // the catalogue before any page reads it.
    static void SetUpTestSuite() {
        pdfread_test::application();
        addTestGroups();
    }

    // Each test starts from a freshly reset server, so a fault set by an earlier test does not
    // slow or break this one; a failed ASSERT here skips the test body.
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(server_.server().reset());
        navigator_ = std::make_unique<engine::Navigator>();
        navigator_->push(new QWidget);  // the screen below, so the page can be popped
        navigator_->resize(1000, 700);
        navigator_->show();
    }

    void TearDown() override { navigator_.reset(); }

    // The page's rows only match the disk once it has checked its marks, so callers get the state
    // after that; a timeout is recorded with EXPECT and the state is still returned.
    _PDFPageState* open(const QString& code) {
        auto* page = new PDFPage(QStringLiteral("Title of ") + code, code);
        navigator_->push(page);
        _PDFPageState* state = page->state();
        EXPECT_TRUE(waitFor([state] { return state->marksChecked(); }));
        return state;
    }

    // Any bytes under the store home make the row count as downloaded; an ASSERT failure here
    // returns only from this helper, not from the test.
    void putFile(const QString& name, const QByteArray& bytes = "%PDF-1.4 local copy") {
        QFile file(home_.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    DocumentServer server_;
    StoreHome home_;
    std::unique_ptr<engine::Navigator> navigator_;
};

// With no rows there is nothing to download or delete, so both group buttons stay disabled.
TEST_F(GroupPageTest, AGroupTheCatalogueLacksHasNoRowsAndBothButtonsOff) {
    _PDFPageState* state = open(kEmpty);
    EXPECT_TRUE(state->rowButtons().empty());
    EXPECT_FALSE(state->downloadAllButton()->isEnabled());
    EXPECT_FALSE(state->deleteButton()->isEnabled());
}

// h-class-7 is the second catalogue entry, so only the middle row reads "Open"; one file on disk
// is enough to enable delete, and two missing enable download-all.
TEST_F(GroupPageTest, RowsOfferOpenForFilesOnDiskAndDownloadForTheRest) {
    putFile(QStringLiteral("h-class-7.pdf"));
    _PDFPageState* state = open(kBooks);
    EXPECT_EQ(buttonTexts(state), (QStringList{"Download", "Open", "Download"}));
    EXPECT_TRUE(state->downloadAllButton()->isEnabled());
    EXPECT_TRUE(state->deleteButton()->isEnabled());
}

TEST_F(GroupPageTest, OpenShowsTheViewerOrSaysTheFileIsGone) {
    putFile(QStringLiteral("h-class-6.pdf"));
    _PDFPageState* state = open(kBooks);
    // Row 0 is h-class-6, on disk, so its click pushes the viewer at once.
    state->rowButtons()[0]->click();
    auto* viewer = qobject_cast<lumi::PDFViewer*>(navigator_->top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->title(), QStringLiteral("Our Past - 1"));
    EXPECT_EQ(viewer->path(), lumi::DownloadManager::filePath(QStringLiteral("h-class-6.pdf")));
    navigator_->pop();

    // Deleted by hand while the page is open: the row still says "Open".
    ASSERT_TRUE(QFile::remove(home_.file(QStringLiteral("h-class-6.pdf"))));
    // The pop may finish later, so wait until the group page is back on top before clicking again.
    ASSERT_TRUE(waitFor([&] { return navigator_->top() == state->parentWidget(); }));
    // Removing the file does not refresh the row; whether the file exists is checked only when
    // "Open" is clicked.
    EXPECT_EQ(state->rowButtons()[0]->text(), QStringLiteral("Open"));
    state->rowButtons()[0]->click();
    EXPECT_EQ(snackText(state), QStringLiteral("PDF file not found. Please download it first."));
    // With the file gone the click only shows the message and pushes nothing.
    EXPECT_EQ(navigator_->top(), state->parentWidget());
}

TEST_F(GroupPageTest, ADownloadShowsItsDialogThenOpenAndTheCompletedMessage) {
    _PDFPageState* state = open(kBooks);
    // At 20000 bytes a second the transfer lasts long enough for the dialog and a non-zero
    // progress to be observed before it ends.
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-7.pdf"), {{"bytesPerSecond", 20000}}));
    state->rowButtons()[1]->click();
    lumi::FileDownloadDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = state->findChild<lumi::FileDownloadDialog*>();
        return dialog != nullptr && dialog->isVisible();
    }));
    // The dialog's title joins "Downloading" with the row's PDF title, not its file name.
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Downloading Our Past - 2"));
    ASSERT_TRUE(waitFor([&] { return dialog->progress() > 0.0; }));
    EXPECT_TRUE(dialog->percentLabel()->text().endsWith(QLatin1Char('%')));
    // Neither a tap beside it nor the back keys close it.
    tapOutside(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    // The dialog is a child of the page rather than a pushed screen, so the page stays the
    // navigator's top.
    EXPECT_EQ(navigator_->top(), state->parentWidget());

    // The row turning to "Open" is how the test learns the download has finished.
    ASSERT_TRUE(waitFor([&] { return state->rowButtons()[1]->text() == QLatin1String("Open"); }));
    EXPECT_EQ(snackText(state), QStringLiteral("Download completed: Our Past - 2"));
    const auto* closed = state->findChild<lumi::FileDownloadDialog*>();
    EXPECT_TRUE(closed == nullptr || !closed->isVisible());
    // The saved file must equal the bytes the local server generates for that name, so nothing was
    // lost or added on the way.
    EXPECT_EQ(pdfread_test::generatedBytes(QStringLiteral("h-class-7.pdf")), [&] {
        QFile file(home_.file(QStringLiteral("h-class-7.pdf")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
}

TEST_F(GroupPageTest, AFailedDownloadSaysSoAndKeepsTheRowAtDownload) {
    _PDFPageState* state = open(kBooks);
    // The server drops the transfer halfway, so the download fails after some bytes arrived.
    ASSERT_TRUE(server_.setFault(QStringLiteral("h-class-8.pdf"), {{"cutHalfway", true}}));
    state->rowButtons()[2]->click();
    ASSERT_TRUE(waitFor([&] { return !snackText(state).isEmpty(); }));
    EXPECT_EQ(snackText(state),
              QStringLiteral("Download error for Our Past - 3, Try after few minutes"));
    EXPECT_EQ(state->rowButtons()[2]->text(), QStringLiteral("Download"));
    // A failed download leaves no file behind, which keeps the row at "Download".
    EXPECT_FALSE(QFile::exists(home_.file(QStringLiteral("h-class-8.pdf"))));
}

TEST_F(GroupPageTest, OfflineOnlyTheMessageAppears) {
    const build_settings::Settings before = build_settings::current();
    build_settings::Settings settings = before;
    // A host under the reserved .invalid domain never resolves, so the connectivity check fails
    // before any request is sent.
    settings.probeHostSecondary = "no-such-host.invalid";
    build_settings::overrideForTesting(settings);
    _PDFPageState* state = open(kBooks);
    state->rowButtons()[0]->click();
    ASSERT_TRUE(waitFor([&] { return !snackText(state).isEmpty(); }));
    EXPECT_EQ(snackText(state),
              QStringLiteral("Please connect to the internet to download the file."));
    EXPECT_EQ(state->findChild<lumi::FileDownloadDialog*>(), nullptr);
    // Zero requests for the file shows the page stopped at the check and never contacted the
    // server.
    EXPECT_EQ(server_.requests(QStringLiteral("h-class-6.pdf")), 0);
    build_settings::overrideForTesting(before);
}

TEST_F(GroupPageTest, DownloadAllAsksFirstAndOffersOnlyWhatIsMissing) {
    // h-class-6 already on disk means only the other two files should be offered.
    putFile(QStringLiteral("h-class-6.pdf"));
    _PDFPageState* state = open(kBooks);
    // "No" and a tap beside the question both leave everything as it is.
    state->downloadAllButton()->click();
    // The question exists right after the click; the dialogs are torn down later, hence the waits
    // for null.
    ASSERT_NE(state->multiDownloadQuestion(), nullptr);
    state->multiDownloadQuestion()->findChild<QPushButton*>("dialogButton:No")->click();
    ASSERT_TRUE(waitFor([&] { return state->multiDownloadQuestion() == nullptr; }));
    state->downloadAllButton()->click();
    tapOutside(state->multiDownloadQuestion());
    ASSERT_TRUE(waitFor([&] { return state->multiDownloadQuestion() == nullptr; }));
    EXPECT_EQ(state->multiDownloadDialog(), nullptr);

    state->downloadAllButton()->click();
    state->multiDownloadQuestion()->findChild<QPushButton*>("dialogButton:Yes")->click();
    lumi::MultiDownloadDialog* dialog = state->multiDownloadDialog();
    ASSERT_NE(dialog, nullptr);
    QStringList offered;
    for (const lumi::DataModel& file : dialog->state()->files()) {
        offered.append(file.save);
    }
    EXPECT_EQ(offered, (QStringList{"h-class-7.pdf", "h-class-8.pdf"}));
    // All offered downloads have ended once the dialog stops downloading, and every row then reads
    // "Open".
    ASSERT_TRUE(waitFor([&] { return !dialog->state()->isDownloading(); }));
    EXPECT_EQ(buttonTexts(state), (QStringList{"Open", "Open", "Open"}));
    dialog->closeButton()->click();
    ASSERT_TRUE(waitFor([&] { return state->multiDownloadDialog() == nullptr; }));

    // With every file on disk, "Yes" opens no dialog and only shows the message.
    state->downloadAllButton()->click();
    state->multiDownloadQuestion()->findChild<QPushButton*>("dialogButton:Yes")->click();
    EXPECT_EQ(state->multiDownloadDialog(), nullptr);
    EXPECT_EQ(snackText(state), QStringLiteral("All files are already downloaded."));
}

TEST_F(GroupPageTest, TheDeleteDialogWithNothingDownloaded) {
    _PDFPageState* state = open(kBooks);
    state->deleteButton()->click();
    lumi::DeleteFilesDialog* dialog = state->deleteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->fileRows().isEmpty());
    // With no downloaded files, select-all is checked while the counter reads 0/0 and delete stays
    // disabled.
    EXPECT_TRUE(dialog->selectAllRow()->isChecked());
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("Selected: 0/0"));
    EXPECT_FALSE(dialog->deleteButton()->isEnabled());
    tapOutside(dialog);
    EXPECT_TRUE(waitFor([&] { return state->deleteDialog() == nullptr; }));
}

TEST_F(GroupPageTest, DeletingTheSelectedFilesThenSayingWhatWasDeleted) {
    putFile(QStringLiteral("h-class-6.pdf"));
    putFile(QStringLiteral("h-class-8.pdf"));
    _PDFPageState* state = open(kBooks);
    state->deleteButton()->click();
    lumi::DeleteFilesDialog* dialog = state->deleteDialog();
    // Only files on disk are listed, so index 1 is h-class-8 ("Our Past - 3") and index 0 is
    // h-class-6.
    ASSERT_EQ(dialog->fileRows().size(), 2);
    EXPECT_EQ(dialog->fileRows()[0]->text(), QStringLiteral("Our Past - 1"));
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("Selected: 0/2"));
    dialog->fileRows()[1]->click();
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("Selected: 1/2"));
    EXPECT_FALSE(dialog->selectAllRow()->isChecked());
    EXPECT_TRUE(dialog->deleteButton()->isEnabled());
    // "Close" keeps the selection for the next time.
    dialog->findChild<QPushButton*>("dialogButton:Close")->click();
    ASSERT_TRUE(waitFor([&] { return state->deleteDialog() == nullptr; }));
    state->deleteButton()->click();
    dialog = state->deleteDialog();
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("Selected: 1/2"));
    // With one of two selected, clicking select-all selects both, taking the counter from 1/2 to
    // 2/2.
    dialog->selectAllRow()->click();
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("Selected: 2/2"));
    dialog->deleteButton()->click();
    ASSERT_TRUE(waitFor([&] { return !snackText(state).isEmpty(); }));
    EXPECT_EQ(snackText(state), QStringLiteral("Selected files have been deleted"));
    EXPECT_FALSE(QFile::exists(home_.file(QStringLiteral("h-class-6.pdf"))));
    EXPECT_FALSE(QFile::exists(home_.file(QStringLiteral("h-class-8.pdf"))));
    EXPECT_EQ(buttonTexts(state), (QStringList{"Download", "Download", "Download"}));
}

TEST_F(GroupPageTest, TheMessageCountsOnlyTheFilesReallyDeleted) {
    putFile(QStringLiteral("h-class-6.pdf"));
    putFile(QStringLiteral("h-class-7.pdf"));
    _PDFPageState* state = open(kBooks);
    // One of them can no longer be deleted as a file: a folder has taken its name.
    ASSERT_TRUE(QFile::remove(home_.file(QStringLiteral("h-class-7.pdf"))));
    // The folder is made after the page opened, so the row still reads "Open" and the delete
    // dialog lists the name; removing it as a file fails, giving 1 of 2.
    ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("h-class-7.pdf")));
    state->deleteButton()->click();
    state->deleteDialog()->selectAllRow()->click();
    state->deleteDialog()->deleteButton()->click();
    ASSERT_TRUE(waitFor([&] { return !snackText(state).isEmpty(); }));
    EXPECT_EQ(snackText(state), QStringLiteral("Deleted 1 of 2 selected files"));
    EXPECT_EQ(buttonTexts(state), (QStringList{"Download", "Open", "Download"}));
    // The entry that could not be deleted keeps its selection mark for the next attempt.
    EXPECT_TRUE(state->marks().isSelected(QStringLiteral("h-class-7.pdf")));
}

TEST_F(GroupPageTest, TwoEntriesOfOneFileShareItsMarks) {
    _PDFPageState* state = open(kShared);
    ASSERT_EQ(state->rowButtons().size(), 2u);
    state->rowButtons()[0]->click();
    ASSERT_TRUE(waitFor([&] { return buttonTexts(state) == QStringList{"Open", "Open"}; }));
    state->deleteButton()->click();
    // Both rows name one file, so after one download both read "Open" and the delete dialog lists
    // it once, counting 0/1.
    EXPECT_EQ(state->deleteDialog()->fileRows().size(), 1);
    EXPECT_EQ(state->deleteDialog()->counter()->text(), QStringLiteral("Selected: 0/1"));
}

}  // namespace
