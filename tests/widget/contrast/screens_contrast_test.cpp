// Every screen and dialog a candidate reaches from the home screen, in both themes, with every
// text readable against what is behind it (see readability.h). Each trip starts a root window of
// its own at the home screen, goes where the candidate goes, and ends with the measurement.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include "engine/navigator.h"
#include "home_screen.h"
#include "lumi/store/box.h"
#include "mcqs/explanation_screen.h"
#include "mcqs/mcq_test_screen.h"
#include "my_app.h"
#include "pdfread/delete_files_dialog.h"
#include "pdfread/file_marks.h"
#include "pdfread/multi_download_dialog.h"
#include "pdfread/pdf_viewer.h"
#include "pdfread_fixture.h"
#include "theme_provider.h"
#include "widgets/modern_dropdown.h"
#include "readability.h"
#include "settings_store.h"
#include "test_server.h"
#include "test_wait.h"
#include "trip.h"

namespace {

using contrast_test::Program;
using contrast_test::Trip;

// Questions numbered from 1 whose second option is right.
lumi::QuestionMaps questions(int count) {
    // Each question n gets options "n a" to "n d" and the answer "n b", so a given answer of "n b"
    // is right and any other option is wrong; the explanation trips below rely on this.
    lumi::QuestionMaps all;
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        lumi::QuestionMap map;
        map.questionNumber = n;
        map.year = QStringLiteral("2020");
        map.subject = QStringLiteral("Indian Polity");
        map.topic = QStringLiteral("Topic");
        map.test = QStringLiteral("Polity 1");
        map.question = QStringLiteral("Which of these is question ") + n + QStringLiteral("?");
        map.options = {n + " a", n + " b", n + " c", n + " d"};
        map.answer = n + " b";
        map.explanation = QStringLiteral("Because of ") + n;
        all.append(map);
    }
    return all;
}

// The fault goes to the test server as a JSON body; an empty file name leaves out the "file" key,
// as the stall set for the whole download dialog does. Only a 200 reply counts as success.
bool setDocumentFault(const QString& file, QJsonObject fault) {
    if (!file.isEmpty()) {
        fault.insert(QStringLiteral("file"), file);
    }
    return Program::instance()
               .server()
               .request("POST", "/__control/documents", QJsonDocument(fault).toJson())
               .status == 200;
}

// How a trip is made: its window's size (a tall one shows a long page whole), and what runs
// before each trip's start and after its window is measured.
struct Setting {
    // A trip's window is 1280 by 720 unless a setting asks for more, as the tall one for the How
    // to Use cards does.
    QSize window = QSize(1280, 720);
    // Either function may be left empty, and then it is skipped.
    std::function<void()> before;
    std::function<void()> after;
};

class ScreensContrast : public ::testing::Test {
  protected:
    // Makes the shared program once before the suite's first trip, so every trip of the suite uses
    // the same one.
    static void SetUpTestSuite() { Program::instance(); }

    // Both themes of one trip: the steps lead to the state to measure and say whether they got
    // there.
    void expectReadable(const std::string& name, const std::function<bool(Trip&)>& steps,
                        const Setting& setting = {}) {
        // Dark is measured first, then light. before and after run around each theme, so a setting
        // that changes stored state puts it back before the second theme starts over.
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(name + (dark ? ", dark" : ", light"));
            if (setting.before) {
                setting.before();
            }
            {
                // The trip lives in its own block, so it is destroyed before after() runs, and its
                // window is measured as the last thing done with it.
                Trip trip(dark, setting.window);
                // A failed assertion returns from expectReadable at once, so neither after() nor
                // the other theme runs for this name.
                ASSERT_TRUE(trip.ok());
                ASSERT_TRUE(steps(trip));
                expectNothingUnreadable();
            }
            if (setting.after) {
                setting.after();
            }
        }
    }

    static void expectNothingUnreadable() {
        // One line per finding from describe(), joined with newlines; empty means every text
        // passed.
        const QString found = readability::unreadableShownText();
        EXPECT_TRUE(found.isEmpty()) << "unreadable:\n" << found.toStdString();
    }
};

// One program per tile, so that the tiles' trips run side by side.
class TileContrast : public ScreensContrast, public ::testing::WithParamInterface<int> {};

