// The Mains search: the missing-topic offer, the paper-by-paper download with its progress and
// truthful message, the refresh, and the search field, against the local content server.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include "mains/download_progress_dialog.h"
#include "mains/mains_texts.h"
#include "mains/pyq_explanation_screen.h"
#include "mains/pyq_list_view.h"
#include "mains/pyq_search.h"
#include "mains/search_screen.h"
#include "mains/topics.h"
#include "mains_widget_fixture.h"

namespace {

using lumi::mains::DownloadProgressDialog;
using lumi::mains::SearchScreen;
using mains_test::MainsScreensTest;
using mains_test::record;
using mains_test::run;

// The two topics the sample data leaves empty.
const QStringList kEmptyTopics{"Pressure Groups", "Case Studies: Work Culture"};

// Adds search-screen helpers to the Mains fixture: opening a ready screen, awaiting the finished
// message, reading what the bulk endpoint received, seeding every topic and making one paper fail.
class MainsSearchTest : public MainsScreensTest {
  protected:
    // Waits for isReady, since the tests read openDialog() right after this returns and expect the
    // offer to be decided by then.
    SearchScreen* openSearch() {
        auto* screen = new SearchScreen;
        show(screen);
        EXPECT_TRUE(lumi_test::spinUntil([screen] { return screen->isReady(); }));
        return screen;
    }

    // Waits for the download or refresh to say how it went.
    QString waitForFinish(SearchScreen* screen, const std::function<void()>& start) {
        // The optional tells "no signal yet" apart from a finished signal with an empty text,
        // which a cancelled refresh sends.
        std::optional<QString> message;
        QObject::connect(screen, &SearchScreen::finished,
                         [&message](const QString& m) { message = m; });
        start();
        // A download of four papers gets up to 20 s; on timeout "<no end>" is returned, which
        // never equals an expected message.
        EXPECT_TRUE(lumi_test::spinUntil([&message] { return message.has_value(); }, 20000));
        return message.value_or(QStringLiteral("<no end>"));
    }

    // Every topics list the bulk endpoint received, in order.
    QList<QStringList> bulkRequests() {
        QList<QStringList> lists;
        // Each received request holds its body as a JSON string, so it is parsed again to read the
        // "topics" array, keeping request order.
        for (const QJsonValue& request : server().received("/PYQmore.php")) {
            const QJsonObject body =
                QJsonDocument::fromJson(request.toObject()["body"].toString().toUtf8()).object();
            QStringList topics;
            for (const QJsonValue& topic : body["topics"].toArray()) {
                topics << topic.toString();
            }
            lists << topics;
        }
        return lists;
    }

    // One 2020 record per topic makes every topic count as stored; the question "About <topic>?"
    // is the same text tests use to rebuild ids when deleting.
    void storeEveryTopic() {
        for (const QString& topic : lumi::mains::allTopics()) {
            seed(record(topic, 2020, QStringLiteral("About ") + topic + QStringLiteral("?")));
        }
    }

    // Tells the local server through its control endpoint to answer 500 for the bulk request
    // carrying this topic; a non-200 control reply aborts the test at once.
    void failPaperOf(const QString& topic) {
        const QByteArray body =
            QJsonDocument(QJsonObject{{"failTopic", topic}, {"status", 500}}).toJson();
        ASSERT_EQ(server().request("POST", "/__control/mains", body).status, 200);
    }
};

// With every topic stored nothing is missing, so no offer opens, and no results show before
// anything is typed.
TEST_F(MainsSearchTest, EverythingStoredMeansNoOfferAndNoResults) {
    storeEveryTopic();
    SearchScreen* screen = openSearch();
    lumi_test::spinFor(50);
    EXPECT_FALSE(screen->openDialog());
    EXPECT_TRUE(screen->results().empty());
    EXPECT_EQ(screen->findChild<engine::AppBar*>()->title(), QStringLiteral("Search PYQ"));
    EXPECT_EQ(screen->searchField()->placeholderText(),
              QStringLiteral("Search by Topic, Year, or Question"));
}

// Tapping outside the card closes the offer as a refusal; after 100 ms the bulk endpoint must
// still have received nothing.
TEST_F(MainsSearchTest, OfferClosedBesideTheDialogDownloadsNothing) {
    SearchScreen* screen = openSearch();
    lumi::ScreenDialog* offer = screen->openDialog();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->windowTitle(), QStringLiteral("PYQ Data Unavailable"));
    EXPECT_EQ(dialogText(offer),
              QStringLiteral("All PYQ data is not available. Please download the missing data."));
    ASSERT_TRUE(button(offer, "Download Data"));
    tapBeside(offer);
    EXPECT_TRUE(lumi_test::spinUntil([screen] { return !screen->openDialog(); }));
    lumi_test::spinFor(100);
    EXPECT_TRUE(bulkRequests().isEmpty());
}

