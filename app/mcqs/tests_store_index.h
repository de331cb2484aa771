// Finds stored questions without scanning the tests store: by question number alone (the first
// question of the store, in store order, that carries the number), and by test (the questions of
// one test name and type, in store order). Scoring, the player's fall-back to the store and the
// dashboard's re-attempt and solutions look questions up here.
//
// One index per open tests box, built by one pass on first use and kept current from the box's
// change events (adds, replacements, deletions and clears) for as long as the box lives.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tests_repository.h"

namespace lumi {

namespace store {
class Box;
}

class TestsStoreIndex {
  public:
    // The index of this box, built now when it does not exist yet. The box must be the tests
    // store (its values Test records).
    static TestsStoreIndex of(store::Box& testsBox);
    // Starts building the index of this box on the shared pool from a snapshot of its records,
    // so that a later of() finds it made; changes meanwhile are applied to it when it is done.
    // Does nothing when the index exists or is being built.
    static void prepare(store::Box& testsBox);
    // Whether of() finds the index of this box made.
    static bool isBuilt(const store::Box& testsBox);

    // The first stored question with this number, or null. The record stays valid when the box
    // changes later.
    TestPtr findByNumber(const QString& questionNumber) const;
    // The store key of that question.
    std::optional<std::uint32_t> keyOfNumber(const QString& questionNumber) const;
    // The questions of one test (name and type compared exactly), in store order.
    std::vector<TestPtr> questionsOf(const QString& testName, const QString& testType) const;

    struct Data;

  private:
    TestsStoreIndex(store::Box& box, std::shared_ptr<Data> data)
        : box_(&box), data_(std::move(data)) {}

    store::Box* box_;
    std::shared_ptr<Data> data_;
};

}  // namespace lumi
