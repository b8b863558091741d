// The save game: "FennSave.sav" in the save folder. Not written yet: the
// scripts return 0 and leave the game as it is.
#include "game/fennet/Fennet.h"

namespace fennet {

FENNET_SCRIPT(tsl_Script_savegame_file_write) {
  Frame frame("tsl_Script_savegame_file_write", 1);
  game::ScriptBegin(result);
}

FENNET_SCRIPT(tsl_Script_savegame_file_load) {
  Frame frame("tsl_Script_savegame_file_load", 1);
  game::ScriptBegin(result);
}

FENNET_SCRIPT(tsl_Script_savegame_file_load_special) {
  Frame frame("tsl_Script_savegame_file_load_special", 1);
  game::ScriptBegin(result);
}

}  // namespace fennet
