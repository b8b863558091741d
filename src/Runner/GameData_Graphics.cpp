// The table of drawing services for the game's resources (see the header).
#include "Runner/GameData_Graphics.h"

namespace {
ResourceGraphics g_services;
}

ResourceGraphics& GameData_Graphics() { return g_services; }
