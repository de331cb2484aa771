/*
 * Matches records against a query through a flat text index, and works out which topics a download
 * must request. build copies the records newest first into one buffer of year digits, lower-cased
 * ids and lower-cased questions, with offsets kept per record. searchUnless scans those slices and
 * asks its stop callback once every 256 records; search never stops, while searchWithin stops at a
 * deadline. missingTopics and requestListFor keep the order of the topic list they walk.
 */
#include "mains/pyq_search.h"

#include <QSet>

#include "mains/topics.h"

namespace lumi::mains {

// Builds a fresh index at each call, so the whole store is copied and lower-cased every time.
PyqList searchRecords(const PyqList& records, const QString& query) {
    return PyqSearchIndex::build(records)->search(query);
}

std::shared_ptr<const PyqSearchIndex> PyqSearchIndex::build(PyqList records) {
    sortNewestFirst(records);
    auto index = std::make_shared<PyqSearchIndex>();
    qsizetype length = 0;
    for (const auto& record : records) {
        // Reserve is only a size hint; 20 characters cover a year's digits with room to spare.
        length += 20 + record->id.size() + record->question.size();
    }
    index->text_.reserve(length);
    index->entries_.reserve(records.size());
    const auto at = [&index] { return static_cast<std::uint32_t>(index->text_.size()); };
    for (auto& record : records) {
        Entry entry;
        // Each offset is taken right after its part is appended: a record of year 2019 at offset 0
        // with a 6-character id gets begin 0, yearEnd 4 and idEnd 10.
        entry.begin = at();
        index->text_ += QString::number(record->year);
        entry.yearEnd = at();
        index->text_ += record->id.toLower();
        entry.idEnd = at();
        index->text_ += record->question.toLower();
        entry.end = at();
        entry.record = std::move(record);
        index->entries_.push_back(std::move(entry));
    }
    return index;
}

template <typename Stop>
std::optional<PyqList> PyqSearchIndex::searchUnless(const QString& query, Stop stop) const {
    const QString lowered = query.toLower();
    const QStringView text(text_);
    // Each part is searched on its own slice, so a match cannot run from the year into the id or
    // from the id into the question. An empty query is contained in every slice, so every record
    // matches.
    const auto holds = [&text](std::uint32_t begin, std::uint32_t end, const QString& needle) {
        return text.sliced(begin, end - begin).contains(needle);
    };
    PyqList found;
    if (query.isEmpty()) {
        found.reserve(entries_.size());
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The callback is asked at i = 255, 511 and so on, so the clock is read once per 256
        // records.
        if ((i & 255) == 255 && stop()) {
            return std::nullopt;
        }
        const Entry& e = entries_[i];
        if (holds(e.begin, e.yearEnd, query) || holds(e.yearEnd, e.idEnd, lowered) ||
            holds(e.idEnd, e.end, lowered)) {
            found.push_back(e.record);
        }
    }
    return found;
}

PyqList PyqSearchIndex::search(const QString& query) const {
    // The stop callback never fires, so the optional is always engaged.
    return *searchUnless(query, [] { return false; });
}

std::optional<PyqList> PyqSearchIndex::searchWithin(const QString& query,
                                                    std::chrono::microseconds budget) const {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    return searchUnless(query,
                        [deadline] { return std::chrono::steady_clock::now() >= deadline; });
}

QStringList missingTopics(const PyqList& records) {
    QSet<QString> stored;
    stored.reserve(allTopics().size());
    // The store's order keeps a topic's records together (their ids begin with it), so only a
    // change of topic needs the set.
    const QString* previous = nullptr;
    for (const auto& record : records) {
        // Only neighbouring records are compared; a topic that comes back after another topic is
        // inserted again, which the set absorbs.
        if (previous && *previous == record->topic) {
            continue;
        }
        stored.insert(record->topic);
        previous = &record->topic;
    }
    QStringList missing;
    for (const QString& topic : allTopics()) {
        if (!stored.contains(topic)) {
            missing.append(topic);
        }
    }
    return missing;
}

QStringList requestListFor(const QStringList& paperTopics, const QStringList& topics) {
    const QSet<QString> wanted(topics.begin(), topics.end());
    QStringList list;
    for (const QString& topic : paperTopics) {
        if (wanted.contains(topic)) {
            list.append(topic);
        }
    }
    return list;
}

}  // namespace lumi::mains
