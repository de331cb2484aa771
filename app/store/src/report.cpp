#include "lumi/store/report.h"

#include "lumi/store/format.h"

#include <cstdio>

namespace lumi::store {

void logLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

namespace {

class ConsoleReporter : public Reporter {
  public:
    void loadStopped(const LoadReport& report) override {
        // A decoding error reaches the opener as the open's failure; only a cut is printed.
        if (report.stop != LoadStop::UndecodableValue) {
            logLine(messages::kRecovering);
        }
    }
    void compactionRestored(const std::string&) override { logLine(messages::kRestoring); }
    void compactionFailed(const std::string&, const std::string& error) override {
        logLine(error);
    }
};

}  // namespace

std::shared_ptr<Reporter> consoleReporter() {
    static const auto reporter = std::make_shared<ConsoleReporter>();
    return reporter;
}

}  // namespace lumi::store
