// The buffer table: buffers named by integer ids, and the buffer built-ins.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class IBuffer;

// Registers the 39 buffer built-ins in their fixed order.
void Buffer_Register();
// Gives ds_map_secure_save_buffer and ds_map_secure_load_buffer their handlers.
void Buffer_RegisterSecureMap();
// Gives the gif_ built-ins (registered for the newer data layout) their handlers.
void Buffer_RegisterGif();
// Drops every GIF opened by gif_open and not saved, with the buffer it was
// being written into.
void Buffer_CloseGifs();

// Reserves the lowest free id (the table starts at 32 slots and doubles); the
// caller stores its buffer in the slot at once.
int32_t Buffer_AllocId();
// A new buffer of kind 0..4; -1 after the runtime error for another kind.
int32_t Buffer_Create(int32_t size, uint32_t kind, int32_t alignment);
// Null for an id outside the table or a free or reserved slot.
IBuffer* Buffer_Get(int32_t id);
// A size, count or offset argument of a built-in that works on a buffer (byte
// and vertex buffers, network sends, buffer sounds). Past the int32 range it
// keeps the end it lies beyond, INT32_MAX or INT32_MIN, so the built-in's own
// range rule takes it as too far or negative: its low 32 bits would name
// some other place (2^32 + 1 bytes as 1, 3e9 as a negative position).
int32_t Buffer_ArgExtent(const RValue* args, int n);
// A fixed buffer over caller memory (used size = size).
int32_t Buffer_Wrap(void* memory, int32_t size, bool owns);
// Deletes the buffer and frees the id (nothing for a free id). A buffer with
// holders is detached instead: Buffer_Get no longer finds it, its id stays
// taken, and the last holder's Buffer_Release deletes it.
void Buffer_Free(int32_t id);
// A holder (a buffer sound playing from the bytes, a pending load) counts
// itself in the buffer's in-use count, which keeps the buffer from deletion;
// one that reads the bytes in place (`inPlace`: a buffer sound) also pins the
// block, which then is not resized. False for a missing buffer. The
// generation names this buffer for the release, whatever the id holds later.
bool Buffer_Hold(int32_t id, uint32_t* generation, bool inPlace);
enum BufferRelease {
  BUFFER_RELEASED,
  BUFFER_RELEASE_BAD_ID,      // outside the table
  BUFFER_RELEASE_GONE,        // no buffer there, or not the one held
  BUFFER_RELEASE_BELOW_ZERO,  // released, but the count was not positive
};
// The holder lets go (with the `inPlace` it held with): the count falls by
// one; a detached buffer whose count reaches zero is deleted and its id freed.
BufferRelease Buffer_Release(int32_t id, uint32_t generation, bool inPlace);
// Every store into a slot gives it a new generation. Code that made a buffer
// itself keeps (id, generation) and frees through Buffer_FreeOwned, which
// frees only while the slot still holds that same buffer: the script may have
// freed the id and reused it meanwhile.
uint32_t Buffer_Generation(int32_t id);
bool Buffer_FreeOwned(int32_t id, uint32_t generation);
void Buffer_FreeAll();
int32_t Buffer_CountLive();
int32_t Buffer_Capacity();
IBuffer* Buffer_FindByData(const void* pointer);
// IBuffer::Write / WriteArray by id; "Illegal Buffer Index %d" and -1 for a bad id.
int Builtin_BufferWrite(int32_t id, int type, const RValue* value);
int Builtin_BufferWriteBytes(int32_t id, const void* bytes, int32_t count);
