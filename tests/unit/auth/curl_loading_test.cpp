// libcurl is loaded by the first REST call, not when the process starts. CTest runs each test in
// a process of its own, so this one sees the process as it started.
#include "auth/http_request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool libcurlIsLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libcurl") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(CurlLoading, TheFirstRestCallLoadsLibcurl) {
    EXPECT_FALSE(libcurlIsLoaded()) << "libcurl was loaded at process start";
    // Port 9 on loopback has no listener: the call fails at once, but goes through libcurl.
    auth::HttpRequest request("http://127.0.0.1:9/", auth::HttpLimits{2000, 2000});
    const auth::HttpResponse answer = request.post("application/json", "{}");
    EXPECT_FALSE(answer.delivered);
    EXPECT_TRUE(libcurlIsLoaded());
}

}  // namespace
