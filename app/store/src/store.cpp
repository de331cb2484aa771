#include "lumi/store/store.h"

#include "lumi/store/box_file.h"
#include "lumi/store/cipher.h"
#include "lumi/store/errors.h"
#include "lumi/store/report.h"

#include "flusher.h"

#include <QString>

#include <chrono>

namespace lumi::store {

namespace {
// A box's writes start on their way to the disk this long after the first of them that is not
// there yet: with the flush's own time, about a second at most.
constexpr std::chrono::milliseconds kFlushDelay{500};
}  // namespace

Store::Store()
    : registry_(std::make_shared<TypeRegistry>()),
      reporter_(consoleReporter()),
      flusher_(std::make_shared<Flusher>(kFlushDelay)) {}

Store::~Store() {
    // Writes still under way land before any box goes; one may write to another box.
    for (auto& [name, box] : boxes_) {
        box->finishWrites();
    }
}

Store& Store::instance() {
    static Store store;
    return store;
}

void Store::setHome(std::filesystem::path home) {
    home_ = std::move(home);
}

void Store::setReporter(std::shared_ptr<Reporter> reporter) {
    reporter_ = reporter ? std::move(reporter) : consoleReporter();
}

std::string Store::normaliseName(const std::string& name) {
    return QString::fromStdString(name).toLower().toStdString();
}

QCoro::Task<Box*> Store::openBox(std::string name, OpenOptions options) {
    name = normaliseName(name);
    // An open box is returned as first opened. Opening runs to its end within this step on the
    // calling thread, so a second opening of the same name always finds the first one finished.
    if (auto it = boxes_.find(name); it != boxes_.end()) {
        co_return it->second.get();
    }
    if (home_.empty()) {
        throw BoxError("The store has no home directory.");
    }
    if (name.empty()) {
        throw BoxError("A box needs a name.");
    }
    std::unique_ptr<Box> box(new Box(name, options.recordType, std::move(options.cipher),
                                     std::move(options.compactionRule), registry_, reporter_,
                                     flusher_));
    box->load(BoxFile::open(home_, name, *reporter_));
    Box* raw = box.get();
    boxes_.emplace(name, std::move(box));
    co_return raw;
}

Box& Store::box(const std::string& name) const {
    auto it = boxes_.find(normaliseName(name));
    if (it == boxes_.end()) {
        throw BoxError("Box not found: \"" + name + "\" is not open.");
    }
    return *it->second;
}

bool Store::isBoxOpen(const std::string& name) const {
    return boxes_.count(normaliseName(name)) != 0;
}

void Store::registerAdapter(std::shared_ptr<const RecordAdapter> adapter) {
    registry_->registerAdapter(std::move(adapter));
}

bool Store::isTaken(int typeId) const {
    return registry_->isTaken(typeId);
}

std::shared_ptr<const AesCipher> Store::makeCipher(const std::vector<std::uint8_t>& key) {
    return std::make_shared<const AesCipher>(key);
}

std::vector<std::uint8_t> Store::generateSecureKey() {
    return lumi::store::generateSecureKey();
}

}  // namespace lumi::store
