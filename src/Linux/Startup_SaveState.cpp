// The saved-game hooks: the camera table and the virtual keys write and read
// their own blocks, and buffers take and give the saved bytes at their cursor.
#include "Linux/Startup_SaveState.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Graphics/Graphics_Camera.h"
#include "IO/IO_VirtualKeys.h"
#include "Room/Draw/Room_Views.h"
#include "Run/Run_SaveState.h"
#include "Support/MemoryStream.h"

namespace {

// Turns camera, virtual key and buffer access into the plain functions that saved games call
// through a hook table. Camera state passes through small put and get callbacks with an untyped
// context: a MemoryStream when writing, a Bytes cursor when reading, so the two must not be mixed.
// Buffers are named by id and looked up again on every call, so one that has gone gives false,
// zero or no action.
void PutS32(void* context, int32_t v) { static_cast<MemoryStream*>(context)->WriteInt32(v); }
// Stores the float's bit pattern, not a rounded number, so GetF32 restores it exactly: 1.0f is
// written as 0x3F800000.
void PutF32(void* context, float v) {
  int32_t bits;
  memcpy(&bits, &v, sizeof bits);
  static_cast<MemoryStream*>(context)->WriteInt32(bits);
}

// Reads 4-byte values, each at the alignment, from saved bytes, counting
// what it took.
struct Bytes {
  const uint8_t* data;
  size_t size;
  // At least 1, because GetS32 divides by it.
  size_t alignment;
  // Offset of the next read; it never passes size, so the unsigned size - at cannot wrap.
  size_t at;
};
bool GetS32(void* context, int32_t* v) {
  auto* b = static_cast<Bytes*>(context);
  // With alignment 4, an offset of 5 moves to 8; if only 6 bytes exist it stops at 6 and the next
  // check fails.
  if (b->at % b->alignment != 0) b->at = std::min(b->size, b->at + b->alignment - b->at % b->alignment);
  if (b->size - b->at < 4) return false;
  uint32_t u = 0;
  // Lowest byte first whatever the host's order: 01 02 00 00 gives 513.
  for (int k = 0; k < 4; ++k) u |= uint32_t(b->data[b->at + k]) << (8 * k);
  b->at += 4;
  *v = static_cast<int32_t>(u);
  return true;
}
bool GetF32(void* context, float* v) {
  int32_t bits;
  // On failure the caller's float is left untouched.
  if (!GetS32(context, &bits)) return false;
  memcpy(v, &bits, sizeof *v);
  return true;
}

void WriteCameras(MemoryStream* out) { g_CameraManager.WriteState(CameraStateWriter{out, PutS32, PutF32}); }

bool ReadCamerasInto(CCameraManager* manager, const uint8_t* data, size_t size, int32_t alignment, size_t* used) {
  // An alignment of zero or less counts as 1, meaning no padding.
  Bytes bytes{data, size, alignment > 1 ? static_cast<size_t>(alignment) : 1, 0};
  const bool ok = manager->ReadState(CameraStateReader{&bytes, GetS32, GetF32});
  *used = bytes.at;
  // The count in used is set even when the read fails.
  return ok;
}

// Into a table of its own, so the game's cameras stay as they are.
bool CheckCameras(const uint8_t* data, size_t size, int32_t alignment, size_t* used) {
  CCameraManager scratch;
  return ReadCamerasInto(&scratch, data, size, alignment, used);
}

bool ReadCameras(const uint8_t* data, size_t size, int32_t alignment, size_t* used) {
  const bool ok = ReadCamerasInto(&g_CameraManager, data, size, alignment, used);
  // Runs after a failed read too.
  g_CameraManager.RefreshQuickSlots();
  return ok;
}

void WriteVirtualKeys(MemoryStream* out) {
  std::vector<uint8_t> block;
  VirtualKey_WriteState(&block, out->GetAlignment());
  // The block was laid out from its own offset 0, so it must begin at an aligned stream position
  // for its inner alignment to hold.
  out->AlignWrite();
  out->WriteBytes(block.data(), static_cast<int64_t>(block.size()));
}

bool BufferExists(int32_t id) { return Buffer_Get(id) != nullptr; }

int32_t BufferAlign(int32_t id) {
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) return 0;
  b->AlignCursor();
  return b->alignment;
}

bool BufferWrite(int32_t id, const uint8_t* bytes, int32_t length) {
  IBuffer* b = Buffer_Get(id);
  // A partial write counts as failure.
  return b != nullptr && b->WriteRaw(bytes, 1, length) == length;
}

bool BufferBytes(int32_t id, const uint8_t** data, int32_t* length) {
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr || b->data == nullptr) return false;
  // A cursor outside the data gives an empty range: size 16 and cursor 20 yield offset 16 and
  // length 0. The pointer leads into the buffer's own storage, and the cursor stays put until
  // BufferSkip.
  const int32_t at = b->cursor >= 0 && b->cursor < b->size ? b->cursor : b->size;
  *data = b->data + at;
  *length = b->size - at;
  return true;
}

void BufferSkip(int32_t id, int32_t count) {
  if (IBuffer* b = Buffer_Get(id)) b->Seek(1, count);
}

}  // namespace

void Startup_RegisterSaveStateServices() {
  SaveStateHooks hooks{};
  hooks.writeCameras = WriteCameras;
  hooks.checkCameras = CheckCameras;
  hooks.readCameras = ReadCameras;
  hooks.writeVirtualKeys = WriteVirtualKeys;
  hooks.readVirtualKeys = VirtualKey_ReadState;
  hooks.bufferExists = BufferExists;
  hooks.bufferAlign = BufferAlign;
  hooks.bufferWrite = BufferWrite;
  hooks.bufferBytes = BufferBytes;
  hooks.bufferSkip = BufferSkip;
  hooks.setupRoomDisplay = Room_SetDeviceSize;
  SaveState_SetHooks(&hooks);
}