TEST_P(TileContrast, TheFirstScreenOfTheHomeTile) {
    // The parameter indexes kHomeTiles, and the tile is found by its title.
    const lumi::HomeTile& tile = lumi::kHomeTiles[GetParam()];
    const QString title = QString::fromLatin1(tile.title);
    expectReadable(tile.title, [&](Trip& trip) {
        if (!trip.tapTile(title)) {
            return false;
        }
        // Waits 2500 before measuring, so the tile's first screen has time to fill in.
        trip.settle(2500);
        return true;
    });
}

// One case per tile, from 0 to the table's size. The case name is the title with its spaces
// erased, because test names may not hold spaces; a tile titled "Prelims PYQ" gives "PrelimsPYQ".
INSTANTIATE_TEST_SUITE_P(EveryTile, TileContrast,
                         ::testing::Range(0, int(std::size(lumi::kHomeTiles))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = lumi::kHomeTiles[info.param].title;
                             std::erase(name, ' ');
                             return name;
                         });

TEST_F(ScreensContrast, TheSyllabusTrackerItsChaptersSectionsAndDialogs) {
    const auto toSubject = [](Trip& trip) {
        // Opens the tracker, taps its first item and waits, with a limit of 100, for a new screen
        // on top.
        return trip.tapTile("Syllabus") && trip.tapNth(0) && trip.waitForNewTop(nullptr, 100);
    };
    expectReadable("chapters", toSubject);
    expectReadable("sections sheet", [&](Trip& trip) {
        // A second first-item tap, now on the chapters screen, opens the sections sheet; the wait
        // of 600 lets it come into place.
        if (!toSubject(trip) || !trip.tapNth(0)) {
            return false;
        }
        trip.settle(600);
        return true;
    });
    expectReadable("information", [](Trip& trip) {
        return trip.tapTile("Syllabus") && trip.tapAction("Information") &&
               trip.waitForText("Syllabus Tracker Features");
    });
    expectReadable("reset question", [](Trip& trip) {
        return trip.tapTile("Syllabus") && trip.tapAction("Reset") &&
               trip.waitForText("Reset Syllabus Progress");
    });
    expectReadable("reset confirmation", [](Trip& trip) {
        // "Reset" is tapped twice: once as the tracker's action, then as the text in the reset
        // question, which leads to the confirmation.
        return trip.tapTile("Syllabus") && trip.tapAction("Reset") && trip.tapText("Reset") &&
               trip.waitForText("Confirm Reset");
    });
}

TEST_F(ScreensContrast, TheHomeScreensSheetsAndDialogs) {
    Program& program = Program::instance();
    lumi::store::Box& settings = program.settings();
    // The stored date is kept here so after() can put it back once the welcome sheet has been
    // measured.
    const lumi::store::Value seen = settings.get(lumi::settings_key::lastShownWelcomeDialogDate);
    Setting unseen;
    unseen.before = [&] {
        // Deleting the date makes the program show the welcome sheet at the next start, which the
        // steps wait for through "Maybe Later".
        lumi_test::waitFor(settings.deleteKey(lumi::settings_key::lastShownWelcomeDialogDate));
    };
    unseen.after = [&] {
        lumi_test::waitFor(settings.put(lumi::settings_key::lastShownWelcomeDialogDate, seen));
    };
    expectReadable(
        "welcome sheet", [](Trip& trip) { return trip.waitForText("Maybe Later"); }, unseen);
    Setting newer;
    // The server reports 9.9.9 for this trip, and the steps wait for "Update Available"; 1.0.4 is
    // set back afterwards.
    newer.before = [&] { program.server().setVersion(QStringLiteral("9.9.9")); };
    newer.after = [&] { program.server().setVersion(QStringLiteral("1.0.4")); };
    expectReadable(
        "update dialog", [](Trip& trip) { return trip.waitForText("Update Available"); }, newer);
    expectReadable("drawer", [](Trip& trip) {
        trip.home().openDrawer();
        trip.settle();
        return true;
    });
    Setting tall;
    // At 4200 pixels high the How to Use page is shown whole, so no card is cut off by the
    // window's edge.
    tall.window = QSize(1280, 4200);
    expectReadable(
        "how to use, every card",
        [](Trip& trip) {
            trip.home().openDrawer();
            trip.settle();
            return trip.tapText("How to Use") && trip.waitForNewTop(nullptr, 100);
        },
        tall);
    expectReadable("delete account", [](Trip& trip) {
        trip.home().openDrawer();
        trip.settle();
        return trip.tapText("Delete Account") && trip.waitForText("Cancel");
    });
}

