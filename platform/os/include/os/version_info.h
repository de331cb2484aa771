// The version resource of the running program. On Windows the host's resource carries these
// values; elsewhere they are the compiled-in values of the build.
#pragma once

#include <string>

#include "build_settings.h"

namespace os {

inline std::string companyName() {
    return build_settings::current().companyName;
}
inline std::string productName() {
    return build_settings::current().productName;
}
inline std::string fileVersion() {
    return build_settings::current().fileVersion;
}
inline std::string productVersion() {
    return build_settings::current().productVersion;
}

}  // namespace os
