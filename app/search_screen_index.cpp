/*
 * Builds and queries the previous-year question index. SearchIndex::build copies the six searched
 * fields of every PYQ question into one buffer, lower-cased as UTF-8 and NUL-separated. For each
 * entry it records the byte ranges, a byte and byte-pair sketch, a year id and two flags.
 * searchUnless walks the entries in store order, rejects most of them by sketch, confirms the rest
 * with a byte search of the buffer, stops at kResultLimit matches and sorts those. search and
 * searchWithin differ only in the stop test they pass to searchUnless. searchOffThread runs search
 * on a one-thread pool and hands the list back to a coroutine through a QPromise.
 */
#include "search_screen_index.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cstring>
#include <map>
#include <typeinfo>

#include "lumi/store/box.h"

namespace lumi::search {

namespace {

// True when a high surrogate is not followed by a low one, or a low surrogate stands with no high
// one before it; a valid pair is stepped over as two code units. Text like this cannot pass
// through toStdString into UTF-8 unchanged, so an entry or query holding it is matched on its
// QStrings instead.
bool hasLoneSurrogate(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            return true;
        }
        if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Only these two exact, case-sensitive subject names mark an entry as CSAT, and CSAT entries sort
// after all others.
bool isCsatSubject(const QString& subject) {
    return subject == QLatin1String("CSAT Maths and Reasoning") ||
           subject == QLatin1String("CSAT Passages");
}

// One worker, so searches run one after another and a superseded one is skipped.
QThreadPool& searchPool() {
    // Made on first use and never deleted. An expiry timeout of -1 keeps the idle worker thread
    // alive, so later searches reuse it.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

// Sets one bit in a 256-bit set held as four 64-bit words: bits 6–7 of value pick the word and
// bits 0–5 pick the bit. For value 200, 200 >> 6 = 3 and 200 & 63 = 8, so bit 8 of word 3 is set.
inline void setBit(std::array<std::uint64_t, 4>& bits, unsigned value) {
    bits[(value >> 6) & 3] |= std::uint64_t{1} << (value & 63);
}

// Folds an ordered byte pair into 0..255, and the mask keeps it in range. Distinct pairs may land
// on the same bit, which only lets more entries through to the byte search.
inline unsigned pairHash(unsigned char a, unsigned char b) {
    return (static_cast<unsigned>(a) * 31u + static_cast<unsigned>(b) * 7u) & 255u;
}

}  // namespace

// Marks every byte, and every adjacent pair in which neither byte is NUL, so no pair spans the NUL
// between two fields. For example, "ab\0c" marks the bytes a, b, NUL and c but only the pair ab. A
// needle on the sketch path holds no NUL, so each of its pairs lies within one field.
SearchIndex::Sketch SearchIndex::sketchOf(const char* data, std::size_t size) {
    Sketch sketch;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        setBit(sketch.bytes, c);
        if (i + 1 < size && c != 0 && data[i + 1] != 0) {
            setBit(sketch.pairs, pairHash(c, static_cast<unsigned char>(data[i + 1])));
        }
    }
    return sketch;
}

// True when every byte bit and pair bit of the needle is also set in the entry. False proves the
// needle is absent; true only means the text must be searched. An empty needle sets no bits, so it
// passes every entry.
bool SearchIndex::mayHold(const Entry& entry, const Sketch& needle) {
    for (std::size_t w = 0; w < 4; ++w) {
        if ((entry.bytes[w] & needle.bytes[w]) != needle.bytes[w] ||
            (entry.pairs[w] & needle.pairs[w]) != needle.pairs[w]) {
            return false;
        }
    }
    return true;
}

// Keeps the box's records that are Test objects, in forEachValue order, and skips non-record
// values and records of other types. The reserve of length() entries is the most the list can
// take.
TestList SearchIndex::snapshotOf(const store::Box& testsBox) {
    TestList tests;
    tests.reserve(static_cast<std::size_t>(testsBox.length()));
    testsBox.forEachValue([&tests](const store::Value& value) {
        if (value.kind() != store::Value::Kind::Record) {
            return;
        }
        const store::RecordPtr& record = value.toRecord();
        // Nearly every record is exactly a Test: the type comparison is far cheaper than a cast.
        if (record && typeid(*record) == typeid(Test)) {
            tests.push_back(std::static_pointer_cast<const Test>(record));
        } else if (auto test = std::dynamic_pointer_cast<const Test>(record)) {
            tests.push_back(std::move(test));
        }
    });
    return tests;
}

// Works in two passes over all. The first pass sums the UTF-16 lengths of each PYQ's six fields
// plus six NULs, to size the buffer. The extra eighth in the reserve allows for UTF-8 taking more
// bytes than code units for non-ASCII text; the string still grows past it if needed.
std::shared_ptr<const SearchIndex> SearchIndex::build(const TestList& all) {
    auto index = std::make_shared<SearchIndex>();
    std::map<QString, std::uint32_t> yearIds;
    std::size_t bytes = 0;
    for (const TestPtr& test : all) {
        if (test->type == QLatin1String("PYQ")) {
            bytes += static_cast<std::size_t>(test->question.size() + test->answer.size() +
                                              test->option1.size() + test->option2.size() +
                                              test->option3.size() + test->option4.size()) +
                     6;
        }
    }
    index->text_.reserve(bytes + bytes / 8);
    // Each field is lower-cased and ends with a NUL. The query is lower-cased the same way, so
    // matching ignores case.
    auto append = [&](const QString& field) {
        index->text_ += field.toLower().toStdString();
        index->text_.push_back('\0');
    };
    for (const TestPtr& test : all) {
        if (test->type != QLatin1String("PYQ")) {
            continue;
        }
        Entry entry;
        entry.test = test;
        entry.begin = static_cast<std::uint32_t>(index->text_.size());
        append(test->question);
        // questionEnd points at the question's own NUL, so [begin, questionEnd) holds the question
        // alone; answerEnd works the same way.
        entry.questionEnd = static_cast<std::uint32_t>(index->text_.size() - 1);
        entry.answerBegin = static_cast<std::uint32_t>(index->text_.size());
        append(test->answer);
        entry.answerEnd = static_cast<std::uint32_t>(index->text_.size() - 1);
        append(test->option1);
        append(test->option2);
        append(test->option3);
        append(test->option4);
        entry.end = static_cast<std::uint32_t>(index->text_.size());
        const Sketch sketch = sketchOf(index->text_.data() + entry.begin, entry.end - entry.begin);
        entry.bytes = sketch.bytes;
        entry.pairs = sketch.pairs;
        entry.csat = isCsatSubject(test->subject);
        entry.exact = hasLoneSurrogate(test->question) || hasLoneSurrogate(test->answer) ||
                      hasLoneSurrogate(test->option1) || hasLoneSurrogate(test->option2) ||
                      hasLoneSurrogate(test->option3) || hasLoneSurrogate(test->option4);
        // emplace keeps the first id given to a year: a new year takes the next slot of
        // yearTexts_, and a repeated year reuses its id. For example, years 2021, 2019, 2021 in
        // store order get ids 0, 1 and 0.
        const auto [found, added] =
            yearIds.emplace(test->year, static_cast<std::uint32_t>(index->yearTexts_.size()));
        if (added) {
            index->yearTexts_.push_back(test->year);
        }
        entry.yearId = found->second;
        index->entries_.push_back(std::move(entry));
    }
    // Descending by code units: QString's operator< compares UTF-16 code units.
    for (auto it = yearIds.rbegin(); it != yearIds.rend(); ++it) {
        index->years_.append(it->first);
    }
    return index;
}

// Byte search of needle within [begin, end) of the buffer. An empty needle matches every entry, so
// an empty query gives the first kResultLimit questions of the allowed years.
bool SearchIndex::contains(std::uint32_t begin, std::uint32_t end,
                           const std::string& needle) const {
    if (needle.empty()) {
        return true;
    }
    return memmem(text_.data() + begin, end - begin, needle.data(), needle.size()) != nullptr;
}

// The slow path: lower-cases each of the six fields again and returns at the first one that holds
// the lower-cased query.
bool SearchIndex::matchesExactly(const Entry& entry, const QString& lowerQuery) const {
    const Test& t = *entry.test;
    for (const QString* field :
         {&t.question, &t.answer, &t.option1, &t.option2, &t.option3, &t.option4}) {
        if (field->toLower().contains(lowerQuery)) {
            return true;
        }
    }
    return false;
}

// Stops early only when current is given and has moved away from generation. An early stop yields
// an empty list, the same as no match.
std::vector<TestPtr> SearchIndex::search(const QString& query, const QStringList& selectedYears,
                                         const std::atomic<std::uint64_t>* current,
                                         std::uint64_t generation) const {
    std::optional<std::vector<TestPtr>> found =
        searchUnless(query, selectedYears, [current, generation] {
            return current && current->load(std::memory_order_relaxed) != generation;
        });
    return found ? std::move(*found) : std::vector<TestPtr>{};
}

std::optional<std::vector<TestPtr>> SearchIndex::searchWithin(
    const QString& query, const QStringList& selectedYears,
    std::chrono::microseconds budget) const {
    // The deadline is fixed once, so budget covers the whole scan. steady_clock is not moved by
    // wall-clock changes.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    return searchUnless(query, selectedYears,
                        [deadline] { return std::chrono::steady_clock::now() >= deadline; });
}

