#include "app_registry.h"
#include "mains/mains_module.h"
#include "pdfread/reading_library_module.h"
#include "syllabu/syllabus_module.h"

namespace lumi {

void installAppModules(AppRegistry& registry) {
    // One installer call per feature module as it lands; each adds its tiles, screens and chores.
    (void)registry;
    installSyllabus(registry);
    installMains(registry);
    installReadingLibrary(registry);
}

}  // namespace lumi
