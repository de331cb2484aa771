// The custom random test: the dialog's choices and their rules, which stored questions a choice
// admits, the draw, the generated name under a seeded generator, and the dialog's paths into the
// player or to its messages.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>

#include <set>

#include "browsers_fixture.h"
#include "pyq_random_test.h"
#include "pyq_screen.h"

namespace {

using namespace browsers_test;
namespace rt = lumi::random_test;

// Wraps `mcqs_test::question` in a shared const Test, with `n` as its number and the given type,
// subject and year. Questions made without `n` all share number 1, but each call still yields a
// distinct pointer, which is what the pointer sets below compare.
TestPtr stored(const char* type, const char* subject, const char* year, int n = 1) {
    return std::make_shared<const lumi::Test>(mcqs_test::question(
        QString::number(n), QStringLiteral("T"), QString::fromUtf8(type),
        QString::fromUtf8(subject), 2, QString::fromUtf8(year)));
}

// Fixes the defaults: GS mode, no subject, "2011 - 2024" and 15 questions. GS lists seven subjects
// and two year ranges; CSAT lists two subjects and just the later range.
TEST(RandomTestChoice, ModesSubjectsAndRanges) {
    rt::Choice choice;
    EXPECT_TRUE(choice.gs);
    EXPECT_TRUE(choice.subjects.isEmpty());
    EXPECT_EQ(choice.range, "2011 - 2024");
    EXPECT_EQ(choice.count, 15);
    EXPECT_EQ(rt::subjectsFor(true),
              QStringList({"Ancient Medieval", "Modern India", "Indian Economy", "Indian Polity",
                           "Ecology and Environment", "Science and Technology", "Geography"}));
    EXPECT_EQ(rt::subjectsFor(false), QStringList({"CSAT Passages", "CSAT Maths and Reasoning"}));
    EXPECT_EQ(rt::yearRangesFor(true), QStringList({"1995 - 2024", "2011 - 2024"}));
    EXPECT_EQ(rt::yearRangesFor(false), QStringList({"2011 - 2024"}));

    // Toggling a subject on appends it to `subjects`, and toggling it off removes that one entry
    // and leaves the rest in place.
    choice.toggleSubject("Geography", true);
    choice.toggleSubject("Modern India", true);
    EXPECT_EQ(choice.subjects, QStringList({"Geography", "Modern India"}));
    choice.toggleSubject("Geography", false);
    EXPECT_EQ(choice.subjects, QStringList({"Modern India"}));
    // GS again still empties the subjects.
    choice.chooseGs();
    EXPECT_TRUE(choice.subjects.isEmpty());

    // "1995 - 2024" exists only in GS, so switching to CSAT must drop the chosen subjects and fall
    // back to "2011 - 2024". Switching back to GS keeps that fallback rather than restoring the
    // wider range.
    choice.range = "1995 - 2024";
    choice.toggleSubject("Geography", true);
    choice.chooseCsat();
    EXPECT_FALSE(choice.gs);
    EXPECT_TRUE(choice.subjects.isEmpty());
    EXPECT_EQ(choice.range, "2011 - 2024");
    choice.chooseGs();
    EXPECT_EQ(choice.range, "2011 - 2024");
    // The start year is read from the front of the range text, so "1995 - 2024" gives 1995.
    EXPECT_EQ(rt::startYearOf("1995 - 2024"), 1995);
    EXPECT_EQ(rt::startYearOf("2011 - 2024"), 2011);
}

// Each case stores one question and asks `randomPool` about it alone, so the pool holds one entry
// when the question is admitted and none otherwise. Admission needs all of these: type exactly
// "PYQ", a whole year from the start year up to 2024, a subject among those chosen with the same
// case, and a subject of the chosen mode.
TEST(RandomTestPool, AdmitsOnlyPreviousYearQuestionsOfTheChoice) {
    struct Case {
        const char* what;
        TestPtr test;
        QStringList subjects;
        int startYear;
        bool gs;
        bool admitted;
    };
    const QStringList geo{"Geography"};
    const QStringList csat{"CSAT Passages"};
    const Case cases[] = {
        {"first year of the range", stored("PYQ", "Geography", "2011"), geo, 2011, true, true},
        {"last year", stored("PYQ", "Geography", "2024"), geo, 2011, true, true},
        {"before the range", stored("PYQ", "Geography", "2010"), geo, 2011, true, false},
        {"full range", stored("PYQ", "Geography", "1995"), geo, 1995, true, true},
        {"after 2024", stored("PYQ", "Geography", "2025"), geo, 1995, true, false},
        {"year with a suffix", stored("PYQ", "Geography", "2019-20"), geo, 1995, true, false},
        {"no year", stored("PYQ", "Geography", ""), geo, 1995, true, false},
        {"test series", stored("Test Series", "Geography", "2019"), geo, 1995, true, false},
        {"reworded", stored("Modified PYQ", "Geography", "2019"), geo, 1995, true, false},
        {"subject not chosen", stored("PYQ", "Indian Polity", "2019"), geo, 1995, true, false},
        {"subject case differs", stored("PYQ", "geography", "2019"), geo, 1995, true, false},
        {"CSAT in CSAT mode", stored("PYQ", "CSAT Passages", "2019"), csat, 2011, false, true},
        {"CSAT in GS mode", stored("PYQ", "CSAT Passages", "2019"), csat, 2011, true, false},
        {"GS in CSAT mode", stored("PYQ", "Geography", "2019"), geo, 2011, false, false},
    };
    // The trace names the failing case, since every case runs through the same two lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestList pool = rt::randomPool({c.test}, c.subjects, c.startYear, c.gs);
        EXPECT_EQ(pool.size(), c.admitted ? 1u : 0u);
    }
}