// Builds a per-year-id filter, scans in store order until kResultLimit matches, then stable-sorts
// just those matches. A query matching more questions than that ranks only the first ones in store
// order, not the best of all.
std::optional<std::vector<TestPtr>> SearchIndex::searchUnless(
    const QString& query, const QStringList& selectedYears,
    const std::function<bool()>& stop) const {
    // With All Years selected every id is allowed and the loop is skipped. Otherwise each distinct
    // year is checked against the selection once here, not once per entry.
    const bool allYears = selectedYears.contains(QLatin1String(kAllYears));
    std::vector<char> yearAllowed(yearTexts_.size(), allYears ? 1 : 0);
    if (!allYears) {
        for (std::size_t id = 0; id < yearTexts_.size(); ++id) {
            yearAllowed[id] = selectedYears.contains(yearTexts_[id]) ? 1 : 0;
        }
    }
    const QString lowerQuery = query.toLower();
    // A query the UTF-8 buffer cannot answer exactly (a lone surrogate, a NUL) is matched on the
    // texts of every question.
    const bool exactOnly = hasLoneSurrogate(lowerQuery) || lowerQuery.contains(QChar(u'\0'));
    const std::string needle = lowerQuery.toStdString();

    struct Match {
        std::size_t entry;
        bool inQuestion;
        bool inAnswer;
    };
    std::vector<Match> matches;
    matches.reserve(kResultLimit);
    auto take = [&](std::size_t e) { matches.push_back({e, false, false}); };

    const Sketch sketch = sketchOf(needle.data(), needle.size());
    for (std::size_t e = 0; e < entries_.size() && matches.size() < kResultLimit; ++e) {
        // stop is asked at entry 0 and at every 256th entry after it, so a superseded or
        // over-budget search ends within 256 entries without a clock read or atomic load on each
        // entry.
        if ((e & 255) == 0 && stop()) {
            return std::nullopt;
        }
        const Entry& entry = entries_[e];
        if (!yearAllowed[entry.yearId]) {
            continue;
        }
        bool hit = false;
        if (entry.exact || exactOnly) {
            hit = matchesExactly(entry, lowerQuery);
        } else {
            // The sketch test is cheap and turns most entries away; only the survivors pay for
            // memmem.
            hit = mayHold(entry, sketch) && contains(entry.begin, entry.end, needle);
        }
        if (hit) {
            take(e);
        }
    }

    // The question and answer flags are worked out only for the matches kept, at most kResultLimit
    // of them.
    for (Match& match : matches) {
        const Entry& entry = entries_[match.entry];
        if (entry.exact || exactOnly) {
            match.inQuestion = entry.test->question.toLower().contains(lowerQuery);
            match.inAnswer = entry.test->answer.toLower().contains(lowerQuery);
        } else {
            match.inQuestion = contains(entry.begin, entry.questionEnd, needle);
            match.inAnswer = contains(entry.answerBegin, entry.answerEnd, needle);
        }
    }
    // Non-CSAT entries come before CSAT ones, then hits in the question, then hits in the answer,
    // then later year text; stable_sort keeps store order among ties. For example, a non-CSAT
    // match found only in an option still comes before a CSAT match found in its question.
    std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
        const Entry& ea = entries_[a.entry];
        const Entry& eb = entries_[b.entry];
        if (ea.csat != eb.csat) {
            return !ea.csat;
        }
        if (a.inQuestion != b.inQuestion) {
            return a.inQuestion;
        }
        if (a.inAnswer != b.inAnswer) {
            return a.inAnswer;
        }
        // Years compare as text, so "2023" comes before "2019".
        return yearTexts_[ea.yearId] > yearTexts_[eb.yearId];
    });
    std::vector<TestPtr> results;
    results.reserve(matches.size());
    for (const Match& match : matches) {
        results.push_back(entries_[match.entry].test);
    }
    return results;
}

