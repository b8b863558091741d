// Ants, peppers and their projectiles. Not written yet: their events do
// nothing.
#include "game/fennet/Fennet.h"

namespace fennet {

FENNET_EVENT(tsl_Object_oAnt_Create_0) { Frame frame("tsl_Object_oAnt_Create_0", 1); }

FENNET_EVENT(tsl_Object_oAnt_Step_0) { Frame frame("tsl_Object_oAnt_Step_0", 1); }

FENNET_EVENT(tsl_Object_oPepper_Create_0) { Frame frame("tsl_Object_oPepper_Create_0", 1); }

FENNET_EVENT(tsl_Object_oPepper_Alarm_0) { Frame frame("tsl_Object_oPepper_Alarm_0", 1); }

FENNET_EVENT(tsl_Object_oProjectile_Create_0) { Frame frame("tsl_Object_oProjectile_Create_0", 1); }

FENNET_EVENT(tsl_Object_oProjectile_Step_0) { Frame frame("tsl_Object_oProjectile_Step_0", 1); }

}  // namespace fennet
