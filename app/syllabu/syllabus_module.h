// The syllabus tracker's place in the program: the home tile "Syllabus" and the home screen's
// silent syllabus sync.
#pragma once

namespace lumi {
class AppRegistry;

void installSyllabus(AppRegistry& registry);

}  // namespace lumi
