// An index derived from one open box and kept while the box is unchanged: any change of the box
// marks it stale, and the next ready() builds it again on a worker thread from a snapshot of the
// box taken on the calling thread. So a screen over a large box opens without building it on the
// UI thread, and a later visit finds it built.
//
// Index provides `using Snapshot = ...;`, `static Snapshot snapshotOf(const store::Box&)` (cheap:
// shared records, no copies of their texts) and `static std::shared_ptr<const Index>
// build(Snapshot)`, which must not touch the box.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include "lumi/store/box.h"

namespace lumi {

template <typename Index>
class BoxIndexCache {
  public:
    using IndexPtr = std::shared_ptr<const Index>;

    // The cache of this box, made and listening from the first call on. The box stays open for
    // the life of the process, and so does its cache.
    static BoxIndexCache& of(store::Box& box) {
        static std::unordered_map<store::Box*, BoxIndexCache> handles;
        auto found = handles.find(&box);
        if (found != handles.end()) {
            return found->second;
        }
        auto state = std::make_shared<State>();
        state->box = &box;
        std::weak_ptr<State> weak = state;
        box.addListener([weak](const store::BoxEvent&) {
            if (auto alive = weak.lock()) {
                ++alive->changes;
            }
        });
        return handles.emplace(&box, BoxIndexCache(std::move(state))).first->second;
    }

    // The index when it is current, else null.
    IndexPtr current() const {
        return state_->index && state_->builtAt == state_->changes ? state_->index : nullptr;
    }

    // The index of the box as it is now: at once when nothing changed since the last build.
    // Calls made while a build runs wait for that build rather than starting another.
    QCoro::Task<IndexPtr> ready() {
        std::shared_ptr<State> state = state_;
        while (!state->index || state->builtAt != state->changes) {
            const std::uint64_t at = state->changes;
            if (!state->building || state->building->at != at) {
                state->building = std::make_shared<Build>(
                    Build{at, buildOffThread(Index::snapshotOf(*state->box))});
            }
            std::shared_ptr<Build> build = state->building;
            auto waiting = qCoro(build->future).waitForFinished();
            co_await std::move(waiting);
            if (state->building == build) {
                state->building.reset();
            }
            IndexPtr built = build->future.result();
            // A newer build may have finished meanwhile; keep the newer one.
            if (built && (!state->index || state->builtAt <= build->at)) {
                state->index = std::move(built);
                state->builtAt = build->at;
            }
        }
        // A copy: QCoro moves from an lvalue that is handed to co_return.
        IndexPtr index = state->index;
        co_return index;
    }

    // The index built here and now when it is stale: for a box so small that a worker's round
    // trip costs more than the build.
    IndexPtr now() {
        if (IndexPtr index = current()) {
            return index;
        }
        state_->index = Index::build(Index::snapshotOf(*state_->box));
        state_->builtAt = state_->changes;
        return state_->index;
    }

  private:
    // One build on the worker; every ready() that asks meanwhile waits for the same one.
    struct Build {
        std::uint64_t at = 0;
        QFuture<IndexPtr> future;
    };

    static QFuture<IndexPtr> buildOffThread(typename Index::Snapshot snapshot) {
        auto promise = std::make_shared<QPromise<IndexPtr>>();
        QFuture<IndexPtr> future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, snapshot = std::move(snapshot)]() mutable {
            try {
                promise->addResult(Index::build(std::move(snapshot)));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    struct State {
        store::Box* box = nullptr;
        std::uint64_t changes = 0;  // box changes seen
        std::uint64_t builtAt = 0;  // the change count the index was built at
        IndexPtr index;
        std::shared_ptr<Build> building;  // the build under way, if any
    };

    explicit BoxIndexCache(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace lumi
