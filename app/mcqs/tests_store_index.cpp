#include "mcqs/tests_store_index.h"

#include <set>
#include <unordered_map>

#include "lumi/store/box.h"

namespace lumi {

namespace {

// The tests store has integer keys only, so ascending keys are its store order.
using Keys = std::set<std::uint32_t>;

QString testKey(const QString& testName, const QString& testType) {
    // A character no name holds keeps "a_b" + "c" apart from "a" + "b_c".
    return testName + QChar(0x1F) + testType;
}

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
    std::unordered_map<QString, Keys> keysByNumber;
    std::unordered_map<QString, Keys> keysByTest;
    // What each key was filed under, to find its entries again when it changes.
    struct Filed {
        QString number;
        QString test;
    };
    std::unordered_map<std::uint32_t, Filed> filed;

    void insert(std::uint32_t key, const store::Value& value) {
        const Test* test = testIn(value);
        if (test == nullptr) {
            return;
        }
        Filed entry{test->questionNumber, testKey(test->testName, test->type)};
        keysByNumber[entry.number].insert(key);
        keysByTest[entry.test].insert(key);
        filed[key] = std::move(entry);
    }

    static void drop(std::unordered_map<QString, Keys>& map, const QString& name,
                     std::uint32_t key) {
        const auto keys = map.find(name);
        if (keys != map.end()) {
            keys->second.erase(key);
            if (keys->second.empty()) {
                map.erase(keys);
            }
        }
    }

    void erase(std::uint32_t key) {
        const auto held = filed.find(key);
        if (held == filed.end()) {
            return;
        }
        drop(keysByNumber, held->second.number, key);
        drop(keysByTest, held->second.test, key);
        filed.erase(held);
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
    const std::vector<store::Key> keys = testsBox.keys();
    const std::vector<store::Value> values = testsBox.values();
    data->filed.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
        if (keys[i].isInt()) {
            data->insert(keys[i].asInt(), values[i]);
        }
    }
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
    const auto keys = data_->keysByTest.find(testKey(testName, testType));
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
