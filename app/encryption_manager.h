// Keys of the two encrypted boxes and the secure-storage file that keeps them.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QCoro/QCoroTask>

namespace lumi {

// A failure of the secure-storage file or of a key kept in it. The message never holds a key.
class KeyStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The secure-storage file: a JSON object of entry names to texts, protected for the current
// user. Every read parses the whole file anew; every write rewrites it whole. Key requests of
// all processes take turns on it through a lock file beside it (".lock").
class SecureStorage {
  public:
    // The path is made absolute and normalised.
    explicit SecureStorage(const QString& path);

    // The file in the application-support directory. Throws store::BoxError when that
    // directory cannot be determined.
    static SecureStorage inApplicationSupport();

    const QString& path() const { return path_; }

    // The text under the name, or none. Fails when the file cannot be read or is corrupt.
    QCoro::Task<std::optional<QString>> read(QString name) const;
    // Stores or replaces the entry.
    QCoro::Task<> write(QString name, QString text) const;

    // The whole map; a missing file is an empty map. A corrupt file is deleted and fails.
    QMap<QString, QString> readAll() const;

  private:
    void writeAll(const QMap<QString, QString>& entries) const;
    [[noreturn]] void deleteCorrupt(const QString& printed, const QString& failure,
                                    bool damagedKey = false) const;

    QString path_;
};

class EncryptionManager {
  public:
    EncryptionManager() = delete;

    // The 32-byte key kept under the entry name, created and stored on first use. Another
    // process's request on the same file is waited for, up to 10 s.
    static QCoro::Task<std::vector<std::uint8_t>> getEncryptionKey(QString name);

    // Same, on a given file (the one above uses the application-support directory).
    // Coroutine arguments are taken by value so that nothing they refer to can go away while
    // the request waits.
    static QCoro::Task<std::vector<std::uint8_t>> getEncryptionKey(SecureStorage storage,
                                                                   QString name);
};

// Entry names of the two box keys.
inline constexpr auto kTestsKeyEntry = "tests_key";
inline constexpr auto kPyqKeyEntry = "ulx_yds78";

}  // namespace lumi
