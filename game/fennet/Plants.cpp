// Seeds and plants: grass, planting spots, sprouts and the mega seed. Not
// written yet: their events do nothing.
#include "game/fennet/Fennet.h"

namespace fennet {

FENNET_EVENT(tsl_Object_oRandGrass_Create_0) { Frame frame("tsl_Object_oRandGrass_Create_0", 1); }

FENNET_EVENT(tsl_Object_oPlaceSeed_Create_0) { Frame frame("tsl_Object_oPlaceSeed_Create_0", 1); }

FENNET_EVENT(tsl_Object_oSprout_Create_0) { Frame frame("tsl_Object_oSprout_Create_0", 1); }

FENNET_EVENT(tsl_Object_oSprout_Alarm_0) { Frame frame("tsl_Object_oSprout_Alarm_0", 1); }

FENNET_EVENT(tsl_Object_oUltraseed_Create_0) { Frame frame("tsl_Object_oUltraseed_Create_0", 1); }

FENNET_EVENT(tsl_Object_oUltraseed_Step_0) { Frame frame("tsl_Object_oUltraseed_Step_0", 1); }

FENNET_EVENT(tsl_Object_oUltraseed_Draw_64) { Frame frame("tsl_Object_oUltraseed_Draw_64", 1); }

}  // namespace fennet
