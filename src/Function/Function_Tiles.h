// The legacy tile built-ins (tiles of the current room by id, and tile
// layers by depth), registered as their run of the graphics family.
#pragma once

void Tile_Register();
