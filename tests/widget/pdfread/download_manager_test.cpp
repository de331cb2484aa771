// One file's download with its dialog against a document server that is slow: a trickle far
// below the low-speed floor ends with the error message and leaves the copy on disk, and a
// transfer that keeps moving completes however long it takes. Each runs for about half a minute.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>

#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "net/content_request.h"
#include "pdfread/download_manager.h"
#include "pdfread_fixture.h"

namespace {

using lumi::DownloadManager;

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DownloadManagerTest : public pdfread_test::DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        navigator_ = std::make_unique<engine::Navigator>();
        page_ = new QWidget;
        navigator_->push(page_);
        navigator_->resize(1000, 700);
        navigator_->show();
    }

    void TearDown() override { navigator_.reset(); }

    // The download as the group page starts it, run to its end or to limitMs.
    pdfread_test::Outcome<bool> download(const QString& fileName, const QString& title,
                                         int limitMs) {
        auto task = DownloadManager::downloadFile(
            page_, DownloadManager::downloadAddress(fileName), fileName, title, lumi::lightTheme(),
            [this](const QString& name) { completed_ << name; });
        return pdfread_test::runTask(std::move(task), limitMs);
    }

    QString snackText() const {
        engine::SnackBar* bar = engine::SnackBar::current(page_);
        return bar ? bar->text() : QString();
    }

    static int windowMs(int extraMs) {
        return int(std::chrono::milliseconds(lumi::net::kLowSpeedWindow).count()) + extraMs;
    }

    std::unique_ptr<engine::Navigator> navigator_;
    QPointer<QWidget> page_;
    QStringList completed_;
};

TEST_F(DownloadManagerTest, SlowServerEndsTheDownloadWithItsMessageAndKeepsTheFile) {
    const QString name = QStringLiteral("h-class-6.pdf");
    const QByteArray local = "%PDF-1.4 the copy downloaded earlier";
    {
        QFile file(home_.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(local);
    }
    // Ten bytes a second: never silent for long, but a third of the floor.
    ASSERT_TRUE(server_.setFault(name, {{"bytesPerSecond", 10}}));
    const auto outcome = download(name, QStringLiteral("Our Past - 1"), windowMs(8000));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.value, std::optional<bool>(false)) << outcome.error.toStdString();
    EXPECT_EQ(snackText(),
              QStringLiteral("Download error for Our Past - 1, Try after few minutes"));
    EXPECT_TRUE(completed_.isEmpty());
    const auto* dialog = page_->findChild<lumi::FileDownloadDialog*>();
    EXPECT_TRUE(dialog == nullptr || !dialog->isVisible());
    EXPECT_EQ(contents(home_.file(name)), local);
    EXPECT_EQ(home_.strayFiles(), QStringList{name});
}

TEST_F(DownloadManagerTest, SlowServerButMovingDownloadCompletes) {
    // A file of our own that takes about 33 s at 20 KiB/s.
    const QString name = QStringLiteral("slow-but-moving.pdf");
    QByteArray bytes(660 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(29);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString folder = server_.server().dataDir() + QStringLiteral("/documents");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    ASSERT_TRUE(server_.setFault(name, {{"bytesPerSecond", 20 * 1024}}));
    const auto outcome = download(name, QStringLiteral("Slow but moving"), windowMs(20000));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.value, std::optional<bool>(true)) << snackText().toStdString();
    EXPECT_EQ(completed_, QStringList{name});
    EXPECT_EQ(contents(home_.file(name)), bytes);
}

}  // namespace
