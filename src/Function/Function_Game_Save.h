// The game family's saved-game built-ins: game_save and game_load through a
// file of the save area, game_save_buffer and game_load_buffer through a
// buffer. Loads take effect at the start of the next frame step.
#pragma once

#include "Function/Function_Game_Internal.h"

namespace gamefamily {

GAME_HANDLER(F_GameLoad);
GAME_HANDLER(F_GameSave);
GAME_HANDLER(F_GameSaveBuffer);
GAME_HANDLER(F_GameLoadBuffer);

}  // namespace gamefamily
