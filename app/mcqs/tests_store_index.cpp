#include "mcqs/tests_store_index.h"

#include <QHash>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "background_worker.h"
#include "detached.h"
#include "lumi/store/box.h"

namespace lumi {

namespace {

// The keys filed under one test, ascending: the store order of integer keys.
using Keys = std::vector<std::uint32_t>;

void insertSorted(Keys& keys, std::uint32_t key) {
    if (keys.empty() || keys.back() < key) {
        keys.push_back(key);  // a pass in store order, and every add, lands here
        return;
    }
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || *at != key) {
        keys.insert(at, key);
    }
}

void eraseSorted(Keys& keys, std::uint32_t key) {
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key) {
        keys.erase(at);
    }
}

// The keys filed under one question number: nearly always one, held without an allocation.
struct NumberKeys {
    std::uint32_t first = 0;  // the smallest
    Keys more;                // any others, ascending

    void insert(std::uint32_t key) {
        if (key < first) {
            more.insert(more.begin(), first);
            first = key;
        } else if (key != first) {
            insertSorted(more, key);
        }
    }
    // False once no key is left.
    bool erase(std::uint32_t key) {
        if (key != first) {
            eraseSorted(more, key);
            return true;
        }
        if (more.empty()) {
            return false;
        }
        first = more.front();
        more.erase(more.begin());
        return true;
    }
};

// A test is its name and type, compared exactly; no text is joined to make the key.
struct TestName {
    QString name;
    QString type;
    bool operator==(const TestName&) const = default;
};

struct TestNameHash {
    std::size_t operator()(const TestName& test) const noexcept {
        return qHash(test.name, qHash(test.type));
    }
};

const Test* testIn(const store::Value& value) {
    if (value.kind() != store::Value::Kind::Record) {
        return nullptr;
    }
    const store::RecordPtr& record = value.toRecord();
    // The typed box holds type-5 records only; the check keeps a stray value out.
    return record && record->typeId() == kTestTypeId ? static_cast<const Test*>(record.get())
                                                     : nullptr;
}

}  // namespace

// Built in one pass over a box of tens of thousands of questions whose memory is fresh at that
// moment, so it allocates as little as it can: numbers in one open hash, the keys of a number
// inline, and where each key is filed in a vector indexed by key.
struct TestsStoreIndex::Data {
    using ByTest = std::unordered_map<TestName, Keys, TestNameHash>;
    QHash<QString, NumberKeys> keysByNumber;
    ByTest keysByTest;  // its elements stay where they are until erased
    struct Filed {
        QString number;
        ByTest::value_type* test = nullptr;  // null: the key is not filed
    };
    // The store's keys come from its auto-increment, dense from 0; one far past them is kept
    // aside.
    std::vector<Filed> filedByKey;
    std::unordered_map<std::uint32_t, Filed> filedFar;
    // The test of the last insert: the questions of a test mostly come one after another.
    ByTest::value_type* lastTest = nullptr;

    void reserve(std::size_t questions) {
        filedByKey.reserve(questions);
        keysByNumber.reserve(static_cast<qsizetype>(questions));
    }

    Filed* filed(std::uint32_t key, bool make) {
        if (key < filedByKey.size()) {
            return &filedByKey[key];
        }
        if (make && key < 2 * filedByKey.size() + 65536) {
            filedByKey.resize(std::size_t{key} + 1);
            return &filedByKey[key];
        }
        if (make) {
            return &filedFar[key];
        }
        const auto far = filedFar.find(key);
        return far == filedFar.end() ? nullptr : &far->second;
    }

    void insert(std::uint32_t key, const store::Value& value) {
        if (const Test* test = testIn(value)) {
            insert(key, *test);
        }
    }

    void insert(std::uint32_t key, const Test& question) {
        const Test* test = &question;
        ByTest::value_type* byTest = lastTest;
        if (byTest == nullptr || byTest->first.name != test->testName ||
            byTest->first.type != test->type) {
            byTest = &*keysByTest.try_emplace(TestName{test->testName, test->type}).first;
            lastTest = byTest;
        }
        insertSorted(byTest->second, key);
        auto number = keysByNumber.find(test->questionNumber);
        if (number == keysByNumber.end()) {
            keysByNumber.insert(test->questionNumber, NumberKeys{key, {}});
        } else {
            number->insert(key);
        }
        *filed(key, true) = Filed{test->questionNumber, byTest};
    }

    void erase(std::uint32_t key) {
        Filed* entry = filed(key, false);
        if (entry == nullptr || entry->test == nullptr) {
            return;
        }
        if (auto number = keysByNumber.find(entry->number);
            number != keysByNumber.end() && !number->erase(key)) {
            keysByNumber.erase(number);
        }
        Keys& ofTest = entry->test->second;
        eraseSorted(ofTest, key);
        if (ofTest.empty()) {
            if (entry->test == lastTest) {
                lastTest = nullptr;
            }
            keysByTest.erase(entry->test->first);
        }
        *entry = Filed{};
        if (key >= filedByKey.size()) {
            filedFar.erase(key);
        }
    }

    void apply(const store::BoxEvent& event) {
        if (!event.key.isInt()) {
            return;
        }
        const std::uint32_t key = event.key.asInt();
        erase(key);
        if (!event.deleted) {
            insert(key, event.value);
        }
    }
};

