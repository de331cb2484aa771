#include "notes/notes_module.h"

#include "app_registry.h"
#include "notes/notes_content.h"
#include "notes/notes_subject_screen.h"

namespace lumi {

void installNotes(AppRegistry& registry) {
    // The texts are a resource of this static library; registering it keeps it in the program.
    notes::compiledNotesFolder();
    registry.addTile(QStringLiteral("Notes"), [] { return new notes::NotesSubjectScreen; });
}

}  // namespace lumi
