// Saved games (see Run_SaveState.h).
#include "Run/Run_SaveState.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Serialise.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "IO/LoadSave.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_List.h"
#include "Javascript/RefString.h"
#include "Javascript/RValue.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "Runner/GameData_State.h"
#include "Support/MemoryStream.h"
#include "Support/RoomChangeCode.h"

namespace {

// Entry points set through SaveState_SetHooks: cameras, virtual keys, room display and script
// buffers. All are null at first. Without the camera hooks the camera block is a bare 0, and
// without the virtual-key hooks that block is a version and a count of 0.
SaveStateHooks g_hooks{};

// ---- Writing ------------------------------------------------------------------------------

void PutI32(MemoryStream* s, int32_t v) { s->WriteInt32(v); }
// The cast keeps the bit pattern, so 0xFFFFFFFF is stored as -1 and Reader::U32 gives 0xFFFFFFFF
// back.
void PutU32(MemoryStream* s, uint32_t v) { s->WriteInt32(static_cast<int32_t>(v)); }
void PutBool(MemoryStream* s, bool v) { s->WriteInt32(v ? 1 : 0); }
// Copies the bits instead of converting the number: 1.5 is stored as 0x3FC00000, not as 1, and
// Reader::F32 reverses the copy exactly.
void PutF32(MemoryStream* s, float v) {
  int32_t bits;
  memcpy(&bits, &v, sizeof bits);
  s->WriteInt32(bits);
}
void PutF64(MemoryStream* s, double v) { s->WriteReal(v); }
// A text is stored with its closing zero and no length, so Reader::Text finds its end by that
// zero. A null text becomes an empty one, and the difference is lost: a reader that needs null
// must turn an empty text back into it, as LoadRoom does for the creation code.
void PutText(MemoryStream* s, const char* text) {
  if (text == nullptr) text = "";
  s->AlignWrite();
  s->WriteBytes(text, static_cast<int64_t>(strlen(text)) + 1);
}
void PutCaption(MemoryStream* s, const RefString* caption) {
  PutText(s, caption != nullptr ? caption->text : nullptr);
}

// ---- Reading ------------------------------------------------------------------------------

// Values read from the saved bytes; the first shortfall or bad count stops
// every later read and keeps its reason.
struct Reader {
  // Borrowed, not owned: the bytes must outlive the Reader and each stream attached to it.
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  std::string fault;
  // Every value starts at a multiple of this, counted from data.
  size_t alignment = 1;

