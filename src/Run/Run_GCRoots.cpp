// The running room's part of the collector's roots: while a room is current,
// its active and deactivated instances and the instance kept for layer
// scripts are roots of every collection (and, through roomCurrent, so are the
// data structures). Camera scripts run on an instance made for each run, which
// needs no root.
#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Mark.h"
#include "Javascript/Instance.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Room.h"

namespace {

template <typename Visit>
void ForEachRoomRoot(Visit visit) {
  if (g_RunRoom == nullptr) return;
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) visit(i);
  for (CInstance* i = g_RunRoom->inactive.head; i != nullptr; i = i->nextInRoom) visit(i);
  if (CInstance* script = Layer_ScriptInstance()) visit(script);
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
