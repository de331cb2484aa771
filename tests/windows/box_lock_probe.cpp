// A second process for the lock test: tries to open a box and tells by its exit code how that
// went (0 opened, 3 refused because another process holds it, 1 any other failure).
#include <lumi/store/box_file.h>
#include <lumi/store/errors.h>
#include <lumi/store/report.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class QuietReporter final : public lumi::store::Reporter {
  public:
    void loadStopped(const lumi::store::LoadReport&) override {}
    void compactionRestored(const std::string&) override {}
    void compactionFailed(const std::string&, const std::string&) override {}
    void flushFailed(const std::string&, const std::string&) override {}
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: box_lock_probe <folder> <box>\n");
        return 1;
    }
    const std::filesystem::path home(argv[1]);
    const std::u8string utf8 = std::filesystem::path(argv[2]).u8string();
    const std::string name(utf8.begin(), utf8.end());
    QuietReporter reporter;
    try {
        auto file = lumi::store::BoxFile::open(home, name, reporter);
        return 0;
    } catch (const lumi::store::BoxError& e) {
        const std::string why = e.what();
        std::fprintf(stderr, "box_lock_probe: %s\n", why.c_str());
        return why.find("already open in another process") != std::string::npos ? 3 : 1;
    }
}
