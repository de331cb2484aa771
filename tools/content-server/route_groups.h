// Route groups of feature endpoints register themselves, so a new *_routes.cpp needs no edit
// elsewhere: at namespace scope in that file,
//   static const RouteGroupRegistration registration("mains", registerMainsRoutes);
// Groups are registered with the server in name order, after the built-in groups.
#pragma once

#include <map>
#include <string>

class ServerContext;

using RouteGroup = void (*)(ServerContext&);

struct RouteGroupRegistration {
    RouteGroupRegistration(const char* name, RouteGroup group);
};

// Every self-registered group by name.
const std::map<std::string, RouteGroup>& registeredRouteGroups();
