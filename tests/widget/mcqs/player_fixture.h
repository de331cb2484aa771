// A navigator with a screen under the player, the application's store in a temporary home and
// the local content server, for the player, submission and results tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs/question_progress_card.h"
#include "mcqs/test_results_screen.h"
#include "mcqs/test_sidebar.h"
#include "mcqs_test_support.h"
#include "my_app.h"
#include "settings_store.h"
#include "test_server.h"
#include "widgets/screen_dialog.h"

namespace player_test {

using namespace lumi;

inline const QString kSeries = QStringLiteral("Test Series");

// Ten questions of one test, numbered from first; the correct option is always the second.
inline QuestionMaps maps(int count, const QString& subject = QStringLiteral("Indian Polity"),
                         int first = 1) {
    QuestionMaps all;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(first + i);
        QuestionMap map;
        map.questionNumber = n;
        map.year = QStringLiteral("2020");
        map.subject = subject;
        map.topic = QStringLiteral("Topic");
        map.test = QStringLiteral("Polity 1");
        map.question = QStringLiteral("Question ") + n;
        map.options = {n + " a", n + " b", n + " c", n + " d"};
        map.answer = n + " b";
        map.explanation = QStringLiteral("Because ") + n;
        all.append(map);
    }
    return all;
}

// Questions and options long enough to fill their lines to the right edge at any width.
inline QuestionMaps longLines(int count) {
    QuestionMaps all = maps(count);
    const QString words = QStringLiteral(
        "Consider the following statements about the founding of the Indian National Congress "
        "by A. O. Hume and the papers he had taken to England ");
    for (QuestionMap& map : all) {
        map.question = words.repeated(4);
        for (QString& option : map.options) {
            option += QLatin1Char(' ') + words.repeated(2);
        }
        map.answer = map.options[1];
        map.explanation = words.repeated(3);
    }
    return all;
}

// Lays the screen out at each window width, with its side panel shut and open, and checks that
// no text of the column of cards reaches under the round button over its right edge, nor under
// the open panel: a line scrolled to their height would run beneath them.
inline void expectTextClearOfThePanelButton(engine::Navigator& navigator, QWidget* column,
                                            QWidget* toggle, QWidget* panel,
                                            const std::function<void()>& togglePanel) {
    for (const int width : {560, 800, 1000, 1366, 1920}) {
        for (const bool open : {false, true}) {
            SCOPED_TRACE(::testing::Message() << width << " px, panel " << (open ? "open" : "shut"));
            navigator.resize(width, 720);
            if (panel->isVisible() != open) {
                togglePanel();
            }
            lumi_test::spinFor(30);
            ASSERT_EQ(panel->isVisible(), open);
            QWidget* host = toggle->parentWidget();
            int left = toggle->geometry().left();
            if (open) {
                left = std::min(left, panel->geometry().left());
            }
            int texts = 0;
            for (QLabel* label : column->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(column) || label->text().isEmpty()) {
                    continue;
                }
                ++texts;
                const QRect area(label->mapTo(host, QPoint(0, 0)), label->size());
                EXPECT_LT(area.right(), left) << label->text().left(40).toStdString();
                EXPECT_GT(area.width(), width / 3) << "the text kept no room of its own";
            }
            EXPECT_GE(texts, 5);  // the question and the four options
        }
    }
}

class PlayerFixture : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        lumi_test::application("mcqs_widget_test");
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
        server_ = new test::TestServer;
        ASSERT_TRUE(server_->ok());
        settings_ = server_->settings();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        mcqs_test::PlayerStore::instance().reset();
        ASSERT_TRUE(server_->reset());
        online(true);
        signIn(true);
        now_ = 0;
        navigator_ = std::make_unique<engine::Navigator>();
        opener_ = new QWidget;
        opener_->setObjectName("opener");
        navigator_->push(opener_);
        navigator_->resize(1000, 720);
        navigator_->show();
        navigator_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator_.get()));
    }

    void TearDown() override {
        navigator_.reset();
        // Unawaited writes and the debounce of the submission finish before the next test.
        lumi_test::spinFor(50);
        rootAuth().currentUser = {};
    }

    static void online(bool connected) {
        build_settings::Settings settings = settings_;
        if (!connected) {
            settings.probeHostPrimary = "offline.invalid";
        }
        build_settings::overrideForTesting(settings);
    }
    static void signIn(bool signedIn) {
        if (signedIn) {
            rootAuth().currentUser = [] {
                auth::User user;
                user.uid = "uid-of-the-candidate-1234567";
                return std::optional<auth::User>(user);
            };
        } else {
            rootAuth().currentUser = [] { return std::optional<auth::User>(); };
        }
    }

    // Pushes a player on a clock the test moves; waits until it has left the loading state.
    _McqTestScreenState* play(const QString& name, const QString& type,
                              std::optional<QuestionMaps> questions = std::nullopt) {
        McqTestScreen::Options options;
        options.clock = [this] { return now_; };
        screen_ = new McqTestScreen(name, type, std::move(questions), options);
        navigator_->push(screen_);
        _McqTestScreenState* state = screen_->state();
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return !state->loading(); }, 15000));
        return state;
    }

    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    static void tapDialog(ScreenDialog* dialog, const QString& button) {
        ASSERT_NE(dialog, nullptr);
        auto* target = dialog->findChild<QPushButton*>("dialogButton:" + button);
        ASSERT_NE(target, nullptr) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Screens a pop has let go are deleted later; without a running event loop a test takes
    // care of that itself.
    static bool waitGone(const QPointer<QObject>& object, int limitMs = 3000) {
        return mcqs_test::waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return object.isNull();
            },
            limitMs);
    }

    QWidget* top() const { return navigator_->top(); }
    template <typename Screen>
    Screen* waitForTop(int limitMs = 15000) {
        Screen* found = nullptr;
        mcqs_test::waitUntil(
            [&] { return (found = qobject_cast<Screen*>(navigator_->top())) != nullptr; },
            limitMs);
        return found;
    }

    store::Box& tests() { return mcqs_test::PlayerStore::instance().tests(); }
    store::Box& attempts() { return mcqs_test::PlayerStore::instance().attempts(); }
    store::Box& processed() { return mcqs_test::PlayerStore::instance().processed(); }

    static inline test::TestServer* server_ = nullptr;
    static inline build_settings::Settings settings_;
    qint64 now_ = 0;
    std::unique_ptr<engine::Navigator> navigator_;
    QWidget* opener_ = nullptr;
    QPointer<McqTestScreen> screen_;
};

}  // namespace player_test
