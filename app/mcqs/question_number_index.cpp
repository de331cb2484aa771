#include "mcqs/question_number_index.h"

#include <map>
#include <set>
#include <unordered_map>

#include "lumi/store/box.h"

namespace lumi {

struct QuestionNumberIndex::Data {
    // Number to the keys of the questions that carry it; the smallest key is the first in store
    // order (the tests store has integer keys only).
    std::unordered_map<QString, std::set<std::uint32_t>> keysByNumber;
    // Key to its question's number, to find the entry again when the key is deleted.
    std::unordered_map<std::uint32_t, QString> numberByKey;

    void insert(std::uint32_t key, const store::Value& value) {
        const auto test = value.toRecordAs<Test>();
        if (!test) {
            return;
        }
        numberByKey[key] = test->questionNumber;
        keysByNumber[test->questionNumber].insert(key);
    }

    void erase(std::uint32_t key) {
        const auto held = numberByKey.find(key);
        if (held == numberByKey.end()) {
            return;
        }
        const auto keys = keysByNumber.find(held->second);
        if (keys != keysByNumber.end()) {
            keys->second.erase(key);
            if (keys->second.empty()) {
                keysByNumber.erase(keys);
            }
        }
        numberByKey.erase(held);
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
std::unordered_map<const store::Box*, std::weak_ptr<QuestionNumberIndex::Data>>& indexes() {
    static std::unordered_map<const store::Box*, std::weak_ptr<QuestionNumberIndex::Data>> all;
    return all;
}

}  // namespace

QuestionNumberIndex QuestionNumberIndex::of(store::Box& testsBox) {
    auto& all = indexes();
    if (auto held = all[&testsBox].lock()) {
        return QuestionNumberIndex(testsBox, std::move(held));
    }
    auto data = std::make_shared<Data>();
    const std::vector<store::Key> keys = testsBox.keys();
    data->numberByKey.reserve(keys.size());
    for (const store::Key& key : keys) {
        if (key.isInt()) {
            if (const store::Value* value = testsBox.find(key)) {
                data->insert(key.asInt(), *value);
            }
        }
    }
    testsBox.addListener([data](const store::BoxEvent& event) { data->apply(event); });
    all[&testsBox] = data;
    return QuestionNumberIndex(testsBox, std::move(data));
}

std::optional<std::uint32_t> QuestionNumberIndex::keyOf(const QString& questionNumber) const {
    const auto keys = data_->keysByNumber.find(questionNumber);
    if (keys == data_->keysByNumber.end() || keys->second.empty()) {
        return std::nullopt;
    }
    return *keys->second.begin();
}

TestPtr QuestionNumberIndex::find(const QString& questionNumber) const {
    const std::optional<std::uint32_t> key = keyOf(questionNumber);
    if (!key) {
        return nullptr;
    }
    const store::Value* value = box_->find(store::Key(*key));
    return value ? value->toRecordAs<const Test>() : nullptr;
}

}  // namespace lumi
