// The sprite table: every sprite by integer index, the table's own copies of
// their names, and a name map from name to index.
//
// Slots are never reused or compacted: a deleted sprite leaves an empty slot
// and new sprites are appended, so an index stays valid for the whole game
// (a failed append is the exception: its slot is dropped again and the next
// append takes the same index).
//
// The name map holds at most one entry per name text, keyed by the table's
// copy of that name; names are compared as texts, not by hash alone.
#pragma once

#include <cstdint>

class CSprite;
class MemoryStream;

void Sprite_Clear();
// The sprite chunk loader.
bool Sprite_Load(uint8_t* data, uint32_t length, uint8_t* image);
// The stream form of the table (versions 800 and 400); false for another
// version or the first record that cannot be read.
bool Sprite_LoadFromStream(MemoryStream* stream);
void Sprite_InitTextures();
void Sprite_FreeTextures();
void Sprite_FreeAll();
void Sprite_DeleteAll();

int32_t Sprite_GetCount();
int32_t Sprite_CountLive();
bool Sprite_Exists(int32_t index);
CSprite* Sprite_Get(int32_t index);
// "<undefined>" for a bad index or an empty slot.
const char* Sprite_GetName(int32_t index);
int32_t Sprite_Find(const char* name);

// Run-time changes of the table.
int32_t Sprite_AddEmpty();
int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBack, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin);
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBack, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool preload,
                         int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_AddFromPixels(const uint8_t* rgba, int32_t width, int32_t height, int32_t frames, bool precise,
                             bool smooth, int32_t xOrigin, int32_t yOrigin);
bool Sprite_Delete(int32_t index);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
// The instances of the current room (active and deactivated) that show the
// sprite or use it as their mask recompute their boxes before the next test.
// Whatever changes what is in a slot, or a sprite's size, origin, box, masks
// or frames, ends with this: the table operations above do (a new slot too,
// since an instance may already name its index), and so does every built-in
// that changes a sprite in place.
void Sprite_MarkInstancesChanged(int32_t index);
// Sprite fonts reach their sprites through this (filled at start-up).
void Sprite_RegisterFontLink();

// The sprite chunk loader, the table reset, the name lookup of resources and
// the sprite services of instances.
void Sprite_RegisterServices();
