// Linked into every test under the sanitizers: leaks inside system libraries that the tests
// cannot free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
