/*
 * Tests EncryptionManager::getEncryptionKey against a real secure-storage file in a temporary
 * home. The file holds a JSON object of base64url keys sealed with os::protect, and each request
 * either reads a 32-byte key or creates and stores one. The KeyFile fixture runs each request
 * coroutine to its end through capture, which turns a key or a thrown exception into an Outcome.
 * Its helpers write the file raw or sealed and read it back unsealed. The cases cover first use,
 * missing and wrong-typed entries, corrupt files that get deleted, unreadable files and protection
 * keys that are kept, writes cut short, and path normalisation.
 */
#include "encryption_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

#include <QCoro/QCoroTask>

#include "os/data_protection.h"
#include "test_wait.h"

namespace {

// Files of this process may not grow past `bytes` while it lives (writes beyond fail).
class FileSizeLimit {
  public:
    // Lowers only the soft limit and keeps the hard one, so the destructor can raise it back.
    // SIGXFSZ is ignored because by default going past the limit kills the process; with the
    // signal ignored, the write fails with an error instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the old handler, so no write in between can raise the signal
    // while it is unhandled.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    // The limit in force before construction, written back by the destructor.
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

using lumi::EncryptionManager;
using lumi::KeyStoreError;
using lumi::SecureStorage;
using Key = std::vector<std::uint8_t>;

// Holds every Qt log message of the current test. It is cleared in SetUp, and again for each case
// where a test checks its last line.
QStringList g_console;

void captureConsole(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_console << message;
}

class KeyFile : public ::testing::Test {
  protected:
    // Only one QCoreApplication can exist per process, so it is made once, never deleted, and
    // reused if another suite already made it.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "keys";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // Sends XDG-based config lookups into the temporary directory, so each test starts from a
        // fresh configuration.
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        path_ = home_.filePath("support/secure.dat");
        g_console.clear();
        // The previous handler is kept so TearDown can put it back.
        previous_ = qInstallMessageHandler(captureConsole);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

    SecureStorage storage() const { return SecureStorage(path_); }

    // The request's key, or its failure: the message, and whether it was a KeyStoreError.
    struct Outcome {
        std::optional<Key> key;
        std::string error;
        bool keyStoreError = false;
    };

    // KeyStoreError is caught before std::exception so that keyStoreError can tell the two apart.
    // An exception not derived from std::exception is not caught here.
    static QCoro::Task<Outcome> capture(QCoro::Task<Key> request) {
        Outcome outcome;
        try {
            Key key = co_await std::move(request);
            outcome.key = std::move(key);
        } catch (const KeyStoreError& e) {
            outcome.error = e.what();
            outcome.keyStoreError = true;
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        co_return outcome;
    }

    Outcome request(const char* name) {
        const SecureStorage file = storage();
        const QString entry = QString::fromLatin1(name);
        QCoro::Task<Key> requesting = EncryptionManager::getEncryptionKey(file, entry);
        return lumi_test::waitFor(capture(std::move(requesting)));
    }

    Key key(const char* name) {
        Outcome outcome = request(name);
        // On failure the error text is printed, and an empty key is returned so the test can go on
        // to its other checks.
        EXPECT_TRUE(outcome.key) << outcome.error;
        return outcome.key.value_or(Key{});
    }

    // Runs the key request expecting a KeyStoreError; gives its message.
    std::string failure(const char* name) {
        const Outcome outcome = request(name);
        EXPECT_FALSE(outcome.key) << "the key request did not fail";
        // Passes when a key came back, since that is already reported above, or when the failure
        // was a KeyStoreError. Any other exception fails here with its message.
        EXPECT_TRUE(outcome.key || outcome.keyStoreError) << outcome.error;
        return outcome.error;
    }

    QByteArray fileBytes() const {
        QFile file(path_);
        // A file that cannot be opened reads as an empty array. Tests that compare bytes before
        // and after then compare that empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeRaw(const QByteArray& bytes) {
        // The parent folder is created first, because the file sits in a subfolder of the
        // temporary home that may not exist yet.
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    void writeProtected(const QByteArray& plain) {
        // Seals the plain bytes the same way the manager's file is sealed, so a test can plant any
        // JSON it wants.
        const auto sealed = os::protect(std::string_view(plain.constData(), plain.size()));
        ASSERT_TRUE(sealed) << sealed.error;
        writeRaw(QByteArray::fromStdString(sealed.bytes));
    }

    QByteArray plainContent() const {
        const QByteArray bytes = fileBytes();
        const auto opened = os::unprotect(std::string_view(bytes.constData(), bytes.size()));
        EXPECT_TRUE(opened) << opened.error;
        return QByteArray::fromStdString(opened.bytes);
    }

    // Encodes a key the way the file stores it: base64url with padding. 32 bytes make 10 full
    // groups of 3 plus 2 left over, so 44 characters ending in one "=".
    static QString text(const Key& key) {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()))
                .toBase64(QByteArray::Base64UrlEncoding));
    }

