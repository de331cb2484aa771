// The one transport rule of every client that talks to another machine: https always, plain
// http only to this machine's loopback.
#pragma once

#include <string_view>

namespace os {

// "localhost", 127.0.0.1 or ::1 (brackets allowed), compared without regard to case.
bool isLoopbackHost(std::string_view host);

// Whether a request may go to scheme://host at all.
bool transportAllowed(std::string_view scheme, std::string_view host);

}  // namespace os
