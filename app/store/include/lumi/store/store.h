#pragma once

#include "lumi/store/box.h"
#include "lumi/store/registry.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumi::store {

class AesCipher;
class Flusher;
class Reporter;

struct OpenOptions {
    // A typed box accepts records of this type id only.
    std::optional<int> recordType;
    // Set for an encrypted box; build it with makeCipher().
    std::shared_ptr<const AesCipher> cipher;
    CompactionRule compactionRule = defaultCompactionRule;
};

// The set of named boxes in one home directory, and the record registry they share.
class Store {
  public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The application's store.
    static Store& instance();

    void setHome(std::filesystem::path home);
    const std::filesystem::path& home() const { return home_; }

    // Where the boxes opened from now on tell what they do to their files on their own (a cut
    // damaged tail, a restored compaction copy, a failed compaction). The console by default.
    void setReporter(std::shared_ptr<Reporter> reporter);

    // Opens the box, or returns it as first opened when it is open already (later options are
    // ignored). Names are lower-cased. Throws BoxError when the box cannot be opened.
    QCoro::Task<Box*> openBox(std::string name, OpenOptions options = {});
    // The open box of that name; throws BoxError when none is open.
    Box& box(const std::string& name) const;
    bool isBoxOpen(const std::string& name) const;

    void registerAdapter(std::shared_ptr<const RecordAdapter> adapter);
    bool isTaken(int typeId) const;
    const TypeRegistry& registry() const { return *registry_; }

    // Throws BoxError when the key is not exactly 32 bytes.
    static std::shared_ptr<const AesCipher> makeCipher(const std::vector<std::uint8_t>& key);
    static std::vector<std::uint8_t> generateSecureKey();

    static std::string normaliseName(const std::string& name);

  private:
    std::filesystem::path home_;
    std::shared_ptr<TypeRegistry> registry_;
    std::shared_ptr<Reporter> reporter_;
    // Before the boxes, which use it until they are gone.
    std::shared_ptr<Flusher> flusher_;
    std::map<std::string, std::unique_ptr<Box>> boxes_;
};

}  // namespace lumi::store
