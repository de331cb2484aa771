// A library that is only its version resource.
extern "C" __declspec(dllexport) int unicode_version_library() {
    return 0;
}
