// Linked into every test under the sanitizers: leaks inside system libraries that the tests
// cannot free.
extern "C" const char* __lsan_default_suppressions() {
    // Qt PDF keeps parts of a document whose bytes it could not load.
    return "leak:libfontconfig\n"
           "leak:libQt6Pdf\n";
}