TEST(RandomTestDraw, TakesTheCountAtRandomAndAWholePoolInRandomOrder) {
    TestList pool;
    // Twenty distinct questions numbered 0 to 19, all admitted alike, so any difference in a draw
    // comes from the generator alone.
    for (int i = 0; i < 20; ++i) {
        pool.push_back(stored("PYQ", "Geography", "2019", i));
    }
    // A fixed seed keeps the shuffle repeatable, so the inequality at the end of this block cannot
    // fail on one run and pass on the next.
    std::mt19937_64 random(7);
    // Asking for exactly the pool's size must return every pointer once; the set comparison checks
    // membership, and the next line checks that the order changed.
    const TestList all = rt::drawQuestions(pool, 20, random);
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(std::set<TestPtr>(all.begin(), all.end()), std::set<TestPtr>(pool.begin(), pool.end()));
    EXPECT_NE(all, pool);  // a fixed seed that happens to keep the order would be 1 in 20!

    // The generator continues from its state after the first draw. The distinct-set size of 15
    // shows that no question is drawn twice within one test.
    const TestList some = rt::drawQuestions(pool, 15, random);
    EXPECT_EQ(some.size(), 15u);
    EXPECT_EQ(std::set<TestPtr>(some.begin(), some.end()).size(), 15u);
    // The same seed draws the same test.
    std::mt19937_64 a(99);
    // Two generators seeded alike must give equal lists, so the draw depends only on the pool, the
    // count and the generator's state.
    std::mt19937_64 b(99);
    EXPECT_EQ(rt::drawQuestions(pool, 15, a), rt::drawQuestions(pool, 15, b));

    // Every question of the pool is drawn in some test: the draw reaches the whole pool.
    std::set<TestPtr> seen;
    // Fifty rounds of two make a hundred picks over twenty questions. Every question must turn up
    // at least once, so a draw that kept to one part of the pool would fail here.
    for (int round = 0; round < 50; ++round) {
        for (const TestPtr& t : rt::drawQuestions(pool, 2, random)) {
            seen.insert(t);
        }
    }
    EXPECT_EQ(seen.size(), pool.size());
}