namespace {

// The live index of each box. The box's listener owns the data, so the data ends with the box;
// a box made later at the same address finds the old entry expired and builds its own.
std::unordered_map<const store::Box*, std::weak_ptr<TestsStoreIndex::Data>>& indexes() {
    static std::unordered_map<const store::Box*, std::weak_ptr<TestsStoreIndex::Data>> all;
    return all;
}

// A build under way on the pool: the box's changes since its snapshot, to be applied to it
// when it is done. The box's listener owns it, so it ends with the box.
struct PendingBuild {
    std::vector<store::BoxEvent> changes;
    int listener = 0;
    bool superseded = false;  // of() built the index meanwhile
};

std::unordered_map<const store::Box*, std::weak_ptr<PendingBuild>>& pendingBuilds() {
    static std::unordered_map<const store::Box*, std::weak_ptr<PendingBuild>> all;
    return all;
}

using Snapshot = std::vector<std::pair<std::uint32_t, TestPtr>>;

std::shared_ptr<TestsStoreIndex::Data> install(store::Box& box,
                                               std::shared_ptr<TestsStoreIndex::Data> data) {
    box.addListener([data](const store::BoxEvent& event) { data->apply(event); });
    indexes()[&box] = data;
    return data;
}

QCoro::Task<void> finishInBackground(store::Box* box, std::weak_ptr<PendingBuild> pending,
                                     Snapshot snapshot) {
    auto building = runOnWorker(
        [](Snapshot questions) {
            auto data = std::make_shared<TestsStoreIndex::Data>();
            data->reserve(questions.size());
            for (const auto& [key, test] : questions) {
                data->insert(key, *test);
            }
            return data;
        },
        std::move(snapshot));
    std::shared_ptr<TestsStoreIndex::Data> data = co_await std::move(building);
    const std::shared_ptr<PendingBuild> held = pending.lock();
    if (!held || held->superseded) {
        co_return;  // the box is gone, or has its index already
    }
    for (const store::BoxEvent& change : held->changes) {
        data->apply(change);
    }
    pendingBuilds().erase(box);
    box->removeListener(held->listener);
    install(*box, std::move(data));
}

}  // namespace

void TestsStoreIndex::prepare(store::Box& testsBox) {
    if (indexes()[&testsBox].lock() || pendingBuilds()[&testsBox].lock()) {
        return;
    }
    Snapshot snapshot;
    snapshot.reserve(static_cast<std::size_t>(testsBox.length()));
    testsBox.forEachEntry([&](const store::Key& key, const store::Value& value) {
        if (key.isInt()) {
            if (auto test = value.toRecordAs<const Test>()) {
                snapshot.emplace_back(key.asInt(), std::move(test));
            }
        }
    });
    auto pending = std::make_shared<PendingBuild>();
    pending->listener = testsBox.addListener(
        [pending](const store::BoxEvent& event) { pending->changes.push_back(event); });
    pendingBuilds()[&testsBox] = pending;
    startDetached(finishInBackground(&testsBox, pending, std::move(snapshot)),
                  "Preparing the question lookups");
}

bool TestsStoreIndex::isBuilt(const store::Box& testsBox) {
    const auto held = indexes().find(&testsBox);
    return held != indexes().end() && !held->second.expired();
}

TestsStoreIndex TestsStoreIndex::of(store::Box& testsBox) {
    auto& all = indexes();
    if (auto held = all[&testsBox].lock()) {
        return TestsStoreIndex(testsBox, std::move(held));
    }
    if (auto pending = pendingBuilds()[&testsBox].lock()) {
        // Needed before the background build is done: built here, and that one dropped.
        pending->superseded = true;
        testsBox.removeListener(pending->listener);
        pendingBuilds().erase(&testsBox);
    }
    auto data = std::make_shared<Data>();
    data->reserve(static_cast<std::size_t>(testsBox.length()));
    testsBox.forEachEntry([&](const store::Key& key, const store::Value& value) {
        if (key.isInt()) {
            data->insert(key.asInt(), value);
        }
    });
    return TestsStoreIndex(testsBox, install(testsBox, std::move(data)));
}

std::optional<std::uint32_t> TestsStoreIndex::keyOfNumber(const QString& questionNumber) const {
    const auto keys = data_->keysByNumber.constFind(questionNumber);
    if (keys == data_->keysByNumber.constEnd()) {
        return std::nullopt;
    }
    return keys->first;
}

TestPtr TestsStoreIndex::findByNumber(const QString& questionNumber) const {
    const std::optional<std::uint32_t> key = keyOfNumber(questionNumber);
    if (!key) {
        return nullptr;
    }
    const store::Value* value = box_->find(store::Key(*key));
    return value ? value->toRecordAs<const Test>() : nullptr;
}

std::vector<TestPtr> TestsStoreIndex::questionsOf(const QString& testName,
                                                  const QString& testType) const {
    std::vector<TestPtr> questions;
    const auto keys = data_->keysByTest.find(TestName{testName, testType});
    if (keys == data_->keysByTest.end()) {
        return questions;
    }
    questions.reserve(keys->second.size());
    for (std::uint32_t key : keys->second) {
        if (const store::Value* value = box_->find(store::Key(key))) {
            if (auto test = value->toRecordAs<const Test>()) {
                questions.push_back(std::move(test));
            }
        }
    }
    return questions;
}

}  // namespace lumi
