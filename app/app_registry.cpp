/*
 * Keeps tile factories in a map keyed by title. Adding a title again replaces its factory, and an
 * unknown title yields an empty factory.
 */
#include "app_registry.h"

namespace lumi {

void AppRegistry::addTile(const QString& title, ScreenFactory factory) {
    tiles_[title] = std::move(factory);
}

AppRegistry::ScreenFactory AppRegistry::tile(const QString& title) const {
    const auto found = tiles_.find(title);
    return found == tiles_.end() ? ScreenFactory{} : found->second;
}

bool AppRegistry::hasTile(const QString& title) const {
    return tiles_.count(title) != 0;
}

}  // namespace lumi
