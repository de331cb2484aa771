#include "app_registry.h"
#include "mains/mains_module.h"
#include "pdfread/reading_library_module.h"
#include "pyq_modified.h"
#include "pyq_screen.h"
#include "subject_screen.h"
#include "notes/notes_module.h"
#include "quotes/quotes_module.h"
#include "strategy.h"
#include "syllabu/syllabus_module.h"
#include "testhistory/dashboard_module.h"

namespace lumi {

void installAppModules(AppRegistry& registry) {
    // One installer call per feature module as it lands; each adds its tiles, screens and chores.
    (void)registry;
    installSyllabus(registry);
    installMains(registry);
    installReadingLibrary(registry);
    installPyqScreen(registry);
    installSubjectScreen(registry);
    installPyqModified(registry);
    installDashboard(registry);
    installNotes(registry);
    installQuotes(registry);
    installStrategy(registry);
}

}  // namespace lumi
