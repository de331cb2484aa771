// The download client against the local document server: whole files, no length, failures
// half-way that keep the good copy, statuses, redirects, a stalled server, closing, and a large
// file streamed to disk.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's count of the heap in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "pdfread/download_client.h"
#include "pdfread/download_manager.h"
#include "pdfread_fixture.h"

namespace {

using lumi::DownloadClient;
using lumi::DownloadError;
using lumi::DownloadManager;
using pdfread_test::DocumentServer;
using pdfread_test::StoreHome;
using namespace std::chrono_literals;

const QString kSmall = QStringLiteral("h-class-6.pdf");
// The long name is the large generated document, which the last test requires to be over 50 MiB.
const QString kLarge = QStringLiteral("answer-sheet-sample-candidate-i-2023-complete-scan.pdf");

// One progress call. total is -1 when the server sends no length.
struct Report {
    qint64 received = 0;
    qint64 total = 0;
};

// ok is set only after the transfer completes. kind and message are filled only from a
// DownloadError.
struct Result {
    bool ok = false;
    std::optional<DownloadError::Kind> kind;
    QString message;
    std::vector<Report> reports;
};

// Turns a thrown DownloadError into a Result, so each test can inspect failures as values. The
// progress lambda refers to the result in the coroutine frame, which lives until co_return.
QCoro::Task<Result> fetch(DownloadClient* client, QUrl url, QString path) {
    Result result;
    try {
        auto progress = [&result](qint64 received, qint64 total) {
            result.reports.push_back({received, total});
        };
        auto transfer = client->download(url, path, progress);
        co_await std::move(transfer);
        result.ok = true;
    } catch (const DownloadError& e) {
        result.kind = e.kind();
        result.message = QString::fromUtf8(e.what());
    }
    co_return result;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to
    // empty contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The memory this process holds, in bytes: its resident pages, or under AddressSanitizer the
// heap blocks still in use, since its quarantine keeps every freed block resident for a while.
qint64 heldBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // statm lists total pages, then resident pages. The resident count times 4096 assumes 4 KiB
    // pages, for example 25000 pages is 102400000 bytes.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * 4096;
#endif
}

// The server and the home belong to each test object. SetUp checks both and clears any fault left
// from before.
class DownloadClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pdfread_test::application(); }

    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(server_.server().reset());
    }

    Result run(DownloadClient& client, const QString& name, int limitMs = 20000) {
        auto task = fetch(&client, DownloadManager::downloadAddress(name), home_.file(name));
        auto outcome = pdfread_test::runTask(std::move(task), limitMs);
        // A task that does not finish within the limit yields an empty Result: ok false and no
        // kind.
        return outcome.value.value_or(Result{});
    }

    DocumentServer server_;
    StoreHome home_;
};

TEST_F(DownloadClientTest, AWholeFileArrivesIntactWithItsLengthInEveryReport) {
    DownloadClient client;
    const Result result = run(client, kSmall);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    const QByteArray expected = pdfread_test::generatedBytes(kSmall);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(contents(home_.file(kSmall)), expected);
    ASSERT_FALSE(result.reports.empty());
    for (const Report& report : result.reports) {
        EXPECT_EQ(report.total, expected.size());
    }
    EXPECT_EQ(result.reports.back().received, expected.size());
    // Only the finished file is left, with no temporary file beside it.
    EXPECT_EQ(home_.strayFiles(), QStringList{kSmall});
}

TEST_F(DownloadClientTest, WithoutALengthTheReportsSayUnknownAndTheFileStillCompletes) {
    // Without a length, every report gives -1 as its total.
    ASSERT_TRUE(server_.setFault(kSmall, {{"noLength", true}}));
    DownloadClient client;
    const Result result = run(client, kSmall);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(contents(home_.file(kSmall)), pdfread_test::generatedBytes(kSmall));
    for (const Report& report : result.reports) {
        EXPECT_EQ(report.total, -1);
    }
}

// Each failure leaves the folder as it was: the good copy in place, or no file at all, and no
// temporary file beside it.
TEST_F(DownloadClientTest, AFailedDownloadNeverTouchesTheFileAlreadyThere) {
    struct Case {
        const char* name;
        QJsonObject fault;
        DownloadError::Kind kind;
    };
    const Case cases[] = {
        {"cut half-way", {{"cutHalfway", true}}, DownloadError::Kind::Network},
        {"server error", {{"status", 503}}, DownloadError::Kind::Status},
        {"not found", {{"status", 404}}, DownloadError::Kind::Status},
    };
    // Each case runs twice, over a good copy and into an empty folder. The server is reset each
    // time to drop the previous fault, and the file is removed so the empty-folder run really
    // starts empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool goodCopy : {true, false}) {
            SCOPED_TRACE(goodCopy ? "over a good copy" : "into an empty folder");
            ASSERT_TRUE(server_.server().reset());
            QFile::remove(home_.file(kSmall));
            if (goodCopy) {
                write(home_.file(kSmall), "the good copy");
            }
            ASSERT_TRUE(server_.setFault(kSmall, c.fault));
            DownloadClient client;
            const Result result = run(client, kSmall);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.kind, c.kind) << result.message.toStdString();
            if (goodCopy) {
                EXPECT_EQ(contents(home_.file(kSmall)), QByteArray("the good copy"));
                EXPECT_EQ(home_.strayFiles(), QStringList{kSmall});
            } else {
                EXPECT_TRUE(home_.strayFiles().isEmpty())
                    << home_.strayFiles().join(", ").toStdString();
            }
        }
    }
}

