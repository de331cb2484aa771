#include "mcqs/tests_store_index.h"

#include <QHashFunctions>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "lumi/store/box.h"

namespace lumi {

namespace {

// The keys filed under one name, ascending: the store order of integer keys. Nearly always one
// key per question number, and a few dozen per test.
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

struct NumberHash {
    std::size_t operator()(const QString& number) const noexcept { return qHash(number); }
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

struct TestsStoreIndex::Data {
    using ByNumber = std::unordered_map<QString, Keys, NumberHash>;
    using ByTest = std::unordered_map<TestName, Keys, TestNameHash>;
    ByNumber keysByNumber;
    ByTest keysByTest;
    // Where each key is filed, to find its entries again when it changes. Elements of the maps
    // stay where they are until erased, and one is erased only once no key is filed under it.
    struct Filed {
        ByNumber::value_type* number;
        ByTest::value_type* test;
    };
    std::unordered_map<std::uint32_t, Filed> filed;
    // The test of the last insert: the questions of a test mostly come one after another.
    ByTest::value_type* lastTest = nullptr;

    void insert(std::uint32_t key, const store::Value& value) {
        const Test* test = testIn(value);
        if (test == nullptr) {
            return;
        }
        ByTest::value_type* byTest = lastTest;
        if (byTest == nullptr || byTest->first.name != test->testName ||
            byTest->first.type != test->type) {
            byTest = &*keysByTest.try_emplace(TestName{test->testName, test->type}).first;
            lastTest = byTest;
        }
        ByNumber::value_type* byNumber = &*keysByNumber.try_emplace(test->questionNumber).first;
        insertSorted(byNumber->second, key);
        insertSorted(byTest->second, key);
        filed[key] = Filed{byNumber, byTest};
    }

    template <typename Map>
    static void drop(Map& map, typename Map::value_type* entry, std::uint32_t key) {
        Keys& keys = entry->second;
        const auto at = std::lower_bound(keys.begin(), keys.end(), key);
        if (at != keys.end() && *at == key) {
            keys.erase(at);
        }
        if (keys.empty()) {
            map.erase(entry->first);
        }
    }

    void erase(std::uint32_t key) {
        const auto held = filed.find(key);
        if (held == filed.end()) {
            return;
        }
        const Filed entry = held->second;
        filed.erase(held);
        if (entry.test == lastTest && entry.test->second.size() == 1) {
            lastTest = nullptr;  // about to go
        }
        drop(keysByNumber, entry.number, key);
        drop(keysByTest, entry.test, key);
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

}  // namespace

TestsStoreIndex TestsStoreIndex::of(store::Box& testsBox) {
    auto& all = indexes();
    if (auto held = all[&testsBox].lock()) {
        return TestsStoreIndex(testsBox, std::move(held));
    }
    auto data = std::make_shared<Data>();
    const auto count = static_cast<std::size_t>(testsBox.length());
    data->filed.reserve(count);
    data->keysByNumber.reserve(count);
    testsBox.forEachEntry([&](const store::Key& key, const store::Value& value) {
        if (key.isInt()) {
            data->insert(key.asInt(), value);
        }
    });
    testsBox.addListener([data](const store::BoxEvent& event) { data->apply(event); });
    all[&testsBox] = data;
    return TestsStoreIndex(testsBox, std::move(data));
}

std::optional<std::uint32_t> TestsStoreIndex::keyOfNumber(const QString& questionNumber) const {
    const auto keys = data_->keysByNumber.find(questionNumber);
    if (keys == data_->keysByNumber.end() || keys->second.empty()) {
        return std::nullopt;
    }
    return *keys->second.begin();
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
