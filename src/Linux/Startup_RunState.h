// The run state's links above the runner core (see Run_Services.h, RunStateHooks).
#pragma once

// Gives the game's start and end the draw colour, the window's cursor, the
// sounds and the draw state to reset. Part of Startup_RegisterServices.
void Startup_RegisterRunStateServices();