// A name is the prefix ("RQA-" for the 1995 range, "RQB-" for the 2011 range, then "GS " or "CSAT
// "), keywords joined by '-', a space, and the date as ddMM. Keywords are capped at three, so five
// subjects still give three, and an unknown subject gives none.
TEST(RandomTestName, FormWithKeywordsAndDate) {
    struct Case {
        QStringList subjects;
        bool gs;
        const char* range;
        const char* prefix;
        int keywords;
    };
    const Case cases[] = {
        {{"CSAT Maths and Reasoning"}, false, "2011 - 2024", "RQB-CSAT ", 1},
        {{"Geography", "Modern India"}, true, "1995 - 2024", "RQA-GS ", 2},
        {{"Geography", "Modern India", "Indian Polity"}, true, "2011 - 2024", "RQB-GS ", 3},
        {{"Geography", "Modern India", "Indian Polity", "Indian Economy", "Ancient Medieval"},
         true, "1995 - 2024", "RQA-GS ", 3},
        // A subject the table lacks adds no keyword.
        {{"Geography", "Unknown Subject"}, true, "2011 - 2024", "RQB-GS ", 1},
    };
    // Geography's three keywords; the unknown-subject case must draw its one keyword from these.
    const QStringList geography{"Physical", "Economic", "Human"};
    const QDate date(2026, 3, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE((c.prefix + c.subjects.join(",")).toStdString());
        // Each case gets its own generator seeded with 11, so every case's name is reproducible on
        // its own.
        std::mt19937_64 random(11);
        const QString name = rt::generateTestName(c.subjects, c.gs, c.range, random, date);
        ASSERT_TRUE(name.startsWith(c.prefix)) << name.toStdString();
        ASSERT_TRUE(name.endsWith(" 0703")) << name.toStdString();
        // Cuts the prefix and the five-character " ddMM" tail. For "RQB-GS Physical 0703", the
        // call mid(7, 20 - 7 - 5) yields "Physical", a single keyword.
        const QString middle = name.mid(int(strlen(c.prefix)), name.size() - int(strlen(c.prefix)) - 5);
        const QStringList keywords = middle.split('-');
        EXPECT_EQ(keywords.size(), c.keywords) << name.toStdString();
        // No keyword may repeat within one name.
        EXPECT_EQ(QSet<QString>(keywords.begin(), keywords.end()).size(), keywords.size());
        if (c.subjects == QStringList({"Geography", "Unknown Subject"})) {
            EXPECT_TRUE(geography.contains(keywords.first()));
        }
    }
    // Each subject's keyword is one of its three, and all three turn up.
    std::mt19937_64 random(5);
    QSet<QString> seen;
    // Sixty draws for one subject must produce exactly its three keywords: none missing and none
    // from another subject.
    for (int i = 0; i < 60; ++i) {
        seen.insert(rt::nameKeywords({"CSAT Maths and Reasoning"}, random).first());
    }
    EXPECT_EQ(seen, QSet<QString>({"Aptitude", "Logic", "Data"}));
}

