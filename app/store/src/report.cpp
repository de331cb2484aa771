#include "lumi/store/report.h"

#include "lumi/store/format.h"

#include <cstdio>
#include <string>

namespace lumi::store {

void logLine(std::string_view line) {
    // One write, so that lines from the flusher's thread do not run into others.
    std::string whole(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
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
    void flushFailed(const std::string&, const std::string& error) override { logLine(error); }
};

}  // namespace

std::shared_ptr<Reporter> consoleReporter() {
    static const auto reporter = std::make_shared<ConsoleReporter>();
    return reporter;
}

}  // namespace lumi::store
