// Fills the table of drawing services that fonts and backgrounds use (the
// table belongs to the game data, below the graphics back end in the link
// order; start-up hands it here).
#pragma once

struct ResourceGraphics;

void Graphics_FillResourceServices(ResourceGraphics* services);
