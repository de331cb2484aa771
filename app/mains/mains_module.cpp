/*
 * Registers the Mains home tile, whose factory lambda builds a new HomeScree on each call.
 */
#include "mains/mains_module.h"

#include "app_registry.h"
#include "mains/home_scree.h"
#include "mains/mains_texts.h"

namespace lumi {

void installMains(AppRegistry& registry) {
    registry.addTile(QString::fromUtf8(mains::texts::kTileTitle),
                     [] { return static_cast<QWidget*>(new mains::HomeScree); });
}

}  // namespace lumi