// Runs the dialog on a pushed subject screen and records the screen's report of how a random test
// ended.
class RandomTestDialogFlow : public BrowsersTest {
  protected:
    void SetUp() override {
        BrowsersTest::SetUp();
        screen_ = push(new PYQSubjectScreen);
        // The dialog is opened from the first extra row, which exists only after loading, so setup
        // waits for the rows before any test clicks them.
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return !screen_->state()->extraRows().isEmpty(); }));
        // `ended_` stays false until the screen reports an end; `opened_` then holds whether the
        // player was opened.
        QObject::connect(screen_->state(), &_PYQSubjectScreenState::randomTestEnded,
                         [this](bool opened) { ended_ = true, opened_ = opened; });
    }

    // Returns null when no dialog with that title appears, so every caller asserts on the result
    // before using it.
    RandomTestDialog* openDialog() {
        click(screen_->state()->extraRows().first());
        ScreenDialog* dialog = waitForDialog("Create Custom Test");
        return dialog ? dialog->findChild<RandomTestDialog*>() : nullptr;
    }
    // Matches the chip text exactly and returns null when no chip carries that subject.
    static QAbstractButton* chip(RandomTestDialog* content, const QString& subject) {
        for (QAbstractButton* shown : content->subjectChips()) {
            if (shown->text() == subject) {
                return shown;
            }
        }
        return nullptr;
    }
    // Chooses in the dialog as a candidate does, then presses "Start Test".
    void startWith(RandomTestDialog* content, const QStringList& subjects, bool gs = true,
                   const char* range = "2011 - 2024", int count = 15) {
        // The mode is chosen first because it clears subjects and resets the range, which would
        // undo any chips or range picked before it.
        click(content->modeButton(gs));
        for (const QString& subject : subjects) {
            click(chip(content, subject));
        }
        QComboBox* ranges = content->rangeBox();
        ranges->setCurrentIndex(ranges->findText(range));
        // `setCurrentIndex` alone does not emit `activated`, which Qt sends only for a user's
        // pick, so the test emits it to reach the dialog's handler as a real choice would.
        emit ranges->activated(ranges->currentIndex());
        QComboBox* counts = content->countBox();
        counts->setCurrentIndex(counts->findText(QString::number(count)));
        emit counts->activated(counts->currentIndex());
        // Presses the dialog's "Start Test" button, which starts the flow whose end `waitEnded`
        // observes.
        answer(screen_->state()->randomTestDialog(), "Start Test");
    }
    // Returns whether the end arrived within the wait. `*opened` is copied either way, so callers
    // must check the return value first.
    bool waitEnded(bool* opened) {
        const bool ended = mcqs_test::waitUntil([&] { return ended_; });
        *opened = opened_;
        return ended;
    }

    PYQSubjectScreen* screen_ = nullptr;
    bool ended_ = false;
    bool opened_ = false;
};

TEST_F(RandomTestDialogFlow, DialogStartsFreshAndFollowsTheModeRules) {
    RandomTestDialog* content = openDialog();
    ASSERT_NE(content, nullptr);
    // GS is chosen explicitly and then widened to the 1995 range, so the CSAT switch below has
    // state to clear.
    click(content->modeButton(true));
    click(chip(content, "Geography"));
    EXPECT_EQ(content->choice().subjects, QStringList({"Geography"}));
    content->rangeBox()->setCurrentIndex(content->rangeBox()->findText("1995 - 2024"));
    emit content->rangeBox()->activated(content->rangeBox()->currentIndex());
    EXPECT_EQ(content->choice().range, "1995 - 2024");

    // The switch must reset the range box to its single CSAT entry and rebuild the chips as the
    // two CSAT subjects, none of them checked.
    click(content->modeButton(false));
    EXPECT_TRUE(content->modeButton(false)->isChecked());
    EXPECT_FALSE(content->modeButton(true)->isChecked());
    EXPECT_TRUE(content->choice().subjects.isEmpty());
    EXPECT_EQ(content->rangeBox()->currentText(), "2011 - 2024");
    EXPECT_EQ(content->rangeBox()->count(), 1);
    QStringList chips;
    for (QAbstractButton* shown : content->subjectChips()) {
        chips << shown->text();
        EXPECT_FALSE(shown->isChecked());
    }
    EXPECT_EQ(chips, QStringList({"CSAT Passages", "CSAT Maths and Reasoning"}));

    // Cancelled, then opened again: GS, nothing chosen, "2011 - 2024" and 15.
    answer(screen_->state()->randomTestDialog(), "Cancel");
    // Waits until the state no longer holds a dialog, so the dialog opened next is a new one
    // rather than the cancelled one.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return !screen_->state()->randomTestDialog(); }));
    content = openDialog();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->modeButton(true)->isChecked());
    EXPECT_TRUE(content->choice().subjects.isEmpty());
    EXPECT_EQ(content->rangeBox()->currentText(), "2011 - 2024");
    EXPECT_EQ(content->countBox()->currentText(), "15");
    // Seven chips again: a new dialog starts in GS whatever mode the last one ended in.
    EXPECT_EQ(content->subjectChips().size(), 7);
}