// Beside the card the screen must show through the dimmed barrier; a dialog that lost its
// barrier's look covers the whole screen in the card's colour.
TEST_F(MainsSearchTest, TheDialogsDimTheScreenBesideTheirCard) {
    // Compares lightness 4 px inside the dialog's left edge, half way down, with the card's
    // centre; the barrier must be darker by more than 40.
    const auto besideIsDimmed = [](lumi::ScreenDialog* dialog) {
        const QImage picture = dialog->window()->grab().toImage();
        const QPoint beside = dialog->mapTo(dialog->window(), QPoint(4, dialog->height() / 2));
        const QColor barrier = picture.pixelColor(beside);
        const QColor card = picture.pixelColor(
            dialog->card()->mapTo(dialog->window(), dialog->card()->rect().center()));
        return barrier.lightness() + 40 < card.lightness();
    };
    SearchScreen* screen = openSearch();
    ASSERT_TRUE(lumi_test::spinUntil([screen] { return screen->openDialog(); }));
    EXPECT_TRUE(besideIsDimmed(screen->openDialog())) << "the offer";
    tapBeside(screen->openDialog());
    ASSERT_TRUE(lumi_test::spinUntil([screen] { return !screen->openDialog(); }));

    // The refresh question is the second dialog kind checked; it is told from the offer by its
    // Cancel button.
    QTest::mouseClick(screen->refreshAction(), Qt::LeftButton);
    ASSERT_TRUE(lumi_test::spinUntil([screen] { return button(screen->openDialog(), "Cancel"); }));
    EXPECT_TRUE(besideIsDimmed(screen->openDialog())) << "the refresh question";
    tapBeside(screen->openDialog());
    EXPECT_TRUE(lumi_test::spinUntil([screen] { return !screen->openDialog(); }));
}

// All topics but paper 3's are stored, so only paper 3 is requested. Progress first reads "Paper 1
// of 4" at fraction 0, then "Paper 4 of 4" at 0.75, three of four.
TEST_F(MainsSearchTest, DownloadsOnlyTheMissingPaperWithItsProgress) {
    storeEveryTopic();
    for (const QString& topic : lumi::mains::paper3Topics()) {
        run(pyqBox().deleteKey(lumi::mains::pyqId(topic, 2020, "About " + topic + "?")));
    }
    SearchScreen* screen = openSearch();
    lumi::ScreenDialog* offer = screen->openDialog();
    ASSERT_TRUE(offer);

    QStringList texts;
    QList<double> bars;
    // Everything in the lambda runs after waitForFinish has connected to finished, so the end
    // message cannot be missed.
    const QString message = waitForFinish(screen, [&] {
        QTest::mouseClick(button(offer, "Download Data"), Qt::LeftButton);
        ASSERT_TRUE(lumi_test::spinUntil([screen] {
            return qobject_cast<DownloadProgressDialog*>(screen->openDialog()) != nullptr;
        }));
        auto* progress = qobject_cast<DownloadProgressDialog*>(screen->openDialog());
        EXPECT_EQ(progress->windowTitle(), QStringLiteral("Downloading PYQs"));
        texts << progress->text();
        bars << progress->fraction();
        // Adds each later text and fraction as papersDoneChanged fires, after the first reading
        // taken above.
        QObject::connect(progress, &DownloadProgressDialog::papersDoneChanged, [&, progress] {
            texts << progress->text();
            bars << progress->fraction();
        });
        // Neither a tap beside it nor Esc closes it.
        tapBeside(progress);
        QTest::keyClick(progress, Qt::Key_Escape);
        EXPECT_TRUE(screen->openDialog());
    });
    EXPECT_EQ(message, QStringLiteral("PYQ data loaded successfully. Let's try searching now!"));
    EXPECT_EQ(snackText(), message);
    // Exactly one bulk request, with paper 3's topics, shows that papers with every topic stored
    // are skipped.
    EXPECT_EQ(bulkRequests(), QList<QStringList>{lumi::mains::paper3Topics()});
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.first(), QStringLiteral("Downloading GS Paper 1 of 4"));
    EXPECT_EQ(texts[1], QStringLiteral("Downloading GS Paper 4 of 4"));
    EXPECT_DOUBLE_EQ(bars.first(), 0.0);
    EXPECT_DOUBLE_EQ(bars[1], 0.75);
    EXPECT_TRUE(lumi_test::spinUntil([screen] { return !screen->openDialog(); }));
    // After the download no topic is missing from the store, yet the shown results stay as they
    // were.
    EXPECT_TRUE(lumi::mains::missingTopics(lumi::mains::storedRecords(pyqBox())).isEmpty());
    // The results are not recomputed by a download.
    EXPECT_TRUE(screen->results().empty());
}

