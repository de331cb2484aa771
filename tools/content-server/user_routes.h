#pragma once

#include "server_context.h"

// "/add_user.php": registration of a signed-in user.
void registerUserRoutes(ServerContext& context);
