// The reading lists and past papers: every list shows its table, every row opens the right group
// page or list, the answer sheets' two views and their back action, the theme rule and the tiles.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "app_registry.h"
#include "csatpre.h"
#include "engine/navigator.h"
#include "ncert/history.h"
#include "ncert/ncertbooksubject.h"
#include "ncert/political.h"
#include "pastpaper.h"
#include "pdfread/pdf_page.h"
#include "pdfread/reading_library_module.h"
#include "pdfread_fixture.h"
#include "topperanswersheet.h"
#include "toppernotes.h"
#include "widgets/card_row.h"

namespace {

using lumi::CardRow;
using lumi::ReadingListScreen;
using pdfread_test::StoreHome;
using pdfread_test::waitFor;

class ReadingListsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfread_test::application(); }

    // A plain widget sits at the bottom of the stack, so every pushed screen can be popped back to
    // it.
    void SetUp() override {
        ASSERT_TRUE(home_.ok());
        navigator_ = std::make_unique<engine::Navigator>();
        navigator_->push(new QWidget);
        navigator_->resize(1000, 700);
        navigator_->show();
    }
    void TearDown() override { navigator_.reset(); }

    // Pushes the screen and waits for its rows.
    template <typename Screen>
    Screen* push(Screen* screen) {
        navigator_->push(screen);
        // Rows arrive after the push, so this waits for them. EXPECT is used because gtest allows
        // ASSERT only in functions returning void.
        EXPECT_TRUE(waitFor([screen] { return !screen->rows().isEmpty(); }));
        return screen;
    }

    QStringList titles(const ReadingListScreen* screen) const {
        QStringList list;
        for (const CardRow* row : screen->rows()) {
            list.append(row->title());
        }
        return list;
    }

    // Taps row index and gives the group page it pushed (null when it pushed none).
    lumi::PDFPage* tap(ReadingListScreen* screen, int index) {
        // The tap is made on the row itself. If it pushed nothing, or not a PDFPage, the
        // qobject_cast on the top gives null.
        screen->rows().at(index)->tapped();
        return qobject_cast<lumi::PDFPage*>(navigator_->top());
    }

    StoreHome home_;
    std::unique_ptr<engine::Navigator> navigator_;
};

TEST_F(ReadingListsTest, EveryBookListRowOpensItsGroupUnderItsTitle) {
    // Covers every NCERT subject. Each row must open a group page whose title and code match its
    // entry.
    for (const lumi::NcertSubject& subject : lumi::ncertSubjects()) {
        SCOPED_TRACE(subject.title.toStdString());
        auto* screen = push(static_cast<ReadingListScreen*>(subject.screen()));
        const QList<lumi::ReadingListEntry>& entries = screen->entries();
        ASSERT_EQ(titles(screen).size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(screen->rows()[i]->iconName(), QStringLiteral("book"));
            lumi::PDFPage* page = tap(screen, i);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->title(), entries[i].title);
            EXPECT_EQ(page->code(), entries[i].code);
            // Pops the page before the next tap, because tap reads whatever is on top.
            navigator_->pop();
        }
        // Pops the subject's list, so the next subject starts from the base widget.
        navigator_->pop();
    }
}

TEST_F(ReadingListsTest, TheListsHoldTheirRowsInOrder) {
    auto* political = push(new lumi::PoliticalScienceBooksScreen);
    EXPECT_EQ(political->appBar()->title(), QStringLiteral("Political Science Books"));
    // The catalogue lists 122 before 121; a sort by code would swap them.
    EXPECT_EQ(political->entries()[7].code, QStringLiteral("PS-Class-122"));
    EXPECT_EQ(political->entries()[8].code, QStringLiteral("PS-Class-121"));
    navigator_->pop();

    auto* history = push(new lumi::HistoryBooksScreen);
    // Fourteen rows; the fourth has an en dash in its title.
    EXPECT_EQ(history->rows().size(), 14);
    EXPECT_EQ(history->rows()[3]->title(), QStringLiteral("Class 9: India and the World \u2013 I"));
    navigator_->pop();

    auto* notes = push(new lumi::TopperNotesScreen);
    EXPECT_EQ(notes->rows().size(), 10);
    for (const lumi::ReadingListEntry& entry : notes->entries()) {
        // Topper notes use each entry's title as its code.
        EXPECT_EQ(entry.title, entry.code);
    }
    navigator_->pop();

    auto* csat = push(new lumi::CSATPrepBooksScreen);
    EXPECT_EQ(titles(csat),
              (QStringList{"Verbal Reasoning", "Non-Verbal Reasoning", "General Maths"}));
    EXPECT_EQ(tap(csat, 1)->code(), QStringLiteral("Non-Verbal Reasoning"));
}

