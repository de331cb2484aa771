// What the question-bank tests share: a store with every box open in a throw-away home, the local
// content server serving a small question bank, a screen in a navigator to open dialogs over, and
// ways to find and answer what that screen shows.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "box_setup.h"
#include "build_settings.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "qt_test_app.h"
#include "task_failure.h"
#include "test_server.h"
#include "test_wait.h"
#include "tests_repository.h"
#include "theme_provider.h"
#include "widgets/screen_dialog.h"

namespace qbank_test {

inline const QString kFixtures = QStringLiteral(LUMI_FIXTURES_DIR "/qbank");

// Runs a task to its end and gives its value; a task that runs past the limit fails the test.
template <typename T>
T finish(QCoro::Task<T> task, std::chrono::milliseconds limit = lumi_test::kWaitLimit) {
    return lumi_test::waitFor(std::move(task), limit);
}

inline bool finish(QCoro::Task<> task, std::chrono::milliseconds limit = lumi_test::kWaitLimit) {
    lumi_test::waitFor(std::move(task), limit);
    return true;
}

// Runs the event loop until done() holds; the test fails when it does not by the limit.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return lumi_test::waitUntil(done, limit);
}

// The question objects of the fixture bank in the order the server sends one subject.
inline QJsonArray fixtureQuestions() {
    QJsonArray all;
    const QDir folder(kFixtures + "/questions");
    for (const QString& name : folder.entryList({"*.json"}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            all.append(value);
        }
    }
    return all;
}

// The whole bank as the bulk download must store it: subject by subject in download order.
inline std::vector<lumi::Test> servedInDownloadOrder(const QJsonArray& bank) {
    std::vector<lumi::Test> tests;
    for (const char* subject : lumi::kDownloadSubjects) {
        for (const QJsonValue& value : bank) {
            if (value.toObject().value("Sub").toString() == QString::fromUtf8(subject)) {
                tests.push_back(lumi::Test::fromJson(value.toObject()));
            }
        }
    }
    return tests;
}

class QbankTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        static QTemporaryDir home;
        ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
        lumi_test::application("qbank_integration_test");
        engine::Binding::ensureInitialized().setAssetDirectory(kFixtures + "/assets");
        ASSERT_TRUE(QDir().mkpath(home.path() + "/store"));
        const lumi::SecureStorage keys(home.path() + "/keys.bin");
        keys_ = new lumi::SecureStorage(keys);
        ASSERT_TRUE(finish(
            lumi::openAllBoxes(lumi::store::Store::instance(), keys, home.path() + "/store")));
    }

    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(QDir().mkpath(server_.dataDir() + "/questions"));
        for (const QString& name :
             QDir(kFixtures + "/questions").entryList({"*.json"}, QDir::Files, QDir::Name)) {
            ASSERT_TRUE(QFile::copy(kFixtures + "/questions/" + name,
                                    server_.dataDir() + "/questions/" + name));
        }
        static const build_settings::Settings built = build_settings::current();
        build_settings::overrideForTesting(built);
        build_settings::overrideForTesting(server_.settings());
        engine::Binding::ensureInitialized().setAssetDirectory(kFixtures + "/assets");
        ASSERT_TRUE(finish(lumi::userSwitchWipe(lumi::store::Store::instance())));

        navigator_ = std::make_unique<engine::Navigator>();
        screen_ = new QWidget;
        lumi::applyTheme(screen_, lumi::lightTheme());
        navigator_->push(new QWidget);  // something to pop back to
        navigator_->push(screen_);
        navigator_->resize(900, 700);
        navigator_->show();
    }

    void TearDown() override {
        navigator_.reset();
        lumi_test::spinFor(20);
    }

    // Pops the screen as the back action does and lets the deletion happen at once (the tests
    // spin the loop by hand, which leaves deferred deletions waiting).
    void popScreen() {
        navigator_->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    lumi::TestsRepository repository() {
        return lumi::TestsRepository(lumi::store::Store::instance(), *keys_);
    }

    lumi::store::Box& testsBox() {
        return lumi::store::Store::instance().box(lumi::box_name::tests);
    }
    lumi::store::Box& indexBox() {
        return lumi::store::Store::instance().box(lumi::box_name::testsIndex);
    }

    lumi::TestList stored() { return finish(repository().getAllTests()); }

    // Switches a fault on for one subject of "/GetAllTest.php".
    bool setSubjectFault(const QString& subject, QJsonObject fault) {
        fault.insert("sub", subject);
        const auto reply = server_.request("POST", "/__control/questions",
                                           QJsonDocument(fault).toJson(QJsonDocument::Compact));
        return reply.status == 200;
    }

    template <typename W>
    W* shown(const QString& objectName) const {
        for (W* widget : screen_->findChildren<W*>(objectName)) {
            if (!widget->isHidden()) {
                return widget;
            }
        }
        return nullptr;
    }

    QString snackBarText() const {
        engine::SnackBar* bar = engine::SnackBar::current(screen_);
        return bar ? bar->text() : QString();
    }

    static QString labelText(QWidget* dialog, const char* objectName) {
        auto* label = dialog->findChild<QLabel*>(QLatin1String(objectName));
        return label && !label->isHidden() ? label->text() : QString();
    }

    static void tap(QWidget* dialog, const QString& buttonText) {
        auto* button = dialog->findChild<QPushButton*>("dialogButton:" + buttonText);
        ASSERT_NE(button, nullptr) << buttonText.toStdString();
        button->click();
    }

    static void tapOutside(QWidget* dialog) {
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    }

    static inline lumi::SecureStorage* keys_ = nullptr;
    lumi::test::TestServer server_{lumi::test::TestServer::Options{false}};
    std::unique_ptr<engine::Navigator> navigator_;
    QPointer<QWidget> screen_;
};

}  // namespace qbank_test
