// What a TestsRepository shares with its copies and with its operations still running.
#pragma once

#include <optional>

#include "encryption_manager.h"
#include "tests_repository.h"

namespace lumi {

struct TestsRepository::State {
    State(store::Store& store, std::optional<SecureStorage> keys)
        : store(&store), keys(std::move(keys)) {}

    store::Store* store;
    // None: the secure-storage file of the application-support folder, found when first needed.
    std::optional<SecureStorage> keys;
    store::Box* testsBox = nullptr;
    store::Box* indexBox = nullptr;
};

// Every question of an open tests store, in store order.
TestList testsOf(const store::Box& box);

}  // namespace lumi
