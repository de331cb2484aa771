/*
 * Keeps a single process-wide table of route groups by name, filled by static
 * RouteGroupRegistration objects and read by registerAllRoutes.
 */
#include "route_groups.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::map<std::string, RouteGroup>& groups() {
    // A function-local static is built on first use, so registrations from other files' static
    // initialisers find it ready whatever order those files are initialised in.
    static std::map<std::string, RouteGroup> all;
    return all;
}

}  // namespace

RouteGroupRegistration::RouteGroupRegistration(const char* name, RouteGroup group) {
    // A second registration under the same name aborts at startup rather than silently keeping one
    // of the two groups.
    if (!groups().emplace(name, group).second) {
        std::fprintf(stderr, "route group %s registered twice\n", name);
        std::abort();
    }
}

const std::map<std::string, RouteGroup>& registeredRouteGroups() {
    return groups();
}
