// The pending room-change code of the run: what the frame tick is to do once
// the current frame step ends. Every layer that asks for a change writes it
// (room built-ins, errors, the run state), the event performers and the frame
// step read it to stop early, and the graphics back end reads it to leave a
// frame that ends in a room change unshown. One variable for all of them.
//
// Values: -1 nothing pending; -100 end the game; -200 restart it; -300 load
// the queued saved game; -400 end the game after a fatal error or for a game
// change; 0 or more the index of the room to go to.
#pragma once

#include <cstdint>

constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;
constexpr int32_t ROOM_CHANGE_RESTART_GAME = -200;
constexpr int32_t ROOM_CHANGE_LOAD_GAME = -300;
constexpr int32_t ROOM_CHANGE_ABORT_GAME = -400;

extern int32_t g_RoomChangeCode;