// The counted number and wording follow the topics actually asked for: a full download counts 2, a
// paper-2-only download counts 1 and uses the singular "topic". Each case clears the store first,
// and a fresh search screen still offers the download.
TEST_F(MainsSearchTest, TopicsTheServerHasNothingForAreCounted) {
    // The sample data has nothing for one topic of paper 2 and one of paper 4; each download
    // counts those among the topics it asked for, and the offer comes back for them.
    struct Case {
        const char* name;
        QList<QStringList> missingPapers;
        QString message;
    };
    const QList<Case> cases{
        {"a fresh store",
         {},
         "PYQ data loaded, but the server has no questions yet for 2 topics. Let's try "
         "searching now!"},
        {"paper 2 missing",
         {lumi::mains::paper2Topics()},
         "PYQ data loaded, but the server has no questions yet for 1 topic. Let's try "
         "searching now!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps each case from seeing the records the previous case downloaded.
        run(pyqBox().clear());
        if (!c.missingPapers.isEmpty()) {
            storeEveryTopic();
            for (const QStringList& paper : c.missingPapers) {
                for (const QString& topic : paper) {
                    run(pyqBox().deleteKey(
                        lumi::mains::pyqId(topic, 2020, "About " + topic + "?")));
                }
            }
        }
        SearchScreen* screen = openSearch();
        lumi::ScreenDialog* offer = screen->openDialog();
        ASSERT_TRUE(offer);
        const QString message = waitForFinish(
            screen, [&] { QTest::mouseClick(button(offer, "Download Data"), Qt::LeftButton); });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(snackText(), message);
        EXPECT_TRUE(openSearch()->openDialog());
    }
}

// Federalism's request fails, yet all four papers are still requested; the other three are stored,
// so the missing topics are paper 2's plus the empty Case Studies topic.
TEST_F(MainsSearchTest, FailingPaperIsReportedAndTheOthersStored) {
    failPaperOf(QStringLiteral("Federalism"));
    SearchScreen* screen = openSearch();
    lumi::ScreenDialog* offer = screen->openDialog();
    ASSERT_TRUE(offer);
    const QString message = waitForFinish(
        screen, [&] { QTest::mouseClick(button(offer, "Download Data"), Qt::LeftButton); });
    EXPECT_EQ(message, QStringLiteral("Download failed for 1 of 4 papers. Please try again."));
    EXPECT_EQ(bulkRequests().size(), 4);  // one per paper, the download went on
    QStringList missing = lumi::mains::missingTopics(lumi::mains::storedRecords(pyqBox()));
    QStringList expected = lumi::mains::paper2Topics();
    expected << QStringLiteral("Case Studies: Work Culture");
    EXPECT_EQ(missing, expected);
}

// With the secondary probe host set to an unresolvable .invalid name, the download ends with the
// connection message and sends no bulk request; a later refresh ends the same way and leaves the
// seeded record.
TEST_F(MainsSearchTest, NoConnectionChangesNothing) {
    // A copy of the build settings, changed and installed as the override.
    auto offline = settings();
    offline.probeHostSecondary = "no-such-host.invalid";
    build_settings::overrideForTesting(offline);
    SearchScreen* screen = openSearch();
    lumi::ScreenDialog* offer = screen->openDialog();
    ASSERT_TRUE(offer);
    const QString message = waitForFinish(
        screen, [&] { QTest::mouseClick(button(offer, "Download Data"), Qt::LeftButton); });
    EXPECT_EQ(message, QStringLiteral("Please turn on your internet connection."));
    EXPECT_EQ(snackText(), message);
    EXPECT_TRUE(bulkRequests().isEmpty());

    seed(record("Agriculture", 2020, "Kept?"));
    const QString refresh = waitForFinish(screen, [&] {
        QTest::mouseClick(screen->refreshAction(), Qt::LeftButton);
        ASSERT_TRUE(
            lumi_test::spinUntil([screen] { return button(screen->openDialog(), "Refresh"); }));
        QTest::mouseClick(button(screen->openDialog(), "Refresh"), Qt::LeftButton);
    });
    EXPECT_EQ(refresh, QStringLiteral("Please turn on your internet connection."));
    EXPECT_EQ(pyqBox().length(), 1);  // not cleared
}

// The stale Astrology record is not served any more and must be gone after refresh; 115 records
// are what the sample server returns, leaving kEmptyTopics missing. While running, the refresh
// action is disabled and a direct second refresh call must change nothing.
TEST_F(MainsSearchTest, RefreshReplacesTheStoreWithWhatTheServerHas) {
    storeEveryTopic();
    const auto stale = record("Astrology", 2020, "Not served any more?");
    seed(stale);
    SearchScreen* screen = openSearch();
    ASSERT_FALSE(screen->openDialog());

    bool disabledWhileRunning = false;
    const QString message = waitForFinish(screen, [&] {
        QTest::mouseClick(screen->refreshAction(), Qt::LeftButton);
        ASSERT_TRUE(
            lumi_test::spinUntil([screen] { return button(screen->openDialog(), "Refresh"); }));
        lumi::ScreenDialog* question = screen->openDialog();
        EXPECT_EQ(question->windowTitle(), QStringLiteral("Refresh Database"));
        EXPECT_EQ(dialogText(question),
                  QStringLiteral("Do you want to refresh the database? This will clear all "
                                 "existing PYQ data."));
        ASSERT_TRUE(button(question, "Cancel"));
        QTest::mouseClick(button(question, "Refresh"), Qt::LeftButton);
        // isLoading is polled because the refresh starts after the dialog's button handler
        // returns.
        ASSERT_TRUE(lumi_test::spinUntil([screen] { return screen->isLoading(); }));
        disabledWhileRunning = !screen->refreshAction()->isEnabled();
        // The dialog's bar shows the progress; no busy bar of the screen shows under its card.
        ASSERT_TRUE(lumi_test::spinUntil([screen] {
            return qobject_cast<DownloadProgressDialog*>(screen->openDialog()) != nullptr;
        }));
        lumi::ScreenDialog* progress = screen->openDialog();
        // Any progress bar outside the dialog must be hidden, so only the dialog's own bar shows
        // progress.
        for (QProgressBar* bar : screen->findChildren<QProgressBar*>()) {
            if (!progress->isAncestorOf(bar)) {
                EXPECT_FALSE(bar->isVisible()) << "a busy bar under the dialog";
            }
        }
        // A second refresh while one runs does nothing.
        run(screen->_refreshDatabase());
    });
    EXPECT_TRUE(disabledWhileRunning);
    EXPECT_EQ(
        message,
        QStringLiteral("Database refreshed, but the server has no questions yet for 2 topics."));
    EXPECT_TRUE(screen->refreshAction()->isEnabled());
    EXPECT_FALSE(screen->isLoading());

    const QList<QStringList> requests = bulkRequests();
    // A refresh asks for all four papers in order, whatever the store held.
    EXPECT_EQ(requests,
              (QList<QStringList>{lumi::mains::paper1Topics(), lumi::mains::paper2Topics(),
                                  lumi::mains::paper3Topics(), lumi::mains::paper4Topics()}));
    // Only what the server returned: its sample answers, without the old ones.
    EXPECT_FALSE(pyqBox().contains(stale->id));
    EXPECT_EQ(pyqBox().length(), 115);
    EXPECT_EQ(lumi::mains::missingTopics(lumi::mains::storedRecords(pyqBox())), kEmptyTopics);
}

// One failing paper makes the refresh fail as a whole: the store keeps its one record per topic
// and nothing becomes missing.
TEST_F(MainsSearchTest, FailedRefreshKeepsTheAnswers) {
    storeEveryTopic();
    failPaperOf(QStringLiteral("Agriculture"));
    SearchScreen* screen = openSearch();
    const QString message = waitForFinish(screen, [&] {
        QTest::mouseClick(screen->refreshAction(), Qt::LeftButton);
        ASSERT_TRUE(
            lumi_test::spinUntil([screen] { return button(screen->openDialog(), "Refresh"); }));
        QTest::mouseClick(button(screen->openDialog(), "Refresh"), Qt::LeftButton);
    });
    EXPECT_EQ(message, QStringLiteral("Database refresh failed: 1 of 4 papers could not be "
                                      "downloaded. Your saved answers are unchanged."));
    EXPECT_EQ(pyqBox().length(), lumi::mains::allTopics().size());
    EXPECT_TRUE(lumi::mains::missingTopics(lumi::mains::storedRecords(pyqBox())).isEmpty());
}

// A tap beside the refresh question counts as Cancel; finished still fires, with an empty text,
// and no bulk request is sent.
TEST_F(MainsSearchTest, CancelledRefreshDoesNothing) {
    storeEveryTopic();
    SearchScreen* screen = openSearch();
    const QString message = waitForFinish(screen, [&] {
        QTest::mouseClick(screen->refreshAction(), Qt::LeftButton);
        ASSERT_TRUE(
            lumi_test::spinUntil([screen] { return button(screen->openDialog(), "Cancel"); }));
        tapBeside(screen->openDialog());  // counts as no
    });
    EXPECT_TRUE(message.isEmpty());
    EXPECT_TRUE(bulkRequests().isEmpty());
    EXPECT_EQ(pyqBox().length(), lumi::mains::allTopics().size());
}

// A 300 ms delay keeps the first bulk request in flight when the screen is destroyed; its answer
// is still stored, but after 600 ms only that one request was made and no snack was shown.
TEST_F(MainsSearchTest, DownloadAfterTheScreenWentTouchesNothing) {
    ASSERT_TRUE(server().setFault("/PYQmore.php", {{"delayMs", 300}}));
    engine::Navigator* navigator = show(new QWidget);
    auto* screen = new SearchScreen;
    navigator->push(screen);
    ASSERT_TRUE(lumi_test::spinUntil([screen] { return screen->isReady(); }));
    QTest::mouseClick(button(screen->openDialog(), "Download Data"), Qt::LeftButton);
    ASSERT_TRUE(lumi_test::spinUntil([screen] {
        return qobject_cast<DownloadProgressDialog*>(screen->openDialog()) != nullptr;
    }));
    navigator->back();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // as the event loop does
    // The answer in flight is stored; no further paper is asked for and nothing is said.
    EXPECT_TRUE(lumi_test::spinUntil([] { return !pyqBox().isEmpty(); }));
    lumi_test::spinFor(600);
    EXPECT_EQ(bulkRequests().size(), 1);
    EXPECT_TRUE(snackText().isEmpty());
}

// The full seed leaves two topics empty, so the offer opens and is dismissed first. Matching
// ignores case, and a cleared field lists all 115 records, newest year first.
TEST_F(MainsSearchTest, FieldSearchesEveryStoredAnswer) {
    seedEverything();
    SearchScreen* screen = openSearch();
    lumi::ScreenDialog* offer = screen->openDialog();  // the two empty topics
    ASSERT_TRUE(offer);
    tapBeside(offer);

    const auto years = [screen] {
        QList<qint64> out;
        for (const auto& r : screen->results()) {
            out << r->year;
        }
        return out;
    };
    QTest::keyClicks(screen->searchField(), "2019");
    ASSERT_FALSE(screen->results().empty());
    // A year query may match the year, the id or the question, so each hit is checked against all
    // three.
    for (const auto& r : screen->results()) {
        EXPECT_TRUE(QString::number(r->year).contains("2019") || r->id.contains("2019") ||
                    r->question.contains("2019"));
    }
    screen->searchField()->setText(QStringLiteral("CASE STUDIES: ATTITUDE"));
    ASSERT_EQ(screen->results().size(), 2u);
    EXPECT_EQ(screen->results()[0]->topic, QStringLiteral("Case Studies: Attitude"));
    // Search rows add " Paper N" after the year, unlike the rows of a topic's list.
    EXPECT_EQ(screen->list()->model()->index(0, 0).data().toString(),
              screen->results()[0]->question +
                  " Year: " + QString::number(screen->results()[0]->year) + " Paper 4");
    screen->searchField()->setText(QStringLiteral("no such words anywhere"));
    EXPECT_TRUE(screen->results().empty());
    screen->searchField()->clear();
    EXPECT_EQ(screen->results().size(), 115u);
    const QList<qint64> all = years();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), std::greater<>()));

    // Choosing a result opens the reader.
    // The list lays its cards out in batches; it takes clicks once the last one is placed.
    const QModelIndex firstIndex = screen->list()->model()->index(0, 0);
    // Row 114 is the last of 115; the click waits until that row has a height, as the comment
    // above explains.
    const QModelIndex lastIndex = screen->list()->model()->index(114, 0);
    ASSERT_TRUE(
        lumi_test::spinUntil([&] { return screen->list()->visualRect(lastIndex).height() > 0; }));
    lumi_test::spinFor(20);
    const QRect first = screen->list()->visualRect(firstIndex);
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(top<lumi::mains::PYQExplanationScreen>());
}

