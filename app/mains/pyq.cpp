/*
 * Keeps the Mains questions in an encrypted store box. stringHash and pyqId give each question a
 * key that stays the same across fetches, so a fetched question lands on the same entry. initBox
 * sets the store's home directory if it has none, then registers the record codec, fetches the key
 * and opens the box with a compaction rule of its own.
 */
#include "mains/pyq.h"

#include <memory>

#include "encryption_manager.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mains/pyq.g.h"

namespace lumi::mains {
namespace {

// A box first opened here (never after start-up, which opens it with the default rule) compacts
// once its deleted entries are more than a tenth of its entries.
bool pyqCompactionRule(long long liveKeys, long long deletedCount) {
    // For example, with 100 live keys, 11 deleted entries compact (11 > 10) and 10 do not. With no
    // live keys, a single deleted entry is enough.
    return static_cast<double>(deletedCount) > 0.1 * static_cast<double>(liveKeys);
}

}  // namespace

std::uint32_t stringHash(QStringView text) {
    std::uint32_t h = 0;
    for (const QChar c : text) {
        // Unsigned 32-bit arithmetic wraps modulo 2^32, so the additions and shifts never overflow
        // into undefined behaviour.
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    // The mask keeps the low 30 bits, so the result is at most 1073741823.
    h &= 0x3FFFFFFFu;
    // A zero result becomes 1, so the hash is never 0.
    return h == 0 ? 1u : h;
}

QString pyqId(const QString& topic, std::int64_t year, const QString& question) {
    // The parts are joined with no separator. For example, topic "Ethics", year 2019 and a
    // question hashing to 12345 give "Ethics201912345".
    return topic + QString::number(year) + QString::number(stringHash(question));
}

QCoro::Task<store::Box*> initBox() {
    store::Store& store = store::Store::instance();
    if (store.home().empty()) {
        // The home is set only when empty, so a home set earlier is kept.
        store.setHome(store::applicationSupportDirectory());
    }
    const SecureStorage keys = SecureStorage::inApplicationSupport();
    auto opening = initBox(store, keys);
    co_return co_await std::move(opening);
}

QCoro::Task<store::Box*> initBox(store::Store& store, SecureStorage keys) {
    // Registration is skipped when type 2 is already taken, so calling this again does not
    // register a second adapter.
    if (!store.isTaken(PYQModel::kTypeId)) {
        store.registerAdapter(std::make_shared<PYQModelAdapter>());
    }
    const QString entry = QString::fromLatin1(kPyqKeyEntry);
    auto keyRequest = EncryptionManager::getEncryptionKey(keys, entry);
    const std::vector<std::uint8_t> key = co_await std::move(keyRequest);

    store::OpenOptions options;
    options.recordType = PYQModel::kTypeId;
    options.cipher = store::Store::makeCipher(key);
    options.compactionRule = pyqCompactionRule;
    // These options take effect only when the box is first opened; an already-open box is returned
    // as it was.
    auto opening = store.openBox(kPyqBoxName, std::move(options));
    co_return co_await std::move(opening);
}

}  // namespace lumi::mains
