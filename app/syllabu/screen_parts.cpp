/*
 * Gives the signed-in user's uid from the root auth, or none when its currentUser lookup is unset
 * or returns no user.
 */
#include "syllabu/screen_parts.h"

#include "my_app.h"

namespace lumi::syllabus {

std::optional<QString> currentUid() {
    const std::optional<auth::User> user =
        rootAuth().currentUser ? rootAuth().currentUser() : std::nullopt;
    if (!user) {
        return std::nullopt;
    }
    return QString::fromStdString(user->uid);
}

}  // namespace lumi::syllabus
