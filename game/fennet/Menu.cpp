// The title menu and the win picture. Not written yet: their events do
// nothing.
#include "game/fennet/Fennet.h"

namespace fennet {

FENNET_EVENT(tsl_Object_oMenuMain_Create_0) { Frame frame("tsl_Object_oMenuMain_Create_0", 1); }

FENNET_EVENT(tsl_Object_oMenuMain_Alarm_0) { Frame frame("tsl_Object_oMenuMain_Alarm_0", 1); }

FENNET_EVENT(tsl_Object_oMenuMain_Alarm_1) { Frame frame("tsl_Object_oMenuMain_Alarm_1", 1); }

FENNET_EVENT(tsl_Object_oMenuMain_Step_0) { Frame frame("tsl_Object_oMenuMain_Step_0", 1); }

FENNET_EVENT(tsl_Object_oMenuMain_Draw_64) { Frame frame("tsl_Object_oMenuMain_Draw_64", 1); }

FENNET_EVENT(tsl_Object_oMenuwin_Create_0) { Frame frame("tsl_Object_oMenuwin_Create_0", 1); }

}  // namespace fennet
