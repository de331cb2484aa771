// The application library the Windows host test runs (data/app.so): the real one is built on
// the toolkit, which this build has not. Its entry tells what it received on standard error.
#include <cstdio>

extern "C" __declspec(dllexport) void lumi_app_main(int argc, const char* const* argv) {
    std::fprintf(stderr, "app: entry with %d arguments\n", argc);
    for (int i = 0; i < argc; ++i) {
        std::fprintf(stderr, "app: argument %d: [%s]\n", i, argv[i]);
    }
    std::fflush(stderr);
}