TEST_F(RandomTestDialogFlow, BackKeysCloseOnlyTheDialog) {
    // The navigator pops its top screen on these keys; over the dialog they must close the
    // dialog alone, wherever the focus is inside it.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool onField;
    };
    const Case cases[] = {
        {"Esc on the card", Qt::Key_Escape, Qt::NoModifier, false},
        {"Esc on a drop-down", Qt::Key_Escape, Qt::NoModifier, true},
        {"Alt+Left on the card", Qt::Key_Left, Qt::AltModifier, false},
        {"Alt+Left on a drop-down", Qt::Key_Left, Qt::AltModifier, true},
    };
    // Each round opens a new dialog, because the previous round closed its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RandomTestDialog* content = openDialog();
        ASSERT_NE(content, nullptr);
        // The `QPointer` turns null if the dialog is deleted, so the wait below accepts a dialog
        // that is either deleted or only hidden.
        QPointer<ScreenDialog> dialog = screen_->state()->randomTestDialog();
        QWidget* target = c.onField ? static_cast<QWidget*>(content->countBox()) : dialog.data();
        target->setFocus();
        QTest::keyClick(target, c.key, c.modifiers);
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return !dialog || !dialog->isVisible(); }, 3000));
        // Spinning a little longer lets a late pop by the navigator show up before the checks.
        lumi_test::spinFor(50);
        EXPECT_EQ(navigator_->top(), screen_);
        EXPECT_FALSE(screen_->state()->randomTestDialog());
        // Closing by key must not count as the end of a random test.
        EXPECT_FALSE(ended_);
    }
}

TEST_F(RandomTestDialogFlow, HeadingsAreDrawnBold) {
    RandomTestDialog* content = openDialog();
    ASSERT_NE(content, nullptr);
    for (const char* text : {"Select Subjects:", "Select Year Range:", "Number of Questions:"}) {
        SCOPED_TRACE(text);
        QLabel* heading = nullptr;
        // If two labels share the text, the last one found is the one checked.
        for (QLabel* label : content->findChildren<QLabel*>()) {
            if (label->text() == text) {
                heading = label;
            }
        }
        ASSERT_NE(heading, nullptr);
        ASSERT_TRUE(heading->isVisible());
        // The font the theme's style sheet leaves it, which is the one it is drawn in.
        EXPECT_TRUE(QFontInfo(heading->font()).bold());
    }
}

TEST_F(RandomTestDialogFlow, EscOnAnOpenListClosesOnlyTheList) {
    RandomTestDialog* content = openDialog();
    ASSERT_NE(content, nullptr);
    QPointer<ScreenDialog> dialog = screen_->state()->randomTestDialog();
    for (QComboBox* box : {content->rangeBox(), content->countBox()}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Records the shown choice so the checks can prove that Esc left it unchanged.
        const QString shown = box->currentText();
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return list->isVisible(); }, 3000));
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return !list->isVisible(); }, 3000));
        lumi_test::spinFor(50);
        // This is an assert rather than an expect, because the final Esc below needs the dialog to
        // still be open.
        ASSERT_TRUE(dialog && dialog->isVisible());
        EXPECT_EQ(navigator_->top(), screen_);
        EXPECT_EQ(box->currentText(), shown);
    }
    // The next Esc closes the dialog.
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_TRUE(mcqs_test::waitUntil([&] { return !dialog || !dialog->isVisible(); }, 3000));
    EXPECT_EQ(navigator_->top(), screen_);
}

TEST_F(RandomTestDialogFlow, StartWithoutSubjectKeepsTheDialogOpen) {
    RandomTestDialog* content = openDialog();
    ASSERT_NE(content, nullptr);
    // Starts with nothing chosen; the dialog must refuse and stay up for another try.
    answer(screen_->state()->randomTestDialog(), "Start Test");
    EXPECT_TRUE(waitForMessage("Please select at least one subject"));
    EXPECT_TRUE(screen_->state()->randomTestDialog());
    EXPECT_TRUE(screen_->state()->randomTestDialog()->isVisible());
}

