// The home screen and the helpers other screens share with it: _launchURL, the one way the
// program opens a link in another program, and starting work without waiting.
#pragma once

#include "detached.h"
#include "home_links.h"
#include "home_screen.h"
#include "home_tile.h"
#include "url_launcher.h"