TEST_F(ScreensContrast, TheMultiFileDownloadDialogWithARowInEachState) {
    // Eight files over the library's group list: the first fails both its tries, the second
    // completes, the next five stall part of the way and the last waits in the queue.
    const QStringList names = {"h-class-6.pdf",  "h-class-7.pdf", "h-class-8.pdf",
                               "h-class-9.pdf",  "h-class-10.pdf", "h-class-11.pdf",
                               "tn11.pdf",       "tn12.pdf"};
    QList<lumi::DataModel> files;
    for (const QString& name : names) {
        files.append({QStringLiteral("NCERT"), QStringLiteral("Book ") + name.section('.', 0, 0),
                      name});
    }
    Setting faults;
    faults.before = [&] {
        ASSERT_TRUE(Program::instance().server().reset());
        // Every document stalls after 20000 bytes; the first file instead gets 503 replies and the
        // second no redirects, which gives the failed, complete and stalled rows the test waits
        // for.
        ASSERT_TRUE(setDocumentFault(QString(), {{"stallAfterBytes", 20000}}));
        ASSERT_TRUE(setDocumentFault(names[0], {{"status", 503}}));
        ASSERT_TRUE(setDocumentFault(names[1], {{"redirects", 0}}));
    };
    // Resetting the server again keeps these faults away from the other theme's trip and from
    // later tests.
    faults.after = [] { ASSERT_TRUE(Program::instance().server().reset()); };
    // Opens the dialog over the library screen and returns it once the rows reach their states, or
    // null when they never do. Its two callbacks do nothing.
    const auto open = [&](Trip& trip) -> lumi::MultiDownloadDialog* {
        if (!trip.tapTile("NCERT Books")) {
            return nullptr;
        }
        auto* dialog = new lumi::MultiDownloadDialog(
            trip.top(), files, [](const QString&) {}, [](const QString&) {},
            lumi::themeFor(trip.home().isDarkMode()));
        dialog->open();
        const auto status = [dialog](const QString& name) {
            return dialog->state()->fileState(name).status;
        };
        namespace s = lumi::download_status;
        // The first file failed, the second complete, the seventh downloading with some progress
        // and the eighth still queued; these four rows stand for the states named in the trip.
        const bool there = trip.waitUntil([&] {
            return status(names[0]) == s::failed && status(names[1]) == s::complete &&
                   status(names[6]) == s::downloading && status(names[7]) == s::queued &&
                   dialog->state()->fileState(names[6]).progress > 0;
        });
        return there ? dialog : nullptr;
    };
    expectReadable(
        "queued, downloading, complete and failed",
        [&](Trip& trip) {
            if (!open(trip)) {
                return false;
            }
            trip.settle(600);  // a speed shown
            return true;
        },
        faults);
    expectReadable(
        "cancelled",
        [&](Trip& trip) {
            lumi::MultiDownloadDialog* dialog = open(trip);
            if (!dialog) {
                return false;
            }
            // Cancelling is taken as done when the queued eighth file turns cancelled.
            trip.tap(dialog->cancelButton());
            return trip.waitUntil([&] {
                return dialog->state()->fileState(names[7]).status ==
                       lumi::download_status::cancelled;
            });
        },
        faults);
}

TEST_F(ScreensContrast, TheLibrarysDeleteDialog) {
    lumi::FileMarks marks;
    for (const char* name : {"h-class-6.pdf", "h-class-7.pdf", "h-class-8.pdf"}) {
        const QString file = QString::fromLatin1(name);
        // Three files are marked downloaded with titles such as "Book h-class-6"; only h-class-7
        // is selected, which gives the "Selected: 1/3" the steps wait for.
        marks.setDownloaded(file, true);
        marks.titles[file] = QStringLiteral("Book ") + file.section('.', 0, 0);
    }
    marks.selected[QStringLiteral("h-class-7.pdf")] = true;
    expectReadable("delete downloaded files", [&](Trip& trip) {
        if (!trip.tapTile("NCERT Books")) {
            return false;
        }
        auto* dialog = new lumi::DeleteFilesDialog(
            trip.top(), lumi::themeFor(trip.home().isDarkMode()), marks, [] {});
        dialog->open();
        return trip.waitForText(QStringLiteral("Selected: 1/3"));
    });
}

