// What the Mains search finds and what it must download, without any screen.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "box_index_cache.h"
#include "mains/pyq_fetch.h"

namespace lumi::mains {

// The records, taken in the given (store) order, whose year as decimal text contains the query
// as typed, or whose lower-cased id (which begins with the topic) or lower-cased question
// contains the lower-cased query; newest year first. An empty query matches every record.
PyqList searchRecords(const PyqList& records, const QString& query);

// What the search reads of the records, made once: the records newest year first, and their
// years as text, ids and questions lower-cased in one buffer. A search then lower-cases only
// the query. Immutable once built, so it can be built and read on a worker thread.
class PyqSearchIndex {
  public:
    using Snapshot = PyqList;
    static PyqList snapshotOf(const store::Box& box) { return storedRecords(box); }
    // The records in store order.
    static std::shared_ptr<const PyqSearchIndex> build(PyqList records);

    // searchRecords over the records the index was built from.
    PyqList search(const QString& query) const;
    // The same when it ends within budget, else nothing. Stores of a few hundred records always
    // end.
    std::optional<PyqList> searchWithin(const QString& query,
                                        std::chrono::microseconds budget) const;
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::shared_ptr<const PYQModel> record;
        // In text_: the year's digits, the lower-cased id, the lower-cased question.
        std::uint32_t begin = 0;
        std::uint32_t yearEnd = 0;
        std::uint32_t idEnd = 0;
        std::uint32_t end = 0;
    };
    template <typename Stop>
    std::optional<PyqList> searchUnless(const QString& query, Stop stop) const;

    QString text_;
    std::vector<Entry> entries_;  // newest year first, store order within a year
};

// The index of the open Mains store, kept while the store is unchanged.
using PyqSearchIndexCache = BoxIndexCache<PyqSearchIndex>;

// The topics of all four papers, in list order, that no record has: the stored topics are
// gathered in one pass over the records first.
QStringList missingTopics(const PyqList& records);

// The topics of a paper's list, in that list's order, that are among the given topics.
QStringList requestListFor(const QStringList& paperTopics, const QStringList& topics);

}  // namespace lumi::mains
