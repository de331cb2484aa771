#include "encryption_manager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <QTemporaryFile>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QCoro/QCoroTimer>

#include "lumi/store/app_support_dir.h"
#include "lumi/store/store.h"
#include "os/data_protection.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lumi {
namespace {

// Flushes the file's bytes to the disk, not only to the system's cache.
bool syncToDisk(QFile& file) {
    if (!file.flush()) {
        return false;
    }
#ifdef _WIN32
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void syncDirectory(const QString& dir) {
#ifndef _WIN32
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(dir);
#endif
}

// How long a start waits for another one that is making the keys at the same moment.
constexpr std::chrono::milliseconds kLockWait{10000};
constexpr std::chrono::milliseconds kLockRetry{20};

// An exclusive lock on a file beside the secure-storage file, held while a key request reads,
// creates and writes, so two starts at once end up with the same keys.
class KeyFileLock {
  public:
    explicit KeyFileLock(const QString& path) : path_(path) {}
    ~KeyFileLock() { release(); }
    KeyFileLock(const KeyFileLock&) = delete;
    KeyFileLock& operator=(const KeyFileLock&) = delete;

    // True once held; false while another process holds it. Throws when the file cannot be
    // made at all.
    bool tryTake() {
        if (!open()) {
            throw KeyStoreError("Could not lock the secure-storage file.");
        }
#ifdef _WIN32
        OVERLAPPED at{};
        held_ = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                           &at) != FALSE;
#else
        held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
        return held_;
    }

  private:
    bool open() {
#ifdef _WIN32
        if (handle_ == INVALID_HANDLE_VALUE) {
            handle_ = CreateFileW(reinterpret_cast<const wchar_t*>(path_.utf16()),
                                  GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        return handle_ != INVALID_HANDLE_VALUE;
#else
        if (fd_ < 0) {
            fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        return fd_ >= 0;
#endif
    }

    void release() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            if (held_) {
                OVERLAPPED at{};
                UnlockFileEx(handle_, 0, 1, 0, &at);
            }
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
#else
        if (fd_ >= 0) {
            ::close(fd_);  // also drops the lock
            fd_ = -1;
        }
#endif
        held_ = false;
    }

    QString path_;
    bool held_ = false;
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

// Waits, without blocking the event loop, until the lock is held; fails after kLockWait.
QCoro::Task<std::unique_ptr<KeyFileLock>> lockKeyFile(QString storagePath) {
    if (!QDir().mkpath(QFileInfo(storagePath).absolutePath())) {
        throw KeyStoreError("Could not create the folder of the secure-storage file.");
    }
    auto lock = std::make_unique<KeyFileLock>(storagePath + QStringLiteral(".lock"));
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (!lock->tryTake()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw KeyStoreError("Another start of the program keeps the secure-storage file locked.");
        }
        co_await QCoro::sleepFor(kLockRetry);
    }
    co_return lock;
}

}  // namespace

SecureStorage::SecureStorage(const QString& path)
    : path_(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {}

SecureStorage SecureStorage::inApplicationSupport() {
    const QString dir = QString::fromStdString(store::applicationSupportDirectory().string());
    return SecureStorage(QDir(dir).filePath(QStringLiteral("secure_storage.dat")));
}

void SecureStorage::deleteCorrupt(const QString& printed, const QString& failure,
                                  bool damagedKey) const {
    qWarning().noquote() << printed + " Delete corrupt file: " + path_;
    QFile::remove(path_);
    // With the file given up, nothing of ours needs the damaged key: the next start makes a new
    // one instead of failing at it for ever.
    std::string error;
    if (damagedKey && !os::replaceDamagedKey(&error)) {
        qWarning().noquote() << QString::fromStdString(error);
    }
    throw KeyStoreError(failure.toStdString());
}

QMap<QString, QString> SecureStorage::readAll() const {
    QMap<QString, QString> entries;
    if (!QFileInfo::exists(path_)) {
        return entries;
    }

    // A file that is there but cannot be read must not pass for an empty one: the next write
    // would put new keys over the old ones and both encrypted boxes would open empty.
    QFile file(path_);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    }
    if (file.error() != QFileDevice::NoError) {
        const QString error = file.errorString();
        if (!QFileInfo::exists(path_)) {
            return entries;  // removed between the two looks: no keys are kept any more
        }
        qWarning().noquote() << "Reading file has been deleted by another process. " + error;
        throw KeyStoreError("Could not read the secure-storage file: " + error.toStdString());
    }

    const os::ProtectResult plain =
        os::unprotect(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!plain) {
        const QString error = QString::fromStdString(plain.error);
        // Only bytes that were read and found wrong make the file corrupt; a protection key that
        // cannot be read fails the request and leaves everything as it is.
        if (plain.failure == os::Failure::unreadableKey || plain.failure == os::Failure::other) {
            throw KeyStoreError("Could not unprotect the secure-storage file: " +
                                error.toStdString());
        }
        deleteCorrupt("Failed to decrypt data: " + error, "Failed to decrypt data: " + error,
                      plain.failure == os::Failure::damagedKey);
    }

    const QByteArray utf8 = QByteArray::fromStdString(plain.bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError()) {
        const QString error = "Invalid UTF-8.";
        deleteCorrupt("Failed to parse JSON: " + error, "Failed to parse JSON: " + error);
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        const QString error = parseError.errorString();
        deleteCorrupt("Failed to parse JSON: " + error, "Failed to parse JSON: " + error);
    }
    if (!doc.isObject()) {
        deleteCorrupt("Failed to parse JSON: Not an object.", "JSON is not an object.");
    }

    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            entries.insert(it.key(), it.value().toString());
        }
    }
    return entries;
}

