// The rooms' part of the collector's roots: while a room is current, the
// instances of every room the run keeps (the running room and the persistent
// rooms it left, whose instances wait for its return), active or deactivated,
// and the instances kept for layer and camera scripts are roots of every
// collection (and, through roomCurrent, so are the data structures).
#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Mark.h"
#include "Javascript/Instance.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"

namespace {

template <typename Visit>
void ForEachInstanceOf(const CRoom* room, Visit visit) {
  for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) visit(i);
  for (CInstance* i = room->inactive.head; i != nullptr; i = i->nextInRoom) visit(i);
}

template <typename Visit>
void ForEachRoomRoot(Visit visit) {
  if (g_RunRoom == nullptr) return;
  ForEachInstanceOf(g_RunRoom, visit);
  for (const CRoom* kept : Run_LiveRooms())
    if (kept != nullptr && kept != g_RunRoom) ForEachInstanceOf(kept, visit);
  if (CInstance* script = Layer_ScriptInstance()) visit(script);
  if (CInstance* script = Room_CameraScriptInstance()) visit(script);
}

}  // namespace

void Run_RegisterGCRoots() {
  GCRootHooks hooks = GC_RootHooks();
  hooks.roomCurrent = [] { return g_RunRoom != nullptr; };
  hooks.pushRoomRoots = [](GCGeneration* roots) { ForEachRoomRoot([&](CInstance* i) { roots->AddRoot(i, true); }); };
  hooks.markRoomRoots = [](uint32_t* bitmap, int32_t bitCount) {
    ForEachRoomRoot([&](CInstance* i) { GCMark_Root(i, bitmap, bitCount); });
  };
  GC_SetRootHooks(&hooks);
}