TEST_F(DownloadClientTest, ARedownloadReplacesTheFileOnDisk) {
    // The older copy must be fully replaced by the generated bytes.
    write(home_.file(kSmall), "an older copy");
    DownloadClient client;
    ASSERT_TRUE(run(client, kSmall).ok);
    EXPECT_EQ(contents(home_.file(kSmall)), pdfread_test::generatedBytes(kSmall));
}

TEST_F(DownloadClientTest, FiveRedirectsAreFollowedAndASixthFails) {
    ASSERT_TRUE(server_.setFault(kSmall, {{"redirects", 5}}));
    DownloadClient client;
    const Result five = run(client, kSmall);
    EXPECT_TRUE(five.ok) << five.message.toStdString();

    // The first run's file is removed, so an empty folder after the failed sixth run shows that it
    // wrote nothing.
    QFile::remove(home_.file(kSmall));
    ASSERT_TRUE(server_.setFault(kSmall, {{"redirects", 6}}));
    const Result six = run(client, kSmall);
    EXPECT_FALSE(six.ok);
    EXPECT_EQ(six.kind, DownloadError::Kind::Network);
    EXPECT_TRUE(home_.strayFiles().isEmpty());
}

TEST_F(DownloadClientTest, AStalledServerFailsOnceTheSilenceLimitPasses) {
    ASSERT_TRUE(server_.setFault(kSmall, {{"stallAfterBytes", 1000}}));
    // A 300 ms silence limit. The server stops after 1000 bytes, and the 10000 ms run limit leaves
    // plenty of room for the client to give up first.
    DownloadClient client(300ms);
    const Result result = run(client, kSmall, 10000);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.kind, DownloadError::Kind::Network) << result.message.toStdString();
    EXPECT_TRUE(home_.strayFiles().isEmpty());
}

TEST_F(DownloadClientTest, ClosingEndsTheTransferLeavesNoPartAndRefusesLaterOnes) {
    // A throttled rate keeps the transfer running long enough to be closed in the middle.
    ASSERT_TRUE(server_.setFault(kSmall, {{"bytesPerSecond", 4000}}));
    DownloadClient client;
    auto task = fetch(&client, DownloadManager::downloadAddress(kSmall), home_.file(kSmall));
    auto outcome = std::make_shared<pdfread_test::Outcome<Result>>();
    // settle runs the task without blocking, so the test can wait for the server to count one
    // active transfer and then close the client.
    pdfread_test::settle(std::move(task), outcome);
    ASSERT_TRUE(
        pdfread_test::waitFor([&] { return server_.stats().value("active").toInt() == 1; }));
    client.close();
    ASSERT_TRUE(pdfread_test::waitFor([&] { return outcome->finished; }));
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(outcome->value->kind, DownloadError::Kind::Closed);
    EXPECT_EQ(client.running(), 0);
    // After close, the server's active count must drop to 0, meaning the connection was really
    // ended.
    EXPECT_TRUE(
        pdfread_test::waitFor([&] { return server_.stats().value("active").toInt() == 0; }));
    EXPECT_TRUE(home_.strayFiles().isEmpty());

    const Result later = run(client, kSmall);
    EXPECT_EQ(later.kind, DownloadError::Kind::Closed);
    // The refused later call never reached the server: its request count stays at the first
    // transfer's 1.
    EXPECT_EQ(server_.requests(kSmall), 1);
}

TEST_F(DownloadClientTest, OnlyHttpsOrTheLoopbackIsAsked) {
    DownloadClient client;
    // Plain http to a host that is not the loopback is refused with an Address error, and no file
    // is written.
    auto task = fetch(&client, QUrl(QStringLiteral("http://example.com/New/UPSC%20ENG/x.pdf")),
                      home_.file(QStringLiteral("x.pdf")));
    const auto outcome = pdfread_test::runTask(std::move(task));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->kind, DownloadError::Kind::Address);
    EXPECT_TRUE(home_.strayFiles().isEmpty());
}

TEST_F(DownloadClientTest, ALargeFileStreamsToDiskWithoutGrowingMemory) {
    const qint64 size = QFile(pdfread_test::generatedDocument(kLarge)).size();
    ASSERT_GT(size, 50 * 1024 * 1024);
    DownloadClient client;
    // Measured after the client exists, so the growth counts only the transfer. Each progress call
    // raises peak to the highest value seen.
    const qint64 before = heldBytes();
    qint64 peak = before;
    auto task = [](DownloadClient* client, QUrl url, QString path,
                   qint64* peak) -> QCoro::Task<Result> {
        Result result;
        try {
            auto transfer = client->download(
                url, path, [peak](qint64, qint64) { *peak = std::max(*peak, heldBytes()); });
            co_await std::move(transfer);
            result.ok = true;
        } catch (const DownloadError& e) {
            result.kind = e.kind();
        }
        co_return result;
    }(&client, DownloadManager::downloadAddress(kLarge), home_.file(kLarge), &peak);
    // The run limit is 60000 ms, since the file is over 50 MiB.
    const auto outcome = pdfread_test::runTask(std::move(task), 60000);
    ASSERT_TRUE(outcome.value && outcome.value->ok);
    EXPECT_EQ(QFile(home_.file(kLarge)).size(), size);
    // A buffer of the network layer and our write piece; nothing near the file's size.
    EXPECT_LT(peak - before, 16 * 1024 * 1024) << "grew by " << (peak - before) << " bytes";
}

}  // namespace
