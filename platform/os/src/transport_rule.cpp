#include "os/transport_rule.h"

#include <cctype>
#include <string>

namespace os {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    std::string h = lower(host);
    // Brackets are stripped so "[::1]" matches as "::1"; a bare "::1" matches as well.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
        h = h.substr(1, h.size() - 2);
    }
    return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

bool transportAllowed(std::string_view scheme, std::string_view host) {
    // An empty host is refused even for https.
    if (host.empty()) {
        return false;
    }
    const std::string s = lower(scheme);
    return s == "https" || (s == "http" && isLoopbackHost(host));
}

}  // namespace os
