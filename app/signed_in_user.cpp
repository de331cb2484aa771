/*
 * Keeps one current signed-in user. follow() reads it once from `current` and then routes each
 * subscription callback into set(), which emits changed() only when the user differs.
 */
#include "signed_in_user.h"

#include <QPointer>

namespace lumi {

SignedInUser::SignedInUser(QObject* parent) : QObject(parent) {}

SignedInUser::~SignedInUser() {
    if (endSubscription_) {
        endSubscription_();
    }
}

void SignedInUser::follow(CurrentUser current, Subscribe subscribe) {
    if (endSubscription_) {
        // The old end function is moved out and the field cleared before it runs, so it cannot be
        // called twice, even by the destructor.
        std::function<void()> end = std::move(endSubscription_);
        endSubscription_ = nullptr;
        end();
    }
    current_ = std::move(current);
    refresh();
    if (subscribe) {
        QPointer<SignedInUser> self(this);
        // The QPointer drops callbacks that arrive after this object is destroyed.
        endSubscription_ = subscribe([self](std::optional<auth::User> user) {
            if (self) {
                self->set(std::move(user));
            }
        });
    }
}

void SignedInUser::refresh() {
    set(current_ ? current_() : std::nullopt);
}

void SignedInUser::set(std::optional<auth::User> user) {
    // Equal users, or both absent, emit nothing.
    if (user == user_) {
        return;
    }
    user_ = std::move(user);
    emit changed();
}

}  // namespace lumi
