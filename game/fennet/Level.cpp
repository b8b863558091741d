// Level objects: doors, the locus, the friend who wins the game, and the
// creation code of rLevel_3. Not written yet: their code does nothing.
#include "game/fennet/Fennet.h"

namespace fennet {

FENNET_EVENT(tsl_Object_oDoor_Create_0) { Frame frame("tsl_Object_oDoor_Create_0", 1); }

FENNET_EVENT(tsl_Object_oLocus_Create_0) { Frame frame("tsl_Object_oLocus_Create_0", 1); }

FENNET_EVENT(tsl_Object_oLocus_Step_0) { Frame frame("tsl_Object_oLocus_Step_0", 1); }

FENNET_EVENT(tsl_Object_oWin_Create_0) { Frame frame("tsl_Object_oWin_Create_0", 1); }

FENNET_EVENT(tsl_Object_oWin_Step_0) { Frame frame("tsl_Object_oWin_Step_0", 1); }

FENNET_EVENT(tsl_Object_oWin_Draw_64) { Frame frame("tsl_Object_oWin_Draw_64", 1); }

FENNET_EVENT(tsl_RoomCC_rLevel_3_0_Create) { Frame frame("tsl_RoomCC_rLevel_3_0_Create", 1); }

}  // namespace fennet
