// Saved games: the whole run state (run values, globals, cameras, every live
// room with its backgrounds, views, tiles, layers and instances, the virtual
// keys) as one stream of little-endian values: int32, uint32, float32,
// float64, zero-terminated texts, and flags as an int32 1 or 0. Each value
// starts at a multiple of the alignment of the buffer it lies in, counted
// from where the state starts (zero bytes fill the gaps), as the buffer's own
// typed writes place them; a file's buffer has alignment 1, so there the
// values lie back to back.
//
//   int32 version 852, game id, current room, room-change code, transition,
//   score; flag show score, flag score display set; text score caption; int32
//   lives; flag show lives; text lives caption; float64 health; flag show
//   health; text health caption; int32 cursor sprite, room frame counter;
//   flag draw enabled; the globals block; the camera block; int32 room slots,
//   instance id counter, tile id counter; per slot a flag and, when set, the
//   room record; the virtual-key block.
//
// Saving happens at once. A load is queued and applied at the start of the
// next frame step. Applying reads the whole stream into a staging state first
// and checks every count against the bytes left; only a stream read to its end
// replaces the running state, so a damaged or cut file leaves the game as it
// was (with a message) and the load reports failure.
//
// Cameras, virtual keys and buffers live in subsystems above this one and are
// reached through the hooks below; without a camera or virtual-key hook the
// block is written empty and a saved one must be empty to be read.
#pragma once

#include <cstddef>
#include <cstdint>

class CRoom;
class MemoryStream;

constexpr int32_t kSaveStateVersion = 852;

struct SaveStateHooks {
  // The camera block: written whole (at the stream's alignment); checked
  // without changing anything (the bytes it takes); read, replacing every
  // camera. Check and read answer false for a damaged block; data starts at
  // the alignment.
  void (*writeCameras)(MemoryStream* out);
  bool (*checkCameras)(const uint8_t* data, size_t size, int32_t alignment, size_t* used);
  bool (*readCameras)(const uint8_t* data, size_t size, int32_t alignment, size_t* used);
  // The virtual-key block (version 852, count, per key two 16-bit words and
  // ten 32-bit values): written whole; read (nothing changes when false).
  void (*writeVirtualKeys)(MemoryStream* out);
  bool (*readVirtualKeys)(const uint8_t* data, size_t size, size_t* used, int32_t alignment);
  // Buffers by index. Align moves the cursor up to the buffer's alignment, as
  // its typed writes and reads do, and gives the alignment (0: no such
  // buffer). Write puts the bytes at the buffer's cursor (false: no such
  // buffer, or they did not all fit); bytes gives what lies from the cursor to
  // the end; skip moves the cursor on.
  bool (*bufferExists)(int32_t id);
  int32_t (*bufferAlign)(int32_t id);
  bool (*bufferWrite)(int32_t id, const uint8_t* bytes, int32_t length);
  bool (*bufferBytes)(int32_t id, const uint8_t** data, int32_t* length);
  void (*bufferSkip)(int32_t id, int32_t count);
  // The room drawing's display set-up for the loaded current room (the
  // device size its views need), as a room start does it.
  void (*setupRoomDisplay)();
};
void SaveState_SetHooks(const SaveStateHooks* hooks);
const SaveStateHooks& SaveState_Hooks();

// The whole state appended to the stream, at its alignment. Saving a room that runs a physics
// world shows the fatal error "ERROR: game_save unavailable for rooms using
// physics" (the state is still written). False when an instance could not be
// written (its variables need the value codec).
bool SaveState_WriteStream(MemoryStream* out);
// Reads a whole state whose values lie at the alignment; true (with the bytes
// taken) when it replaced the run state, false (with a message, nothing
// changed) otherwise.
bool SaveState_Apply(const uint8_t* data, size_t size, size_t* used, int32_t alignment = 1);

// game_save_buffer: the state at the buffer's cursor (first moved up to the
// alignment), laid out by the buffer's alignment. False when no buffer has that
// index or the state did not fit in it.
bool SaveState_Write(int32_t bufferId);
// game_save: the file of that name in the save area, replaced whole (a
// failed write keeps the previous file). False when it could not be written.
bool Game_SaveToFile(const char* name);
// game_load_buffer: queues the buffer's state (from its cursor moved up to
// the alignment, read by the buffer's alignment) for the next
// frame step; a later buffer replaces it. Refused while a file load waits.
bool SaveState_QueueBuffer(int32_t bufferId);
// game_load: reads the file (save area, then the bundle) and queues it; a
// second file load before the first is applied is refused.
void Game_LoadFromFile(const char* name);
// The frame step's first act: applies a queued load. False when none was
// queued or it failed.
bool SaveState_ApplyQueued();
// The file that the room-change code -300 loads (null for none).
void SaveState_SetRequestedFile(const char* name);
const char* SaveState_RequestedFile();
// Drops any queued load (game restart, process end).
void SaveState_ClearQueue();
bool SaveState_LoadQueued();
