// The saved-game built-ins (see Function_Game_Save.h). Each answers nothing;
// failures are reported on the console by the saved-game layer.
#include "Function/Function_Game_Save.h"

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Run/Run_SaveState.h"

namespace gamefamily {

GAME_HANDLER(F_GameLoad) {
  const char* name = Arg_GetString(args, 0);
  Game_LoadFromFile(name);
}

GAME_HANDLER(F_GameSave) {
  const char* name = Arg_GetString(args, 0);
  Game_SaveToFile(name);
}

GAME_HANDLER(F_GameSaveBuffer) {
  const int32_t id = Arg_GetInt32(args, 0);
  if (!SaveState_Write(id)) ReleaseConsole.Output("game_save_buffer: nothing saved into buffer %d\n", id);
}

GAME_HANDLER(F_GameLoadBuffer) { SaveState_QueueBuffer(Arg_GetInt32(args, 0)); }

}  // namespace gamefamily