TEST_F(ScreensContrast, TheViewerOfADownloadedBook) {
    expectReadable("viewer", [](Trip& trip) {
        auto* viewer = new lumi::PDFViewer(pdfread_test::generatedDocument("h-class-6.pdf"),
                                           QStringLiteral("History, Class 6"));
        // The viewer is pushed on the trip's own navigator and measured only after it stops
        // loading, plus a wait of 600.
        trip.navigator().push(viewer);
        if (!trip.waitUntil([viewer] { return !viewer->state()->isLoading(); })) {
            return false;
        }
        trip.settle(600);
        return true;
    });
}

TEST_F(ScreensContrast, TheSidePanelsWithTheirCurrentCell) {
    expectReadable("the player's palette", [](Trip& trip) {
        auto* player =
            new lumi::McqTestScreen(QStringLiteral("Polity 1"), QStringLiteral("PYQ"), questions(9));
        trip.navigator().push(player);
        if (!trip.waitUntil([player] {
                return player->state()->phase() == lumi::_McqTestScreenState::Phase::running &&
                       player->state()->paletteToggle();
            })) {
            return false;
        }
        trip.tap(player->state()->paletteToggle());
        return player->state()->paletteOpen();
    });
    // The current cell is split between the current colour and the question's outcome.
    const struct {
        const char* outcome;
        QString firstAnswer;
    } firsts[] = {{"skipped", ""}, {"right", "1 b"}, {"wrong", "1 c"}};
    for (const auto& first : firsts) {
        expectReadable(std::string("the explanations' panel, the current question ") +
                           first.outcome,
                       [&](Trip& trip) {
                           // Answers for the six questions in order; the fourth is left empty, so
                           // it counts as skipped.
                           const QStringList answers = {first.firstAnswer, "2 b", "3 a", "", "5 b",
                                                        "6 c"};
                           auto* screen = new lumi::ExplanationScreen(questions(6), answers,
                                                                      QStringLiteral("PYQ"));
                           trip.navigator().push(screen);
                           if (!trip.waitUntil([screen] { return screen->sidebarToggle(); })) {
                               return false;
                           }
                           trip.tap(screen->sidebarToggle());
                           return screen->sidePanelOpen();
                       });
    }
}

TEST_F(ScreensContrast, AnOpenDropDownList) {
    expectReadable("the custom test's subjects", [](Trip& trip) {
        if (!trip.tapTile("Prelims PYQ") || !trip.tapText("Create Custom Test")) {
            return false;
        }
        lumi::ModernDropdown* menu = nullptr;
        // Takes the first visible dropdown found in any top-level window, once the custom test
        // screen shows one.
        if (!trip.waitUntil([&] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    for (auto* found : window->findChildren<lumi::ModernDropdown*>()) {
                        if (found->isVisible()) {
                            menu = found;
                            return true;
                        }
                    }
                }
                return false;
            })) {
            return false;
        }
        menu->comboBox()->showPopup();
        // The open list is a window of its own, and only visible windows with a size are measured,
        // so the trip waits until it is shown and has a height.
        return trip.waitUntil([menu] {
            QWidget* list = menu->comboBox()->view()->window();
            return list->isVisible() && list->height() > 0;
        });
    });
}

TEST_F(ScreensContrast, TheStartUpFailureWindow) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        for (const QString& error :
             {QStringLiteral("The store is held by another process."),
              QStringLiteral("JSON is not an object.")}) {
            // Four windows in all, two errors in each theme, made outside any trip. The unique_ptr
            // deletes each one at the end of its pass, so it is not measured again with the next.
            std::unique_ptr<QWidget> window(
                lumi::startUpFailureScreen(error, lumi::themeFor(dark)));
            window->resize(900, 600);
            window->show();
            // Waits up to 5000 for the window to show, then 100 more before it is measured.
            ASSERT_TRUE(lumi_test::spinUntil([&] { return window->isVisible(); }, 5000));
            lumi_test::spinFor(100);
            expectNothingUnreadable();
        }
    }
}

}  // namespace
