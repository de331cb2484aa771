#pragma once

#include "server_context.h"

// The test-only control endpoints under /__control/.
void registerControlRoutes(ServerContext& context);