    QTemporaryDir home_;
    QString path_;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(KeyFile, FirstUseCreatesBothEntriesAndLaterUseReadsThemWithoutRewriting) {
    EXPECT_FALSE(QFile::exists(path_));
    const Key tests = key("tests_key");
    const Key pyq = key("ulx_yds78");
    ASSERT_EQ(tests.size(), 32u);
    ASSERT_EQ(pyq.size(), 32u);
    EXPECT_NE(tests, pyq);

    const QByteArray plain = plainContent();
    EXPECT_FALSE(plain.contains(' ')) << "written compactly";
    const QJsonObject object = QJsonDocument::fromJson(plain).object();
    // Two separate requests left both entries, so the second write kept the first. QJsonObject
    // lists its keys in sorted order.
    EXPECT_EQ(object.keys(), (QStringList{"tests_key", "ulx_yds78"}));
    for (const QString& entry : object.keys()) {
        const QString value = object.value(entry).toString();
        EXPECT_EQ(value.size(), 44) << entry.toStdString();
        EXPECT_TRUE(value.endsWith('=')) << entry.toStdString();
        // No "+" or "/" shows the URL-safe alphabet rather than standard base64.
        EXPECT_FALSE(value.contains('+') || value.contains('/')) << entry.toStdString();
    }
    EXPECT_EQ(object.value("tests_key").toString(), text(tests));
    EXPECT_EQ(object.value("ulx_yds78").toString(), text(pyq));

    const QByteArray before = fileBytes();
    EXPECT_EQ(key("tests_key"), tests);
    EXPECT_EQ(key("ulx_yds78"), pyq);
    EXPECT_EQ(fileBytes(), before) << "reading both keys must not rewrite the file";
    // No temporary file is left beside the real one after the writes.
    EXPECT_FALSE(QFile::exists(path_ + ".tmp"));
}

TEST_F(KeyFile, AMissingOrNonTextEntryGetsANewKeyAndTheOthersStay) {
    const Key tests = key("tests_key");
    struct Case {
        const char* name;
        QJsonValue pyqValue;  // undefined: the entry is left out
    };
    // Each case writes a file with tests_key and an unrelated "other" entry. Only ulx_yds78,
    // missing or not text, may be replaced.
    for (const Case& c : {Case{"entry removed", QJsonValue(QJsonValue::Undefined)},
                          Case{"entry is a number", QJsonValue(5)},
                          Case{"entry is an object", QJsonValue(QJsonObject{{"a", "b"}})}}) {
        SCOPED_TRACE(c.name);
        QJsonObject object{{"tests_key", text(tests)}, {"other", "kept"}};
        if (!c.pyqValue.isUndefined()) {
            object.insert("ulx_yds78", c.pyqValue);
        }
        writeProtected(QJsonDocument(object).toJson(QJsonDocument::Compact));

        const Key pyq = key("ulx_yds78");
        EXPECT_EQ(pyq.size(), 32u);
        EXPECT_EQ(key("tests_key"), tests);
        // The rewrite keeps entries the manager never asks for, such as "other", alongside the new
        // key.
        const QJsonObject after = QJsonDocument::fromJson(plainContent()).object();
        EXPECT_EQ(after.value("ulx_yds78").toString(), text(pyq));
        EXPECT_EQ(after.value("other").toString(), "kept");
    }
}

TEST_F(KeyFile, ACorruptFileIsDeletedAndFailsThenTheNextStartMakesNewKeys) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool protect;  // false: the bytes are written as they are
        std::string failure;
        QString console;  // start of the console line, before " Delete corrupt file: <path>"
    };
    // Four kinds of bad content. Bytes os::unprotect cannot open, sealed bytes that are not JSON,
    // sealed bytes that are not UTF-8, and a JSON list instead of an object. For the list, the
    // request's error and the console line have different texts.
    const Case cases[] = {
        {"not protected for this user", "plain bytes, not sealed", false,
         "Failed to decrypt data: ", "Failed to decrypt data: "},
        {"not JSON", "{\"tests_key\":", true, "Failed to parse JSON: ", "Failed to parse JSON: "},
        {"not UTF-8", "{\"tests_key\":\"\xff\xfe\"}", true,
         "Failed to parse JSON: ", "Failed to parse JSON: "},
        {"a JSON list", "[]", true, "JSON is not an object.",
         "Failed to parse JSON: Not an object."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_console.clear();
        if (c.protect) {
            writeProtected(c.bytes);
        } else {
            writeRaw(c.bytes);
        }

        const std::string message = failure("tests_key");
        // rfind at position 0 checks only that the message starts with the expected text. The rest
        // holds details from the decrypter or parser.
        EXPECT_EQ(message.rfind(c.failure, 0), 0u) << message;
        EXPECT_FALSE(QFile::exists(path_));
        ASSERT_FALSE(g_console.isEmpty());
        EXPECT_TRUE(g_console.last().startsWith(c.console)) << g_console.last().toStdString();
        EXPECT_TRUE(g_console.last().endsWith(" Delete corrupt file: " + path_))
            << g_console.last().toStdString();

        // After the deletion, the next request starts from nothing and makes a new key.
        EXPECT_EQ(key("tests_key").size(), 32u);
        EXPECT_TRUE(QFile::exists(path_));
        // The file is removed so the next case starts without one.
        QFile::remove(path_);
    }
}

TEST_F(KeyFile, AStoredTextThatIsNotBase64UrlFailsAndKeepsTheFile) {
    // Texts outside the base64url alphabet: one with spaces and "!", one with the "+" and "/" of
    // standard base64, and a non-ASCII letter.
    for (const char* stored : {"not base64 at all!", "abc+/def", "é"}) {
        SCOPED_TRACE(stored);
        writeProtected(
            QJsonDocument(QJsonObject{{"tests_key", stored}}).toJson(QJsonDocument::Compact));
        const QByteArray before = fileBytes();
        const std::string message = failure("tests_key");
        EXPECT_EQ(message.find(stored), std::string::npos) << "the error must not show the text";
        // Unlike content that cannot be opened or parsed, a bad value leaves the file exactly as
        // it was.
        EXPECT_EQ(fileBytes(), before);
    }
}

// A file that is there but cannot be read must fail the request: taken as empty, the next
// write would replace both keys and the encrypted boxes would open empty.
TEST_F(KeyFile, AFileThatCannotBeReadFailsWithoutWritingNewKeys) {
    QDir().mkpath(path_);  // a folder where the file should be: it exists but does not read
    const std::string message = failure("tests_key");
    EXPECT_NE(message.find("Could not read the secure-storage file"), std::string::npos);
    // The folder is left where it is, so nothing was deleted or written in its place.
    EXPECT_TRUE(QFileInfo(path_).isDir());
    ASSERT_FALSE(g_console.isEmpty());
    EXPECT_TRUE(g_console.last().startsWith("Reading file has been deleted by another process. "));
}

// The file is replaced whole by a rename, so a write that breaks off leaves the old keys.
TEST_F(KeyFile, AWriteThatBreaksOffLeavesTheOldFileWhole) {
    const Key tests = key("tests_key");
    const QByteArray before = fileBytes();
    {
        // Files may not grow past a few bytes: the new content breaks off while being written.
        FileSizeLimit limit(16);
        EXPECT_NE(failure("ulx_yds78").find("Could not write the secure-storage file"),
                  std::string::npos);
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(key("tests_key"), tests);
    // Nothing is left behind beside the file.
    EXPECT_EQ(QDir(QFileInfo(path_).absolutePath())
                  .entryList(QDir::Files | QDir::Hidden)
                  .filter(QRegularExpression("^secure\\.dat\\.(?!lock$)")),
              QStringList());

    // Once the limit is lifted, the same request succeeds and the first key is still there.
    EXPECT_EQ(key("ulx_yds78").size(), 32u);
    EXPECT_EQ(key("tests_key"), tests);
}

// Only bytes that were read and found wrong count as corrupt: a protection key that cannot be
// read fails the start and deletes nothing, so the keys are all there once it reads again.
TEST_F(KeyFile, AnUnreadableProtectionKeyFailsAndDeletesNothing) {
    const Key tests = key("tests_key");
    const QByteArray before = fileBytes();
    const QString protectionKey = QString::fromStdString(os::dataProtectionKeyPath().string());
    QFile keyFile(protectionKey);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray keyBytes = keyFile.readAll();
    keyFile.close();
    ASSERT_TRUE(QFile::remove(protectionKey));
    ASSERT_TRUE(QDir().mkpath(protectionKey));  // there, but it does not read

    const std::string message = failure("tests_key");
    EXPECT_NE(message.find("Could not unprotect the secure-storage file"), std::string::npos)
        << message;
    EXPECT_EQ(fileBytes(), before);
    // The second request fails with the same message and still writes nothing. So no new key is
    // sealed while the protection key cannot be read.
    EXPECT_EQ(failure("ulx_yds78"), message);  // and no new key is written meanwhile
    EXPECT_EQ(fileBytes(), before);

    // The original protection key bytes are put back, after which the old file opens again with
    // the same key.
    ASSERT_TRUE(QDir(protectionKey).removeRecursively());
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(keyBytes);
    keyFile.close();
    EXPECT_EQ(key("tests_key"), tests);
}

// A damaged protection key gives up the secure-storage file once, as a corrupt file, and is
// replaced with it: the next start makes new keys instead of failing for ever.
TEST_F(KeyFile, ADamagedProtectionKeyIsReplacedWithTheFileItCannotOpen) {
    const Key tests = key("tests_key");
    const QString protectionKey = QString::fromStdString(os::dataProtectionKeyPath().string());
    {
        QFile keyFile(protectionKey);
        ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 100 filler bytes make a key that can be read but is wrong, unlike the unreadable folder
        // of the test above.
        keyFile.write(QByteArray(100, '\x5a'));
    }
    const std::string message = failure("tests_key");
    EXPECT_EQ(message.rfind("Failed to decrypt data: ", 0), 0u) << message;
    EXPECT_FALSE(QFile::exists(path_));

    const Key fresh = key("tests_key");
    EXPECT_EQ(fresh.size(), 32u);
    EXPECT_NE(fresh, tests);
    // The protection key is written again at 32 bytes, so the damaged 100-byte one was replaced,
    // not reused. The next request reads the same fresh key.
    EXPECT_EQ(QFileInfo(protectionKey).size(), 32);
    EXPECT_EQ(key("tests_key"), fresh);
}

TEST_F(KeyFile, ThePathIsMadeAbsoluteAndNormalised) {
    const QString messy = home_.path() + "/support/../support/./secure.dat";
    // The "." and ".." parts are resolved, so the stored path equals the cleaned fixture path.
    EXPECT_EQ(SecureStorage(messy).path(), QDir::cleanPath(path_));
    // A relative path is made absolute as well.
    EXPECT_TRUE(QFileInfo(SecureStorage("relative/secure.dat").path()).isAbsolute());
}

}  // namespace