// The note shows only for a miss with text, over a full or an empty store; a hit, or an empty
// field over either store, leaves it hidden.
TEST_F(MainsSearchTest, ASearchThatFindsNothingSaysSo) {
    struct Case {
        const char* what;
        bool stored;
        const char* text;
        bool found;
        bool note;
    };
    const Case cases[] = {
        {"a miss", true, "no such words anywhere", false, true},
        {"a hit", true, "2019", true, false},
        {"an empty field lists the store", true, "", true, false},
        {"a miss in an empty store", false, "ethics", false, true},
        {"an empty field over an empty store", false, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(pyqBox().clear());
        if (c.stored) {
            seedEverything();
        }
        SearchScreen* screen = openSearch();
        if (lumi::ScreenDialog* offer = screen->openDialog()) {
            tapBeside(offer);
        }
        QLabel* note = screen->noMatchesNote();
        EXPECT_FALSE(note->isVisible());  // nothing typed yet
        // Typed over an earlier text, so that even the empty field is a change.
        QTest::keyClicks(screen->searchField(), "x");
        screen->searchField()->setText(QString::fromLatin1(c.text));
        // !empty() == found compares the result state with the case's expected hit.
        EXPECT_TRUE(lumi_test::spinUntil([&] { return !screen->results().empty() == c.found; }));
        EXPECT_EQ(note->isVisible(), c.note);
        if (c.note) {
            EXPECT_EQ(note->text(), "No questions match your search.");
        }
    }
}

// A store too large to search in the keystroke's turn: the searches run away from it, and what
// stays on the list is what the last text finds, by the same rule, even when an earlier and
// broader search ends later.
TEST_F(MainsSearchTest, LargeStoreShowsWhatTheLastTextFinds) {
    // 6000 records cycle through the topics and through years 2000 to 2024 (i % 25), so each query
    // below has hits; "QUESTION 12" checks case-insensitive matching against texts like "Question
    // 12: ...".
    lumi::mains::PyqList many;
    const QStringList topics = lumi::mains::allTopics();
    for (int i = 0; i < 6000; ++i) {
        const QString topic = topics[i % topics.size()];
        many.push_back(record(topic, 2000 + i % 25,
                              QStringLiteral("Question %1: how does %2 shape India?").arg(i).arg(topic)));
    }
    run(lumi::mains::putRecords(pyqBox(), many));
    SearchScreen* screen = openSearch();
    EXPECT_FALSE(screen->openDialog());
    const lumi::mains::PyqList stored = lumi::mains::storedRecords(pyqBox());
    for (const QString& text : {QStringLiteral("ethics"), QStringLiteral("2019"), QString(),
                                QStringLiteral("QUESTION 12")}) {
        SCOPED_TRACE(text.toStdString());
        // Clearing then typing key by key starts one search per letter, so earlier searches can
        // finish after the last one.
        screen->searchField()->clear();
        QTest::keyClicks(screen->searchField(), text);
        // Computed directly from the stored list, independent of the screen's asynchronous
        // searches.
        const lumi::mains::PyqList expected = lumi::mains::searchRecords(stored, text);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(lumi_test::spinUntil([&] { return screen->results() == expected; }));
        // Waits past the match so a superseded search ending late would show up as a changed list.
        lumi_test::spinFor(50);  // a late, superseded search must not replace them
        EXPECT_TRUE(screen->results() == expected);
        EXPECT_EQ(screen->list()->model()->rowCount(), static_cast<int>(expected.size()));
    }
}

// The info action answers with a snack message, checked by its text.
TEST_F(MainsSearchTest, InformationAction) {
    storeEveryTopic();
    SearchScreen* screen = openSearch();
    QTest::mouseClick(screen->infoAction(), Qt::LeftButton);
    EXPECT_EQ(snackText(),
              QStringLiteral("Use Refresh Icon to Update Database / Explanations, etc."));
}

}  // namespace