  bool ok() const { return fault.empty(); }
  // Cannot wrap below zero, because at never passes size: Need checks each step forward and Align
  // stops at size.
  size_t Left() const { return size - at; }
  // Only the first reason is kept, since the faults that follow are mostly consequences of it.
  void Fail(const std::string& why) {
    if (fault.empty()) fault = why;
  }
  // Has to come before each access to data. Once a fault is set it refuses even when enough bytes
  // are left, so a long run of reads can go unchecked and be tested once with ok() at its end.
  bool Need(size_t n) {
    if (!ok()) return false;
    if (Left() < n) {
      Fail("the data ends early");
      return false;
    }
    return true;
  }
  // Steps over the gap before the next value.
  void Align() {
    // With an alignment of 4 and at = 5, the remainder is 1 and at becomes 5 + 4 - 1 = 8. If the
    // data is only 6 bytes long, at stops at 6 and the next Need reports the shortfall.
    if (at % alignment != 0) at = std::min(size, at + alignment - at % alignment);
  }
  uint32_t U32() {
    Align();
    return Word();
  }
  // Reads four bytes, lowest first, whatever the byte order of the machine, and without aligning.
  // After a fault it returns 0 and at stays where it is.
  uint32_t Word() {
    if (!Need(4)) return 0;
    const uint8_t* p = data + at;
    at += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // PutBool writes 1 or 0; any other positive value also counts as true, and a negative one as
  // false.
  bool Bool() { return I32() > 0; }
  float F32() {
    uint32_t bits = U32();
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Aligns once, for the whole value. Reading the halves with U32 would align twice: with an
  // alignment of 8 and a value at 8, the second half would be taken from 16 instead of 12.
  double F64() {
    Align();
    uint64_t lo = Word();
    uint64_t hi = Word();
    uint64_t bits = lo | hi << 32;
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string Text() {
    Align();
    if (!Need(1)) return {};
    // The search is limited to the bytes left, so a text without its closing zero is a fault and
    // not a read beyond the data.
    const void* end = memchr(data + at, 0, Left());
    if (end == nullptr) {
      Fail("a text runs past the end");
      return {};
    }
    std::string text(reinterpret_cast<const char*>(data + at),
                     static_cast<const uint8_t*>(end) - (data + at));
    // The extra 1 steps over the closing zero; an empty text therefore still takes one byte.
    at += text.size() + 1;
    return text;
  }
  // A count of records of at least `least` bytes each, checked against the
  // bytes left.
  int32_t Count(const char* what, size_t least) {
    int32_t n = I32();
    if (!ok()) return 0;
    // Dividing the bytes left avoids the overflow a product of count and size could have. With 100
    // bytes left and tiles of at least 56 bytes, 100 / 56 is 1, so a count of 2 is refused before
    // anything is allocated for it. Gaps from alignment only make records longer, so the test
    // stays a lower bound.
    if (n < 0 || static_cast<size_t>(n) > Left() / least) {
      Fail(std::string("the count of ") + what + " (" + std::to_string(n) + ") does not fit the data");
      return 0;
    }
    return n;
  }
  // A view of the bytes left, for the readers that take a stream. A block
  // starts with a value, so the view starts at the alignment.
  void Attach(MemoryStream* stream) {
    Align();
    // The stream has a position of its own. The caller must add its GetPosition() to at
    // afterwards, or the next read would start again at the same block.
    MemoryStream_Attach(stream, const_cast<uint8_t*>(data + at), Left());
    stream->SetAlignment(static_cast<int32_t>(alignment));
  }
};

// The typed reads of the layer reader, over the saved bytes.
class ReaderSerialBuffer : public SerialBuffer {
 public:
  explicit ReaderSerialBuffer(Reader* r) : r_(r) {}
  int Write(int, const RValue*) override { return -1; }
  // Checks the size with Need before each fixed-size read, so a shortfall gives -1 and not a zero
  // that looks like a saved value. Since it works on the shared Reader, position and faults carry
  // over to whoever reads next.
  int Read(int type, RValue* result) override {
    RValue_Free(result);
    r_->Align();
    switch (type) {
      case 5:  // u32
        if (!r_->Need(4)) break;
        // Goes through the unsigned value: stored bits of 0xFFFFFFFF give 4294967295 here, while
        // the signed case below gives -1.
        RValue_MakeReal(result, r_->U32());
        return 0;
      case 6:   // s32
      case 10:  // bool
        if (!r_->Need(4)) break;
        RValue_MakeReal(result, r_->I32());
        return 0;
      case 8:  // f32
        if (!r_->Need(4)) break;
        RValue_MakeReal(result, r_->F32());
        return 0;
      case 9:  // f64
        if (!r_->Need(8)) break;
        RValue_MakeReal(result, r_->F64());
        return 0;
      case 11: {  // string
        std::string text = r_->Text();
        if (!r_->ok()) break;
        RValue_InitString(result, text.c_str());
        return 0;
      }
      default:
        r_->Fail("a value of an unknown type");
        break;
    }
    RValue_MakeReal(result, -3.0);
    return -1;
  }
  int64_t Remaining() const override { return static_cast<int64_t>(r_->Left()); }

 private:
  Reader* r_;
};

// Least bytes of the records, for checking counts.
constexpr size_t kTileBytes = 14 * 4;
// These sizes are lower bounds for Reader::Count. If a record loses fields, its bound must not
// stay above the new size, or good saves would be refused.
constexpr size_t kLayerBytes = 14 * 4 + 1;
constexpr size_t kInstanceBytes = 44 * 4 + 4;
constexpr size_t kVirtualKeyBytes = 44;
constexpr int32_t kVirtualKeyLimit = 128;
constexpr int32_t kRoomSlotLimit = 1 << 20;

// ---- Rooms --------------------------------------------------------------------------------

void SaveLayer(const CLayer* layer, MemoryStream* s) {
  // The order, width and number of the values below are the format itself: there are no field
  // tags, so Layer_RestoreFromSave has to read exactly this sequence. A change on one side shifts
  // everything after it.
  PutI32(s, layer->id);
  PutText(s, layer->name);
  PutI32(s, layer->depth);
  PutF32(s, layer->xoffset);
  PutF32(s, layer->yoffset);
  PutF32(s, layer->hspeed);
  PutF32(s, layer->vspeed);
  PutBool(s, layer->visible);
  PutBool(s, layer->dynamic);
  PutI32(s, layer->beginScript);
  PutI32(s, layer->endScript);
  PutI32(s, layer->shader);
  // Each kind's elements from the back of the list: the reader puts each
  // element it reads at the front, so the order of every kind comes back.
  auto count = [layer](int32_t kind) {
    int32_t n = 0;
    for (const CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) n += e->kind == kind ? 1 : 0;
    return n;
  };
  // Four kinds of element are written, each as a count and its records. Elements of another kind
  // are left out; the instances are saved with the room and put back on their layers by
  // PlaceOnLayer after the load.
  PutI32(s, count(LAYER_ELEMENT_BACKGROUND));
  for (const CLayerElementBase* e = layer->elementsTail; e != nullptr; e = e->prev) {
    if (e->kind != LAYER_ELEMENT_BACKGROUND) continue;
    const CLayerBackgroundSettings defaults;
    const auto* b = static_cast<const CLayerBackgroundElement*>(e);
    // An element without settings is written with the default ones, so that the record has the
    // same length either way.
    const CLayerBackgroundSettings& g = b->settings != nullptr ? *b->settings : defaults;
    PutBool(s, g.visible);
    PutBool(s, g.foreground);
    PutI32(s, g.spriteIndex);
    PutBool(s, g.htiled);
    PutBool(s, g.vtiled);
    PutF32(s, g.xscale);
    PutF32(s, g.yscale);
    PutBool(s, g.stretch);
    PutU32(s, g.blend);
    PutF32(s, g.alpha);
    PutF32(s, g.imageIndex);
    PutF32(s, g.imageSpeed);
    PutI32(s, g.speedType);
  }
  PutI32(s, count(LAYER_ELEMENT_TILEMAP));
  for (const CLayerElementBase* e = layer->elementsTail; e != nullptr; e = e->prev) {
    if (e->kind != LAYER_ELEMENT_TILEMAP) continue;
    const auto* t = static_cast<const CLayerTilemapElement*>(e);
    // A map without cells, or with a size of zero or less, is written as 0 by 0. The number of
    // cells that follow is therefore always width times height, which is what a reader needs to
    // find the mask after them.
    const bool cells = t->cells != nullptr && t->width > 0 && t->height > 0;
    PutI32(s, t->tileset);
    PutText(s, t->name);
    PutF32(s, t->x);
    PutF32(s, t->y);
    PutI32(s, cells ? t->width : 0);
    PutI32(s, cells ? t->height : 0);
    PutF32(s, t->frame);
    if (cells)
      for (int64_t k = 0, n = int64_t(t->width) * t->height; k < n; ++k) PutU32(s, t->cells[k]);
    PutU32(s, t->mask);
  }
  PutI32(s, count(LAYER_ELEMENT_SPRITE));
  for (const CLayerElementBase* e = layer->elementsTail; e != nullptr; e = e->prev) {
    if (e->kind != LAYER_ELEMENT_SPRITE) continue;
    const auto* p = static_cast<const CLayerSpriteElement*>(e);
    PutI32(s, p->spriteIndex);
    PutF32(s, p->imageSpeed);
    PutI32(s, p->speedType);
    PutF32(s, p->xscale);
    PutF32(s, p->yscale);
    PutF32(s, p->angle);
    PutU32(s, p->blend);
    PutF32(s, p->alpha);
    PutF32(s, p->x);
    PutF32(s, p->y);
  }
  PutI32(s, count(LAYER_ELEMENT_TILE));
  for (const CLayerElementBase* e = layer->elementsTail; e != nullptr; e = e->prev) {
    if (e->kind != LAYER_ELEMENT_TILE) continue;
    const auto* t = static_cast<const CLayerTileElement*>(e);
    PutBool(s, t->visible);
    PutI32(s, t->spriteIndex);
    PutF32(s, t->x);
    PutF32(s, t->y);
    PutI32(s, t->width);
    PutI32(s, t->height);
    PutF32(s, t->xscale);
    PutF32(s, t->yscale);
    PutF32(s, 0.0f);  // rotation: a tile element has none
    PutU32(s, t->blend);
    PutF32(s, t->alpha);
    PutI32(s, t->left);
    PutI32(s, t->top);
  }
}

// The count goes out before the walk, so list.count must agree with the links or the reader loses
// its place. A failed Save leaves a half-written stream, which the callers drop on false.
bool SaveInstances(const InstanceList& list, MemoryStream* s) {
  PutI32(s, list.count);
  for (CInstance* i = list.head; i != nullptr; i = i->nextInRoom)
    if (!i->Save(s)) return false;
  return true;
}

// LoadRoom reads these fields in the same order; the two must be changed together, and the format
// has no marker that would reveal a mismatch.
bool SaveRoom(const CRoom* room, MemoryStream* s) {
  if (room->physicsWorld) Error_Show("ERROR: game_save unavailable for rooms using physics", true);
  PutText(s, room->caption);
  PutI32(s, room->width);
  PutI32(s, room->height);
  PutI32(s, room->speed);
  PutBool(s, room->persistent);
  PutU32(s, room->colour);
  PutBool(s, room->showColour);
  PutText(s, room->creationCodeText);
  for (const RoomBackgroundSlot& b : room->backgrounds) {
    PutBool(s, b.visible);
    PutBool(s, b.foreground);
    PutI32(s, b.index);
    PutF32(s, b.x);
    PutF32(s, b.y);
    PutBool(s, b.htiled);
    PutBool(s, b.vtiled);
    PutF32(s, b.hspeed);
    PutF32(s, b.vspeed);
    PutF32(s, b.xscale);
    PutF32(s, b.yscale);
    PutI32(s, b.blend);
    PutF32(s, b.alpha);
  }
  PutBool(s, room->viewsEnabled);
  for (const RoomViewSlot& v : room->views) {
    PutBool(s, v.visible);
    // The view's position and size are saved as whole numbers: an xview of 10.75 is written as 10
    // and comes back as 10.0.
    PutI32(s, static_cast<int32_t>(v.xview));
    PutI32(s, static_cast<int32_t>(v.yview));
    PutI32(s, static_cast<int32_t>(v.wview));
    PutI32(s, static_cast<int32_t>(v.hview));
    PutI32(s, v.xport);
    PutI32(s, v.yport);
    PutI32(s, v.wport);
    PutI32(s, v.hport);
    PutF32(s, v.angle);
    PutI32(s, v.hborder);
    PutI32(s, v.vborder);
    PutI32(s, v.hspeed);
    PutI32(s, v.vspeed);
    PutI32(s, v.object);
    PutI32(s, v.surfaceId);
    PutI32(s, v.cameraId);
  }
  // The count is taken as 0 when there is no tile array, so the loop below has nothing to
  // dereference.
  const int32_t tiles = room->tiles != nullptr ? room->tileCount : 0;
  PutI32(s, tiles);
  for (int32_t k = 0; k < tiles; ++k) {
    const RoomTile& t = room->tiles[k];
    PutF32(s, t.x);
    PutF32(s, t.y);
    PutI32(s, t.background);
    PutI32(s, t.left);
    PutI32(s, t.top);
    PutI32(s, t.width);
    PutI32(s, t.height);
    PutF32(s, t.depth);
    PutI32(s, t.id);
    PutF32(s, t.xscale);
    PutF32(s, t.yscale);
    PutU32(s, t.blend);
    PutF32(s, t.alpha);
    PutBool(s, t.visible != 0);
  }
  PutI32(s, room->layers.count);
  for (const CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) SaveLayer(layer, s);
  return SaveInstances(room->active, s) && SaveInstances(room->inactive, s);
}

// Gives the room a MemAlloc copy of its own, since the Reader's string ends with the caller's
// statement. The result is null when there is no memory.
char* TextCopy(const std::string& text) {
  auto* copy = static_cast<char*>(MemAlloc(text.size() + 1));
  if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Appends at the tail, keeping the saved order.
void Append(InstanceList* list, CInstance* instance) {
  instance->sortedDepth = instance->i_depth;
  InstanceList_Append(list, instance);
}

// Reads instances into a room that is not running: they join none of the
// game's tables (object lists, id map, collision tree, layers).
void LoadInstances(CRoom* room, Reader& r, bool active) {
  // A count that does not fit sets a fault and comes back as 0, so the loop is skipped and the
  // caller sees the fault through ok().
  const int32_t n = r.Count(active ? "instances" : "deactivated instances", kInstanceBytes);
  for (int32_t k = 0; k < n && r.ok(); ++k) {
    // Made without an object, so that taking its saved object does not look
    // for it among the instances of another.
    auto* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
    MemoryStream view;
    r.Attach(&view);
    const bool read = instance->Load(&view, false);
    // Moves the Reader past what the instance consumed. This is done even when Load failed, though
    // the fault set below then stops the reading.
    r.at += static_cast<size_t>(view.GetPosition());
    // The record's collision-tree mark belonged to the game that saved it.
    instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    Collision_RemoveInstance(instance);
    // The active list goes in by depth, equal depths in saved order: a depth
    // change still pending when the game saved left the saved list out of
    // order, and drawing and the walks rely on that order.
    if (active)
      PendingLists_InsertByDepth(&room->active, instance);
    else
      Append(&room->inactive, instance);
    // The fault is raised only after the instance has joined a list, so a damaged one also belongs
    // to the room and goes with it in DiscardRoom.
    if (!read) r.Fail("instance " + std::to_string(k) + " of a room is damaged or cut short");
  }
}

// An activation change asked for in the step that saved was still pending:
// the instance was saved in the list it was in, with its new flag. It goes to
// the list its flag names, as the pending step would have moved it, so that
// activating or deactivating reaches it after the load.
void SettleActivations(CRoom* room) {
  for (CInstance* i = room->inactive.head; i != nullptr;) {
    // Taken before the move, because linking the instance into the other list changes its
    // nextInRoom and the walk would go on in the wrong list.
    CInstance* next = i->nextInRoom;
    if ((i->instanceFlags & INSTANCE_DEACTIVATED) == 0) {
      PendingLists_Unlink(&room->inactive, i);
      PendingLists_InsertByDepth(&room->active, i);
    }
    i = next;
  }
  // Instances just moved over by the first loop are met again here, but their flag is clear, so
  // they stay.
  for (CInstance* i = room->active.head; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->instanceFlags & INSTANCE_DEACTIVATED) != 0) {
      PendingLists_Unlink(&room->active, i);
      Append(&room->inactive, i);
    }
    i = next;
  }
}

void LoadRoom(CRoom* room, Reader& r) {
  room->caption = TextCopy(r.Text());
  room->width = r.I32();
  room->height = r.I32();
  room->speed = r.I32();
  room->persistent = r.Bool();
  room->colour = r.U32();
  room->showColour = r.Bool();
  std::string code = r.Text();
  // An empty text means that the room had no creation code. It becomes null again because
  // Room_StartIndex tests this pointer before running the code.
  room->creationCodeText = code.empty() ? nullptr : TextCopy(code);
  for (RoomBackgroundSlot& b : room->backgrounds) {
    b.visible = r.Bool();
    b.foreground = r.Bool();
    b.index = r.I32();
    b.x = r.F32();
    b.y = r.F32();
    b.htiled = r.Bool();
    b.vtiled = r.Bool();
    b.hspeed = r.F32();
    b.vspeed = r.F32();
    b.xscale = r.F32();
    b.yscale = r.F32();
    b.blend = r.I32();
    b.alpha = r.F32();
  }
  room->viewsEnabled = r.Bool();
  for (RoomViewSlot& v : room->views) {
    v.visible = r.Bool();
    v.xview = static_cast<float>(r.I32());
    v.yview = static_cast<float>(r.I32());
    v.wview = static_cast<float>(r.I32());
    v.hview = static_cast<float>(r.I32());
    v.xport = r.I32();
    v.yport = r.I32();
    v.wport = r.I32();
    v.hport = r.I32();
    v.angle = r.F32();
    v.hborder = r.I32();
    v.vborder = r.I32();
    v.hspeed = r.I32();
    v.vspeed = r.I32();
    v.object = r.I32();
    v.surfaceId = r.I32();
    v.cameraId = r.I32();
  }
  const int32_t tiles = r.Count("tiles", kTileBytes);
  if (tiles > 0) {
    // Cleared memory, so a tile whose fields were cut short holds zeros and not leftovers while
    // the room waits to be discarded.
    room->tiles = static_cast<RoomTile*>(MemAllocClear(sizeof(RoomTile) * static_cast<size_t>(tiles)));
    if (room->tiles == nullptr) {
      r.Fail("no memory for the tiles");
      return;
    }
    room->tileCapacity = tiles;
    for (int32_t k = 0; k < tiles && r.ok(); ++k) {
      RoomTile& t = room->tiles[k];
      t.x = r.F32();
      t.y = r.F32();
      t.background = r.I32();
      t.left = r.I32();
      t.top = r.I32();
      t.width = r.I32();
      t.height = r.I32();
      t.depth = r.F32();
      t.id = r.I32();
      t.xscale = r.F32();
      t.yscale = r.F32();
      t.blend = r.U32();
      t.alpha = r.F32();
      t.visible = r.Bool() ? 1 : 0;
      // Grows with each tile read, so the count does not cover entries the loop has not reached if
      // the data ends early.
      room->tileCount = k + 1;
    }
    room->lastTileIndex = room->tileCount - 1;
    room->TilesEdited();
  }
  const int32_t layers = r.Count("layers", kLayerBytes);
  for (int32_t k = 0; k < layers && r.ok(); ++k) {
    // Wraps the same Reader, so the layer's reads move r itself and there is no position to add
    // afterwards.
    ReaderSerialBuffer buffer(&r);
    if (!Layer_RestoreFromSave(room, &buffer)) r.Fail("a layer is damaged or cut short");
  }
  if (r.ok()) LoadInstances(room, r, true);
  if (r.ok()) LoadInstances(room, r, false);
  // Runs after both lists are read, since an instance may have to move in either direction.
  SettleActivations(room);
}

// A room read from the stream that has not joined the game. Its instances
// are marked as gone, so taking it apart runs none of their events.
void DiscardRoom(CRoom* room) {
  if (room == nullptr) return;
  for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) i->instanceFlags |= INSTANCE_DESTROYED;
  delete room;
}

// ---- The whole state --------------------------------------------------------------------

struct Staged {
  // Holds all that is read from a save until the last check has passed. If SaveState_Apply returns
  // early, the destructor discards the globals and rooms read so far, and the running game has not
  // been touched by them. On success Commit takes both out first.
  int32_t gameId = 0, roomIndex = -1, roomChange = ROOM_CHANGE_NONE, transition = 0, score = 0;
  bool showScore = false, scoreDisplaySet = false;
  std::string captionScore;
  int32_t lives = 0;
  bool showLives = false;
  std::string captionLives;
  double health = 0;
  bool showHealth = false;
  std::string captionHealth;
  int32_t cursorSprite = -1, frameCounter = 0;
  bool drawEnabled = true;
  GlobalsStage* globals = nullptr;
  size_t camerasAt = 0;
  int32_t lastInstanceId = 0, lastTileId = 0;
  std::vector<CRoom*> rooms;

