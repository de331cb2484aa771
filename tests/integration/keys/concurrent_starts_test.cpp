// Two first starts at the same moment: each process asks for both box keys on the same fresh
// secure-storage file. Both must end with the keys that the file keeps, or what one of them
// encrypts is lost at the next start.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "encryption_manager.h"

namespace {

class ConcurrentStarts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "keys_concurrency_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
    }
};

TEST_F(ConcurrentStarts, BothStartsEndWithTheKeysTheFileKeeps) {
    constexpr int kTrials = 12;
    constexpr int kStarts = 2;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString config = home.filePath("config");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        const QString file = home.filePath("support/secure_storage.dat");
        // Both begin at the same moment, well after both processes are up.
        const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 300;

        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < kStarts; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(KEY_REQUEST_CHILD, {file, QString::number(startAt)});
            starts.push_back(std::move(process));
        }
        QStringList printed;
        for (auto& process : starts) {
            ASSERT_TRUE(process->waitForFinished(20000)) << "a start did not end";
            const QString out = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
            EXPECT_EQ(process->exitCode(), 0) << out.toStdString();
            printed << out;
        }
        ASSERT_EQ(printed.size(), kStarts);
        EXPECT_EQ(printed[0], printed[1]) << "the two starts hold different keys";

        const QMap<QString, QString> kept = lumi::SecureStorage(file).readAll();
        EXPECT_EQ(kept.value(lumi::kTestsKeyEntry) + "|" + kept.value(lumi::kPyqKeyEntry),
                  printed[0]);
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(home.filePath("support")).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"secure_storage.dat", "secure_storage.dat.lock"}));
    }
}

}  // namespace
