// The game's run state and the moves between rooms: starting a room (its
// instances' Pre-Create and Create events and creation codes, Game Start, the
// room's creation code, Room Start), ending it (Room End, Clean Up, Game End,
// carrying persistent instances), switching rooms, and starting and ending
// the game.
//
// Invariants:
// - The room table holds the live rooms by room index: the current room and
//   every persistent room left behind (with its instances kept out of their
//   objects' lists and out of the instance id map until it is entered again).
// - Between rooms the persistent instances travel as copies on the carry list.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;

void RunState_Init();
void RunState_Free();
void SetCurrentRoom(CRoom* room);
// The live room of an index, or none.
CRoom* Run_GetLiveRoom(int32_t index);
int32_t Run_LiveRoomCount();
// The room table itself, for saved games, which replace it whole.
std::vector<CRoom*>& Run_LiveRooms();
int32_t Run_CarryCount();

void Room_StartIndex(int32_t index, bool gameStart);
void Room_End(bool gameEnd);
void Room_Switch(int32_t index);
// The speed a second-generation game runs at from its first frame. The game
// data holds no speed of the game's own, so it is the first room's speed; 60,
// the frame tick's own rate, when there is no first room or its speed is
// below 1.
double Run_StartSpeed();
void Game_StartRun();
void Game_EndRun();
// The run's rooms and instances go without any event (a run ended at once).
void Game_DropRun();

// Registers the rooms and the run state with the layers below: the ROOM
// chunk loader and table reset, the current room of the instances, the
// variables and the performers, the activation step of the pending lists.
void Run_RegisterServices();
// The running room's instances (and the layer-script instance) as roots of
// the collector; registered by Run_RegisterServices.
void Run_RegisterGCRoots();