// Opens the tests box through a fresh repository and, when the box opened and holds anything,
// waits until the index cache reports ready.
QCoro::Task<void> prepareIndex() {
    TestsRepository repository;
    auto opening = repository.openTestsBox();
    store::Box* box = co_await std::move(opening);
    if (box != nullptr && !box->isEmpty()) {
        auto readying = SearchIndexCache::of(*box).ready();
        co_await std::move(readying);
    }
}

// The QPromise's future is what the coroutine awaits, so the caller resumes with the list once the
// pool's worker finishes. The lambda holds shared copies of the promise, the index and the
// counter, keeping each alive until it ends.
QCoro::Task<std::vector<TestPtr>> searchOffThread(std::shared_ptr<const SearchIndex> index,
                                                  QString query, QStringList selectedYears,
                                                  std::shared_ptr<std::atomic<std::uint64_t>> current,
                                                  std::uint64_t generation) {
    auto promise = std::make_shared<QPromise<std::vector<TestPtr>>>();
    QFuture<std::vector<TestPtr>> future = promise->future();
    promise->start();
    searchPool().start([promise, index, query, selectedYears, current, generation] {
        std::vector<TestPtr> found;
        // A search superseded while it waited in the queue gives an empty list without reading the
        // index.
        if (current->load() == generation) {
            found = index->search(query, selectedYears, current.get(), generation);
        }
        // A result is added on every path before finish, so the awaited future always has one to
        // give.
        promise->addResult(std::move(found));
        promise->finish();
    });
    std::vector<TestPtr> results = co_await future;
    co_return results;
}

}  // namespace lumi::search