void SecureStorage::writeAll(const QMap<QString, QString>& entries) const {
    QJsonObject object;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const std::string_view plain(json.constData(), size_t(json.size()));
    os::ProtectResult sealed = os::protect(plain);
    std::string replaceError;
    if (!sealed && sealed.failure == os::Failure::damagedKey &&
        os::replaceDamagedKey(&replaceError)) {
        // A damaged key opens nothing, so nothing is lost by making a new one.
        sealed = os::protect(plain);
    }
    if (!sealed) {
        throw KeyStoreError("Could not protect the secure-storage file: " + sealed.error);
    }

    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        throw KeyStoreError("Could not create the folder of the secure-storage file.");
    }

    // Written beside the file under a name of its own and renamed over it, so a crash
    // mid-write keeps the old keys.
    QTemporaryFile file(path_ + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open()) {
        throw KeyStoreError("Could not write the secure-storage file: " +
                            file.errorString().toStdString());
    }
    const QString temporary = file.fileName();
    const qint64 written = file.write(sealed.bytes.data(), qint64(sealed.bytes.size()));
    if (written != qint64(sealed.bytes.size()) || !syncToDisk(file)) {
        const std::string error = file.errorString().toStdString();
        file.close();
        QFile::remove(temporary);
        throw KeyStoreError("Could not write the secure-storage file: " + error);
    }
    file.close();

    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(path_).toStdString(), ec);
    if (ec) {
        QFile::remove(temporary);
        throw KeyStoreError("Could not write the secure-storage file: " + ec.message());
    }
    syncDirectory(info.absolutePath());
}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString name) const {
    const QMap<QString, QString> entries = readAll();
    const auto it = entries.find(name);
    if (it == entries.end()) {
        co_return std::nullopt;
    }
    co_return it.value();
}

QCoro::Task<> SecureStorage::write(QString name, QString text) const {
    QMap<QString, QString> entries = readAll();
    entries.insert(name, text);
    writeAll(entries);
    co_return;
}

QCoro::Task<std::vector<std::uint8_t>> EncryptionManager::getEncryptionKey(QString name) {
    const SecureStorage storage = SecureStorage::inApplicationSupport();
    std::vector<std::uint8_t> key = co_await getEncryptionKey(storage, name);
    co_return key;
}

QCoro::Task<std::vector<std::uint8_t>> EncryptionManager::getEncryptionKey(SecureStorage storage,
                                                                           QString name) {
    // Held until the key is read or made and written.
    const std::unique_ptr<KeyFileLock> lock = co_await lockKeyFile(storage.path());
    const std::optional<QString> stored = co_await storage.read(name);
    if (stored) {
        const auto decoded = QByteArray::fromBase64Encoding(
            stored->toLatin1(),
            QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        bool ascii = true;
        for (const QChar c : *stored) {
            ascii = ascii && c.unicode() < 0x80;
        }
        if (!decoded || !ascii) {
            throw KeyStoreError("The key stored under \"" + name.toStdString() +
                                "\" is not valid base64url.");
        }
        co_return std::vector<std::uint8_t>(decoded.decoded.begin(), decoded.decoded.end());
    }

    const std::vector<std::uint8_t> key = store::Store::generateSecureKey();
    const QByteArray raw(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
    const QString text = QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
    co_await storage.write(name, text);
    co_return key;
}

}  // namespace lumi
