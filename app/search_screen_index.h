// What the question search matches against: the stored previous-year questions in store order,
// their searched fields lower-cased once into one buffer, their sort keys, and the distinct
// years. An index is immutable once built, so a search can run on a worker thread while the
// screen goes on; the cache of the tests store builds it on a worker once after the start and
// again when the store has changed.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "box_index_cache.h"
#include "tests_repository.h"

namespace lumi {

namespace store {
class Box;
}

namespace search {

inline constexpr const char* kAllYears = "All Years";
inline constexpr int kResultLimit = 100;

class SearchIndex {
  public:
    // What a build reads: the stored questions in store order, taken on the box's thread.
    using Snapshot = TestList;
    static TestList snapshotOf(const store::Box& testsBox);
    // The questions of type "PYQ" among all, in the order given (store order).
    static std::shared_ptr<const SearchIndex> build(const TestList& all);

    // The questions that match the query and the selected years: the first kResultLimit in
    // store order, then sorted (non-CSAT first; query in the question, then in the answer;
    // newest year as text first; ties keep store order). A search whose generation is no longer
    // the current one may stop early and give anything.
    std::vector<TestPtr> search(const QString& query, const QStringList& selectedYears,
                                const std::atomic<std::uint64_t>* current = nullptr,
                                std::uint64_t generation = 0) const;
    // The same search when it ends within budget; nothing when the budget runs out first. Lets
    // the screen answer a keystroke in the same turn when the match is quick, as it mostly is.
    std::optional<std::vector<TestPtr>> searchWithin(const QString& query,
                                                     const QStringList& selectedYears,
                                                     std::chrono::microseconds budget) const;

    // The distinct years of the questions, in descending text order ("All Years" not included).
    const QStringList& years() const { return years_; }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        TestPtr test;
        // The entry's bytes in text_: lower-cased question, answer and four options, each
        // followed by a NUL. [begin, questionEnd) is the question, [answerBegin, answerEnd) the
        // answer, and end is one past the last NUL.
        std::uint32_t begin = 0;
        std::uint32_t questionEnd = 0;
        std::uint32_t answerBegin = 0;
        std::uint32_t answerEnd = 0;
        std::uint32_t end = 0;
        std::uint32_t yearId = 0;  // index into yearTexts_
        bool csat = false;
        // A field holds a lone surrogate, which the UTF-8 buffer cannot carry exactly: this
        // entry is matched on its texts instead.
        bool exact = false;
        // Which bytes occur in the entry, and a 256-bit sketch of its byte pairs: a query whose
        // bytes or pairs are not all there cannot match, so most entries are passed over
        // without reading their text.
        std::array<std::uint64_t, 4> bytes{};
        std::array<std::uint64_t, 4> pairs{};
    };

    struct Sketch {
        std::array<std::uint64_t, 4> bytes{};
        std::array<std::uint64_t, 4> pairs{};
    };
    static Sketch sketchOf(const char* data, std::size_t size);
    static bool mayHold(const Entry& entry, const Sketch& needle);

    // The search, asked every few hundred entries whether to give up (then nothing).
    std::optional<std::vector<TestPtr>> searchUnless(const QString& query,
                                                     const QStringList& selectedYears,
                                                     const std::function<bool()>& stop) const;
    bool matchesExactly(const Entry& entry, const QString& lowerQuery) const;
    bool contains(std::uint32_t begin, std::uint32_t end, const std::string& needle) const;

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<QString> yearTexts_;  // the distinct years, by yearId
    QStringList years_;
};

// The index of one open tests store, kept while the store is unchanged.
using SearchIndexCache = BoxIndexCache<SearchIndex>;

// Builds the index of the tests store on a worker when it is not current, so that the search
// screen finds it ready; for a while after the start.
QCoro::Task<void> prepareIndex();

// Runs one search on the search worker; a search whose generation is superseded before it starts
// gives an empty list at once.
QCoro::Task<std::vector<TestPtr>> searchOffThread(std::shared_ptr<const SearchIndex> index,
                                                  QString query, QStringList selectedYears,
                                                  std::shared_ptr<std::atomic<std::uint64_t>> current,
                                                  std::uint64_t generation);

}  // namespace search
}  // namespace lumi
