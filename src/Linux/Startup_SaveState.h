// Connects saved games to the cameras, virtual keys and buffers above the
// runner core.
#pragma once

void Startup_RegisterSaveStateServices();
