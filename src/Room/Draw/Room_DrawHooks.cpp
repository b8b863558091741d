// Storage of the room draw's hooks (Room_DrawHooks.h); all null until registered.
#include "Room/Draw/Room_DrawHooks.h"

namespace {
RoomDrawHooks s_hooks;
}

void RoomDraw_SetHooks(const RoomDrawHooks* hooks) { s_hooks = hooks != nullptr ? *hooks : RoomDrawHooks{}; }
const RoomDrawHooks& RoomDraw_Hooks() { return s_hooks; }