TEST_F(ReadingListsTest, TheNcertMenuOpensAFreshBookListEachTime) {
    auto* menu = push(new lumi::NCERTSubjectsScreen);
    EXPECT_EQ(titles(menu), (QStringList{"History", "Geography", "Political Science", "Economics",
                                         "Sociology", "Science", "Psychology", "Art & Culture"}));
    for (int round = 0; round < 2; ++round) {
        // Tapped twice, so each tap must push a HistoryBooksScreen of its own.
        menu->rows()[0]->tapped();
        auto* list = qobject_cast<lumi::HistoryBooksScreen*>(navigator_->top());
        ASSERT_NE(list, nullptr);
        navigator_->pop();
        // Gives the event loop a turn after the pop, before the next tap.
        lumi_test::spinFor(10);
    }
}

TEST_F(ReadingListsTest, AnswerSheetsSwitchToTheToppersAndBackWithoutLeaving) {
    auto* screen = push(new lumi::TopperAnswerSheetScreen);
    // Five categories plus the final row that switches to the topper view.
    ASSERT_EQ(screen->rows().size(), 6);
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Answer Sheets"));
    EXPECT_EQ(screen->rows().last()->title(), QStringLiteral("Topper Answer Sheets"));
    EXPECT_EQ(tap(screen, 0)->code(), QStringLiteral("Essay Answer Sheets-1"));
    navigator_->pop();
    // Waits until the answer-sheet screen is on top again before it is used.
    ASSERT_TRUE(waitFor([&] { return navigator_->top() == screen; }));

    // This row changes the screen in place to fifteen topper rows and pushes nothing.
    screen->rows().last()->tapped();
    EXPECT_EQ(navigator_->top(), screen);  // nothing pushed
    ASSERT_TRUE(screen->isTopperView());
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Topper Answer Sheets"));
    ASSERT_EQ(screen->rows().size(), 15);
    EXPECT_EQ(tap(screen, 14)->code(), QStringLiteral("Sample Candidate V AIR 10 2022"));
    navigator_->pop();
    ASSERT_TRUE(waitFor([&] { return navigator_->top() == screen; }));

    // The system back action returns to the categories; a second one leaves.
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_FALSE(screen->isTopperView());
    EXPECT_EQ(navigator_->top(), screen);
    EXPECT_EQ(screen->rows().size(), 6);
    QPointer<lumi::TopperAnswerSheetScreen> guard(screen);
    QTest::keyClick(screen, Qt::Key_Escape);
    // The second Escape, made from the category view, leaves the screen.
    EXPECT_NE(navigator_->top(), screen);

    // The arrow does the same, and a new visit starts with the categories.
    auto* again = push(new lumi::TopperAnswerSheetScreen);
    EXPECT_FALSE(again->isTopperView());
    again->rows().last()->tapped();
    // The app bar's arrow acts like the first Escape: back to the categories, still on this
    // screen.
    static_cast<QToolButton*>(again->appBar()->backButton())->click();
    EXPECT_FALSE(again->isTopperView());
    EXPECT_EQ(navigator_->top(), again);
}

