// Finds a stored question by its number alone: for each question number, the first question of
// the tests store (in store order) that carries it. Scoring, the attempt history and the
// dashboard's re-attempt and solutions look questions up here instead of scanning the store.
//
// One index per open tests box, built by one pass on first use and kept current from the box's
// change events (adds, replacements, deletions and clears) for as long as the box lives.
#pragma once

#include <QString>

#include <memory>

#include "tests_repository.h"

namespace lumi {

namespace store {
class Box;
}

class QuestionNumberIndex {
  public:
    // The index of this box, built now when it does not exist yet. The box must be the tests
    // store (its values Test records).
    static QuestionNumberIndex of(store::Box& testsBox);

    // The first stored question with this number, or null. The record stays valid when the box
    // changes later.
    TestPtr find(const QString& questionNumber) const;
    // The store key of that question.
    std::optional<std::uint32_t> keyOf(const QString& questionNumber) const;

    struct Data;

  private:
    QuestionNumberIndex(store::Box& box, std::shared_ptr<Data> data) : box_(&box), data_(std::move(data)) {}

    store::Box* box_;
    std::shared_ptr<Data> data_;
};

}  // namespace lumi