  ~Staged() {
    Variable_Global_Discard(globals);
    for (CRoom* room : rooms) DiscardRoom(room);
  }
};

void ReplaceCaption(RefString** caption, const std::string& text) {
  // The slot owns its string, so the old one is released before the pointer is overwritten.
  if (*caption != nullptr) RefString_Release(*caption);
  *caption = RefString_New(text.c_str());
}

// The virtual-key block, checked in place when no reader of it is registered:
// per key two 16-bit words and ten 32-bit values, each at the alignment.
bool SkipVirtualKeys(Reader& r) {
  if (r.I32() != kSaveStateVersion || !r.ok()) return false;
  const int32_t n = r.I32();
  // The size test is the least a key can take: 2 * 2 + 10 * 4 = 44 bytes. With an alignment of 4
  // each 16-bit word occupies 4 bytes and a key takes 48, so the reads in the loop still check for
  // themselves.
  if (!r.ok() || n < 0 || n > kVirtualKeyLimit || static_cast<size_t>(n) * kVirtualKeyBytes > r.Left()) return false;
  for (int32_t k = 0; k < n && r.ok(); ++k) {
    for (int word = 0; word < 2; ++word) {
      r.Align();
      if (r.Need(2)) r.at += 2;
    }
    for (int value = 0; value < 10; ++value) r.U32();
  }
  return r.ok();
}

// Placing an instance gives it its layer's depth. A depth set in the step
// that saved had not moved the instance to a layer of that depth yet: it
// keeps that depth and moves now, as the pending step would have moved it.
void PlaceOnLayer(CRoom* room, CInstance* instance) {
  const float depth = instance->i_depth;
  Layer_PlaceInstance(room, instance);
  // For example, an instance saved at depth 50 on a layer of depth 100 comes out of the placing
  // with 100. The values differ, so 50 is restored and the layer code is told of the change. An
  // instance whose depth matches its layer's returns here.
  if (instance->i_depth == depth) return;
  instance->i_depth = depth;
  Layer_InstanceDepthChanged(room, instance);
}

// Replaces the running game by the staged one. It has no way to report failure, so each check
// belongs in SaveState_Apply before the call: this code relies on roomIndex naming a room that
// exists.
void Commit(Staged& s, const uint8_t* data, size_t size, int32_t alignment) {
  g_GameHeader.gameId = s.gameId;
  g_RoomChangeCode = s.roomChange;
  g_GameRun.transitionKind = s.transition;
  g_GameRun.score = s.score;
  g_GameRun.showScore = s.showScore;
  g_GameRun.scoreDisplaySet = s.scoreDisplaySet;
  ReplaceCaption(&g_GameRun.captionScore, s.captionScore);
  g_GameRun.lives = s.lives;
  g_GameRun.showLives = s.showLives;
  ReplaceCaption(&g_GameRun.captionLives, s.captionLives);
  g_GameRun.health = s.health;
  g_GameRun.showHealth = s.showHealth;
  ReplaceCaption(&g_GameRun.captionHealth, s.captionHealth);
  g_GameRun.cursorSprite = s.cursorSprite;
  g_RoomFrameCounter = s.frameCounter;
  g_DrawEnabled = s.drawEnabled;
  Variable_Global_Commit(s.globals);
  // The globals now belong to the game; without this the destructor of Staged would discard them.
  s.globals = nullptr;

  // The rooms of the game go, without their instances' events: the saved
  // rooms take their place. The particle systems leave the room's layers
  // first and are attached to the loaded room below.
  const RunParticleHooks& particles = Run_ParticleHooks();
  if (particles.roomReplacing != nullptr) particles.roomReplacing();
  if (g_RunRoom != nullptr) {
    g_RunRoom->ClearActiveInstances();
    g_RunRoom->ClearInactiveInstances();
    Layer_UnbindRoom(g_RunRoom);
  }
  // Emptied before the loaded instances are added, as they often have the same ids as those of the
  // rooms being removed.
  InstanceIdMap_DeleteAll();
  g_RunRoom = nullptr;
  std::vector<CRoom*>& live = Run_LiveRooms();
  for (CRoom*& room : live) {
    DiscardRoom(room);
    room = nullptr;
  }
  // The old table, by now all null, lands in s.rooms and is cleared, so the destructor of Staged
  // does not discard the rooms that have just gone live.
  live.swap(s.rooms);
  s.rooms.clear();
  // The counters take the saved values even when these are lower than the present ones, unlike in
  // Game_StartRun, which keeps the larger.
  Room_SetLastInstanceId(s.lastInstanceId);
  Room_SetLastTileId(s.lastTileId);

  // Only the current room is bound to the game below. The other loaded rooms stay in the table,
  // out of the object lists and the id map, until Room_StartIndex enters them.
  CRoom* room = live[static_cast<size_t>(s.roomIndex)];
  g_GameRun.roomIndex = s.roomIndex;
  g_RunRoom = room;
  // The cameras, checked already, once the views that name them are in place.
  if (g_hooks.readCameras != nullptr) {
    size_t taken = 0;
    g_hooks.readCameras(data + s.camerasAt, size - s.camerasAt, alignment, &taken);
  }
  if (g_hooks.setupRoomDisplay != nullptr) g_hooks.setupRoomDisplay();
  Layer_BindRoom(room);
  // The old room's going took the layers' script instance with it.
  for (const CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
    if (layer->beginScript != -1 || layer->endScript != -1) Layer_EnsureScriptInstance();
  if (particles.roomStart != nullptr) particles.roomStart();
  for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) {
    if ((i->instanceFlags & INSTANCE_DEACTIVATED) == 0 && i->object != nullptr) i->object->AddInstance(i);
    InstanceIdMap_Add(i);
    Collision_AddInstance(i);
    PlaceOnLayer(room, i);
  }
  // Deactivated instances can be found by id and have a layer, but join neither their object's
  // list nor the collision tree.
  for (CInstance* i = room->inactive.head; i != nullptr; i = i->nextInRoom) {
    InstanceIdMap_Add(i);
    PlaceOnLayer(room, i);
  }
  Collision_RebuildTree(true);
}

void DebuggerNote(const char* text) {
  if (!g_Header.version2 || g_GameHeader.debuggerOff) return;
  if (Run_CommandHooks().debuggerMessage != nullptr) Run_CommandHooks().debuggerMessage(text, 2);
}

// The queue of loads.
int32_t g_queuedBuffer = -1;
// At most one load waits: a file queued here or a buffer id of 0 or more above. Queuing a file
// drops the buffer, and a buffer is refused while a file waits.
bool g_fileQueued = false;
std::vector<uint8_t> g_fileBytes;
std::string g_requestedFile;
bool g_hasRequestedFile = false;

}  // namespace

// The struct is copied whole, so the caller's may go away afterwards; null takes all hooks out. To
// change a single hook, start from a copy of SaveState_Hooks().
void SaveState_SetHooks(const SaveStateHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : SaveStateHooks{}; }
const SaveStateHooks& SaveState_Hooks() { return g_hooks; }

// Writes the blocks in the order SaveState_Apply reads them: run state, globals, cameras, rooms,
// virtual keys. On false the stream holds only part of a save and must not be used.
bool SaveState_WriteStream(MemoryStream* s) {
  PutI32(s, kSaveStateVersion);
  PutI32(s, g_GameHeader.gameId);
  PutI32(s, g_GameRun.roomIndex);
  PutI32(s, g_RoomChangeCode);
  PutI32(s, g_GameRun.transitionKind);
  PutI32(s, g_GameRun.score);
  PutBool(s, g_GameRun.showScore);
  PutBool(s, g_GameRun.scoreDisplaySet);
  PutCaption(s, g_GameRun.captionScore);
  PutI32(s, g_GameRun.lives);
  PutBool(s, g_GameRun.showLives);
  PutCaption(s, g_GameRun.captionLives);
  PutF64(s, g_GameRun.health);
  PutBool(s, g_GameRun.showHealth);
  PutCaption(s, g_GameRun.captionHealth);
  PutI32(s, g_GameRun.cursorSprite);
  PutI32(s, g_RoomFrameCounter);
  PutBool(s, g_DrawEnabled);
  Variable_Global_Save(s);
  if (g_hooks.writeCameras != nullptr)
    g_hooks.writeCameras(s);
  else
    PutI32(s, 0);
  const std::vector<CRoom*>& live = Run_LiveRooms();
  PutI32(s, static_cast<int32_t>(live.size()));
  PutI32(s, Room_GetLastInstanceId());
  PutI32(s, Room_GetLastTileId());
  for (const CRoom* room : live) {
    // Each slot has its mark, so rooms keep their index. A table of none, a room, none is written
    // as the count 3 (with the two id counters after it), then 0, then 1 and the room, then 0.
    PutBool(s, room != nullptr);
    if (room != nullptr && !SaveRoom(room, s)) return false;
  }
  if (g_hooks.writeVirtualKeys != nullptr) {
    g_hooks.writeVirtualKeys(s);
  } else {
    PutI32(s, kSaveStateVersion);
    PutI32(s, 0);
  }
  DebuggerNote("Save game");
  return true;
}

// Works in two phases: it reads and checks the whole save into Staged, then hands it to Commit. A
// failure in reading the rooms or anything before them leaves the rooms and variables of the
// running game as they were.
bool SaveState_Apply(const uint8_t* data, size_t size, size_t* used, int32_t alignment) {
  if (used != nullptr) *used = 0;
  Reader r{data, size, 0, {}, alignment > 1 ? static_cast<size_t>(alignment) : 1};
  Staged s;
  auto fail = [&r](const std::string& why) {
    ReleaseConsole.Output("Saved game not loaded: %s; the game goes on as it was\n",
                          why.empty() ? r.fault.c_str() : why.c_str());
    return false;
  };
  const int32_t version = r.I32();
  // Tested before the version, since a failed read gives 0 and too short a save would otherwise be
  // reported as one of version 0.
  if (!r.ok()) return fail("");
  if (version != kSaveStateVersion) return fail("it is of version " + std::to_string(version) + ", not 852");
  s.gameId = r.I32();
  s.roomIndex = r.I32();
  s.roomChange = r.I32();
  s.transition = r.I32();
  s.score = r.I32();
  s.showScore = r.Bool();
  s.scoreDisplaySet = r.Bool();
  s.captionScore = r.Text();
  s.lives = r.I32();
  s.showLives = r.Bool();
  s.captionLives = r.Text();
  s.health = r.F64();
  s.showHealth = r.Bool();
  s.captionHealth = r.Text();
  s.cursorSprite = r.I32();
  s.frameCounter = r.I32();
  s.drawEnabled = r.Bool();
  if (!r.ok()) return fail("");

  {
    MemoryStream view;
    r.Attach(&view);
    s.globals = Variable_Global_Stage(&view);
    if (s.globals == nullptr) return fail("its global variables are damaged");
    r.at += static_cast<size_t>(view.GetPosition());
  }

  r.Align();
  // Remembered because the camera block is used twice: checked here, and read in Commit once the
  // rooms are in place. Both must start from the same aligned position.
  s.camerasAt = r.at;
  if (g_hooks.checkCameras != nullptr) {
    size_t taken = 0;
    if (!g_hooks.checkCameras(data + r.at, r.Left(), alignment, &taken)) return fail("its cameras are damaged");
    r.at += taken;
  } else if (r.I32() != 0 || !r.ok()) {
    return fail("it holds cameras and there is no camera system");
  }

  const int32_t slots = r.Count("room slots", 4);
  // Count already bounds the slots by the bytes left, at 4 bytes each; this limit of 1048576 also
  // bounds the table a very large save could ask for.
  if (slots > kRoomSlotLimit) return fail("it names " + std::to_string(slots) + " rooms");
  s.lastInstanceId = r.I32();
  s.lastTileId = r.I32();
  if (!r.ok()) return fail("");
  s.rooms.assign(static_cast<size_t>(slots), nullptr);
  for (int32_t k = 0; k < slots && r.ok(); ++k) {
    if (!r.Bool()) continue;
    s.rooms[static_cast<size_t>(k)] = new CRoom();
    LoadRoom(s.rooms[static_cast<size_t>(k)], r);
  }
  if (!r.ok()) return fail("");
  if (s.roomIndex < 0 || s.roomIndex >= slots || s.rooms[static_cast<size_t>(s.roomIndex)] == nullptr)
    return fail("its current room " + std::to_string(s.roomIndex) + " is not among its rooms");

  // The last block: once it is read, nothing can fail.
  if (g_hooks.readVirtualKeys != nullptr) {
    size_t taken = 0;
    r.Align();
    if (!g_hooks.readVirtualKeys(data + r.at, r.Left(), &taken, alignment))
      return fail("its virtual keys are damaged");
    r.at += taken;
  } else if (!SkipVirtualKeys(r)) {
    return fail("its virtual keys are damaged");
  }
  Commit(s, data, size, alignment);
  DebuggerNote("Load game");
  if (used != nullptr) *used = r.at;
  return true;
}

bool SaveState_Write(int32_t bufferId) {
  if (g_hooks.bufferExists == nullptr || !g_hooks.bufferExists(bufferId)) return false;
  // The save is built in memory first, so an instance that cannot be saved leaves the buffer as it
  // was.
  MemoryStream s(131072);
  // Laid out from an aligned cursor, the values fall where the buffer's own
  // typed writes would put them.
  s.SetAlignment(g_hooks.bufferAlign != nullptr ? g_hooks.bufferAlign(bufferId) : 1);
  if (!SaveState_WriteStream(&s)) return false;
  // The length is compared before the cast, as a position above INT32_MAX would not survive the
  // narrowing.
  if (s.GetPosition() > INT32_MAX || !g_hooks.bufferWrite(bufferId, s.GetData(), static_cast<int32_t>(s.GetPosition()))) {
    ReleaseConsole.Output("game_save_buffer: the saved game (%lld bytes) does not fit in buffer %d\n",
                          static_cast<long long>(s.GetPosition()), bufferId);
    return false;
  }
  return true;
}

bool Game_SaveToFile(const char* name) {
  if (name == nullptr) {
    ReleaseConsole.Output("WARNING: Game save failed, null filename passed\n");
    return false;
  }
  MemoryStream s(131072);
  if (!SaveState_WriteStream(&s)) return false;
  if (!File_WriteSave(name, s.GetData(), static_cast<size_t>(s.GetPosition()))) {
    ReleaseConsole.Output("WARNING: Game save failed, %s could not be written\n", name);
    return false;
  }
  return true;
}

// Notes only the id; the bytes are fetched in SaveState_ApplyQueued, so what the buffer holds at
// that moment is loaded. A second buffer queued before then replaces the first.
bool SaveState_QueueBuffer(int32_t bufferId) {
  if (g_fileQueued) {
    ReleaseConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  if (g_hooks.bufferExists == nullptr || !g_hooks.bufferExists(bufferId)) {
    ReleaseConsole.Output("WARNING: No buffer available for %d\n", bufferId);
    return false;
  }
  g_queuedBuffer = bufferId;
  DebuggerNote("Load game");
  return true;
}

void Game_LoadFromFile(const char* name) {
  if (name == nullptr) {
    ReleaseConsole.Output("WARNING: Game load failed, null filename passed\n");
    return;
  }
  size_t size = 0;
  char* bytes = nullptr;
  // A file in the save area hides one of the same name in the bundle.
  if (File_ExistsSave(name))
    bytes = File_ReadSave(name, &size);
  else if (File_ExistsBundle(name))
    bytes = File_ReadBundle(name, &size);
  if (bytes == nullptr) {
    ReleaseConsole.Output("WARNING: Game load failed, %s not found\n", name);
    return;
  }
  if (g_fileQueued) {
    ReleaseConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
    // The file was read before the queue was tested, so its bytes have to be freed on this way out
    // too.
    MemFree(bytes);
    return;
  }
  // Unlike a buffer, a file is read at once: later changes to it do not affect the queued load.
  g_fileBytes.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + size);
  MemFree(bytes);
  g_fileQueued = true;
  g_queuedBuffer = -1;
  DebuggerNote("Load game");
}

bool SaveState_ApplyQueued() {
  if (g_fileQueued) {
    std::vector<uint8_t> bytes;
    // The queue is emptied before the save is applied, so a damaged file is tried once and not
    // again at the next call, and the bytes stay alive in the local vector while they are read.
    bytes.swap(g_fileBytes);
    g_fileQueued = false;
    return SaveState_Apply(bytes.data(), bytes.size(), nullptr);
  }
  if (g_queuedBuffer < 0) return false;
  const int32_t id = g_queuedBuffer;
  g_queuedBuffer = -1;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  const int32_t alignment = g_hooks.bufferAlign != nullptr ? g_hooks.bufferAlign(id) : 1;
  if (g_hooks.bufferBytes == nullptr || !g_hooks.bufferBytes(id, &data, &length)) {
    ReleaseConsole.Output("WARNING: No buffer available for %d\n", id);
    return false;
  }
  size_t used = 0;
  if (!SaveState_Apply(data, static_cast<size_t>(length), &used, alignment)) return false;
  // Reached only after a successful load, so a failed one does not move the buffer past the saved
  // bytes.
  if (g_hooks.bufferSkip != nullptr) g_hooks.bufferSkip(id, static_cast<int32_t>(used));
  return true;
}

bool SaveState_LoadQueued() { return g_fileQueued || g_queuedBuffer >= 0; }

void SaveState_SetRequestedFile(const char* name) {
  // Kept apart from the text so that an empty name and no name remain different: the first is
  // returned as "", the second as null.
  g_hasRequestedFile = name != nullptr;
  g_requestedFile = name != nullptr ? name : "";
}
const char* SaveState_RequestedFile() { return g_hasRequestedFile ? g_requestedFile.c_str() : nullptr; }

void SaveState_ClearQueue() {
  g_queuedBuffer = -1;
  g_fileQueued = false;
  g_fileBytes.clear();
  g_hasRequestedFile = false;
  g_requestedFile.clear();
}