TEST_F(ReadingListsTest, PastPapersOpenAPaperOrAListWhoseNamesAreTheirCodes) {
    auto* menu = push(new lumi::MainMenuScreen);
    EXPECT_EQ(menu->appBar()->title(), QStringLiteral("Past Papers"));
    // Eight rows. Row 0 opens a paper directly; rows 6 and 7 open subject lists.
    ASSERT_EQ(menu->rows().size(), 8);
    EXPECT_EQ(menu->rows()[0]->iconName(), QStringLiteral("quiz"));
    lumi::PDFPage* prelims = tap(menu, 0);
    ASSERT_NE(prelims, nullptr);
    EXPECT_EQ(prelims->title(), QStringLiteral("Prelims"));
    EXPECT_EQ(prelims->code(), QStringLiteral("Prelims"));
    navigator_->pop();

    menu->rows()[6]->tapped();
    // Row 6 pushes a subject list, not a page, so tap() would give null here; the top is cast
    // directly.
    auto* optional = qobject_cast<lumi::SubjectListScreen*>(navigator_->top());
    ASSERT_NE(optional, nullptr);
    ASSERT_TRUE(waitFor([&] { return !optional->rows().isEmpty(); }));
    EXPECT_EQ(optional->appBar()->title(), QStringLiteral("Optional Subjects"));
    EXPECT_EQ(optional->rows().size(), 43);
    EXPECT_EQ(optional->rows()[1]->title(),
              QStringLiteral("Animal Husbandary & Veterinary Science"));
    EXPECT_EQ(optional->rows()[1]->iconName(), QStringLiteral("pets"));
    EXPECT_EQ(tap(optional, 1)->code(), QStringLiteral("Animal Husbandary & Veterinary Science"));
    navigator_->pop();
    // Two pops: the subject page, then the optional-subject list, back to the menu.
    navigator_->pop();

    menu->rows()[7]->tapped();
    auto* languages = qobject_cast<lumi::SubjectListScreen*>(navigator_->top());
    ASSERT_NE(languages, nullptr);
    ASSERT_TRUE(waitFor([&] { return !languages->rows().isEmpty(); }));
    EXPECT_EQ(languages->rows().size(), 18);
    // The last of the eighteen languages; its title and code are the same.
    lumi::PDFPage* urdu = tap(languages, 17);
    EXPECT_EQ(urdu->title(), QStringLiteral("Urdu Compulsory"));
    EXPECT_EQ(urdu->code(), QStringLiteral("Urdu Compulsory"));
}

TEST_F(ReadingListsTest, ListsDrawLightWithoutTheKeyAndDarkWhenItIsTrue) {
    auto* light = push(new lumi::TopperNotesScreen);
    EXPECT_FALSE(light->settingsView()->content()->property("lumiDark").toBool());
    navigator_->pop();
    // The write finishes before the second screen is pushed, so that screen is built with dark
    // mode set.
    auto writing = home_.settings().put(lumi::settings_key::isDarkMode, true);
    pdfread_test::runVoid(std::move(writing));
    auto* dark = push(new lumi::TopperNotesScreen);
    EXPECT_TRUE(dark->settingsView()->content()->property("lumiDark").toBool());
}

TEST_F(ReadingListsTest, TheTilesOpenTheirScreensAndInterviewItsGroupPage) {
    // Installing the library registers these six tiles. Each tile's factory builds a new widget,
    // held here by a unique_ptr because it is never pushed.
    lumi::AppRegistry registry;
    lumi::installReadingLibrary(registry);
    const std::pair<const char*, const char*> tiles[] = {
        {"NCERT Books", "lumi::NCERTSubjectsScreen"},
        {"Past Paper", "lumi::MainMenuScreen"},
        {"Answer Sheet", "lumi::TopperAnswerSheetScreen"},
        {"CSAT Notes", "lumi::CSATPrepBooksScreen"},
        {"Topper Notes", "lumi::TopperNotesScreen"},
        {"Interview", "lumi::PDFPage"},
    };
    for (const auto& [title, type] : tiles) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(registry.hasTile(QString::fromLatin1(title)));
        std::unique_ptr<QWidget> screen(registry.tile(QString::fromLatin1(title))());
        EXPECT_STREQ(screen->metaObject()->className(), type);
        // Only the Interview tile builds a page directly, with its own title and code.
        if (auto* page = qobject_cast<lumi::PDFPage*>(screen.get())) {
            EXPECT_EQ(page->title(), QStringLiteral("Interview"));
            EXPECT_EQ(page->code(), QStringLiteral("Interview Transcripts"));
        }
    }
}

}  // namespace
