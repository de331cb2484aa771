#pragma once

#include "server_context.h"

// "/Winupdate.txt": the newest version of the program, as plain text.
void registerUpdateRoutes(ServerContext& context);