TEST_F(RandomTestDialogFlow, IncompleteBankAsksAndThenGivesUp) {
    store({mcqs_test::question("1", "Revolt PYQ 1", "PYQ", "Modern India", 2, "2019")});
    RandomTestDialog* content = openDialog();
    ASSERT_NE(content, nullptr);
    // `opened` starts true so that the false below can only come from `waitEnded`'s copy.
    bool opened = true;
    startWith(content, {"Modern India"});
    ScreenDialog* prompt = waitForDialog("Download MCQs(PYQ & Test)");
    ASSERT_NE(prompt, nullptr);
    // Declining the download ends the flow unopened, and then the message follows.
    answer(prompt, "Close");
    ASSERT_TRUE(waitEnded(&opened));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(waitForMessage("Not all tests are downloaded. Please download them and try again."));
    EXPECT_EQ(navigator_->top(), screen_);
}

TEST_F(RandomTestDialogFlow, TooFewQuestionsForTheChoice) {
    store(completeBank());  // four "PYQ" questions of 2019 in the chosen subjects
    RandomTestDialog* content = openDialog();
    ASSERT_NE(content, nullptr);
    bool opened = true;
    // The default count of 15 exceeds what these subjects hold, so the flow ends without opening
    // the player.
    startWith(content, {"Modern India", "Geography"});
    ASSERT_TRUE(waitEnded(&opened));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(waitForMessage("Not enough questions available. Please adjust your selection."));
}

TEST_F(RandomTestDialogFlow, OpensThePlayerWithTheDrawnQuestions) {
    std::vector<lumi::Test> bank = completeBank();
    for (int i = 0; i < 30; ++i) {
        // Twenty admitted, ten of years outside the range or of CSAT.
        const char* year = i < 20 ? "2015" : i < 25 ? "2009" : "2025";
        bank.push_back(mcqs_test::question(QString::number(100 + i), "Extra", "PYQ",
                                           i % 2 ? "Geography" : "Indian Economy", 2, year));
    }
    store(bank);
    // Seeds the generator the dialog uses, making both the draw and the name repeatable.
    rt::seed(42);
    RandomTestDialog* content = openDialog();
    ASSERT_NE(content, nullptr);
    // `opened` starts false so that a true result must come from the screen's report.
    bool opened = false;
    startWith(content, {"Geography", "Indian Economy"}, true, "2011 - 2024", 20);
    ASSERT_TRUE(waitEnded(&opened));
    ASSERT_TRUE(opened);
    auto* player = waitForTop<McqTestScreen>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->testType(), "PYQ");
    // The name carries the day it was made, so the expected date is taken from today.
    const QString date = QDate::currentDate().toString("ddMM");
    // "RQB" follows from the 2011 range, with two keywords because two subjects were chosen.
    EXPECT_TRUE(QRegularExpression("^RQB-GS (Physical|Economic|Human|Fiscal|Monetary|Trade)-"
                                   "(Physical|Economic|Human|Fiscal|Monetary|Trade) " +
                                   date + "$")
                    .match(player->testName())
                    .hasMatch())
        << player->testName().toStdString();
    ASSERT_TRUE(player->givenQuestions().has_value());
    const QuestionMaps& maps = *player->givenQuestions();
    ASSERT_EQ(maps.size(), 20);
    QSet<QString> numbers;
    for (const QuestionMap& map : maps) {
        numbers.insert(map.questionNumber);
        // The catalogue's own 2019 question of Geography may be drawn too.
        EXPECT_TRUE(map.year == "2015" || map.year == "2019") << map.year.toStdString();
        EXPECT_TRUE(map.subject == "Geography" || map.subject == "Indian Economy");
        EXPECT_FALSE(map.type.has_value());
        EXPECT_EQ(map.options[1], map.answer);
    }
    // Twenty distinct numbers: the player received no question twice.
    EXPECT_EQ(numbers.size(), 20);
}

}  // namespace
