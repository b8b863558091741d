// The run's one room-change code (see RoomChangeCode.h).
#include "Support/RoomChangeCode.h"

int32_t g_RoomChangeCode = ROOM_CHANGE_NONE;
