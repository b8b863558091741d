// The debugger's reads of the game's state: values, locals, globals, the
// instance record, the call stack and the status body.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Console.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_LinkState.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Surface.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Convert.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_Data_Structures.h"

namespace {

// Writes the running game's state into the debugger's replies. Debug_WriteStatus puts together the
// current frame, its instance and call stack, the globals, captured output, lists, draw state and
// last error; flag bits choose the optional parts, and a part not asked for still writes a word so
// that the reader keeps its place. Values go through Debug_WriteValue, which sends arrays, objects
// and pointers as numbered handles that a later request can hand back. The handle table and the
// record of global names already sent last from one reply to the next until they are reset.
struct Handle {
  void* pointer;
  DebugHandleKind kind;
};
// Handle h is element h - 1. Entries are only added until Debug_ForgetHandles clears them all, so
// a number keeps its meaning until then.
std::vector<Handle> g_handles;
// The latest handle of each pointer, so that a value seen again gets the same number.
std::unordered_map<void*, uint64_t> g_handleOf;
// One byte for each global slot, 1 once its name has gone out. g_sentMade tells an empty table
// from none at all.
std::vector<uint8_t> g_sent;
bool g_sentMade = false;

int32_t IdOf(const CInstance* instance) { return instance != nullptr ? instance->i_id : 0; }

// A counted list: a placeholder, the items, then the count patched in.
struct Counted {
  IBuffer* out;
  int32_t at;
  uint32_t n = 0;
  explicit Counted(IBuffer* o) : out(o), at(o->cursor) { DebugOut_U32(o, 0); }
  // Also runs on an early return, which is how a list that is not wanted becomes a lone zero
  // count.
  ~Counted() { DebugOut_Patch(out, at, n); }
};

// Every set value of an object's slots and property map: (id, value).
template <typename F>
void ForEachSlot(const ZQObjectBase* object, F&& f) {
  if (object == nullptr) return;
  if (object->slots != nullptr) {
    for (uint32_t i = 0; i < object->slotCount; ++i)
      if ((object->slots[i].kind & KIND_MASK) != VALUE_UNSET) f(static_cast<int32_t>(i), &object->slots[i]);
  }
  if (object->properties != nullptr) {
    const PropertyMap* map = object->properties;
    // Goes over the whole capacity, as the entries lie scattered in the table and a zero hash
    // marks a free one. The ids come in table order, not sorted.
    for (int32_t i = 0; i < map->capacity; ++i) {
      const PropertyEntry& e = map->entries[i];
      if (e.hash == 0 || e.cell == nullptr || (e.cell->kind & KIND_MASK) == VALUE_UNSET) continue;
      f(e.key, e.cell);
    }
  }
}

void WriteLocals(IBuffer* out, const ZQObjectBase* locals, bool want) {
  Counted list(out);
  if (!want) return;
  ForEachSlot(locals, [&](int32_t slot, const RValue* v) {
    DebugOut_S32(out, slot);
    Debug_WriteValue(out, v);
    ++list.n;
  });
}

void WriteInstanceVars(IBuffer* out, const CInstance* instance) {
  Counted list(out);
  ForEachSlot(instance, [&](int32_t slot, const RValue* v) {
    // The id base matches the numbers under which the structure packet lists instance names;
    // globals use the bare slot in both places.
    DebugOut_S32(out, slot + VARIABLE_ID_BASE);
    Debug_WriteValue(out, v);
    ++list.n;
  });
}

void WriteGlobals(IBuffer* out, bool want) {
  Counted list(out);
  if (!want) return;
  const char* unknown = Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, -1);
  ForEachSlot(Code_Variable_GlobalObject(), [&](int32_t slot, const RValue* v) {
    DebugOut_S32(out, slot);
    if (g_DebugLink.extended) {
      // The extended link gets a name with the first value of a slot and a zero word in its place
      // afterwards. The plain link gets no name here, having only the slot to go by.
      if (Debug_MarkVariableSent(slot)) {
        const char* name = Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, slot + VARIABLE_ID_BASE);
        // A slot without a known name is sent as null text, and is already marked, so it is not
        // tried again.
        if (name == unknown) name = nullptr;
        ReleaseConsole.Output("Sending global name: varind:%d name:%s\n", slot, name != nullptr ? name : "<null>");
        DebugOut_Text(out, name);
      } else {
        DebugOut_U32(out, 0);
      }
    }
    Debug_WriteValue(out, v);
    ++list.n;
  });
}

void WriteDSPoolSizes(IBuffer* out) {
  int32_t n = 0;
  // Called for the size it stores in n; the pool itself is not used. The order of the six sizes is
  // the only thing that tells them apart.
  DSList_GetPool(&n);
  DebugOut_U32(out, static_cast<uint32_t>(n));
  DSStack_GetPool(&n);
  DebugOut_U32(out, static_cast<uint32_t>(n));
  DSMap_GetPool(&n);
  DebugOut_U32(out, static_cast<uint32_t>(n));
  DSQueue_GetPool(&n);
  DebugOut_U32(out, static_cast<uint32_t>(n));
  DSPriority_GetPool(&n);
  DebugOut_U32(out, static_cast<uint32_t>(n));
  DSGrid_GetPool(&n);
  DebugOut_U32(out, static_cast<uint32_t>(n));
}

void WriteInstanceList(IBuffer* out, bool want) {
  Counted list(out);
  if (!want || g_RunRoom == nullptr) return;
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) {
    DebugOut_U32(out, static_cast<uint32_t>(i->i_id));
    DebugOut_U32(out, static_cast<uint32_t>(i->i_objindex));
    ++list.n;
  }
}

// A physics variable of an instance, as the built-in variable gives it.
double PhysicsValue(CInstance* in, const char* name) {
  // Reads through the built-in variable's getter, so the debugger sees the number the game would.
  // An unknown name or a failed read gives 0.
  int32_t id = Variable_BuiltIn_Find(name);
  RValue v;
  // Set before the read so that the free below has a valid value to work on even when the getter
  // was not called.
  RValue_InitUnset(&v);
  double x = id >= 0 && Variable_GetValue(in, id, ARRAY_INDEX_NONE, &v) ? Debug_NumberOf(&v) : 0.0;
  RValue_Free(&v);
  return x;
}

// The physics block: 18 words, zero without a body.
void WritePhysics(IBuffer* out, CInstance* in) {
  if (in->physicsObject == nullptr) {
    // Must equal the number of words written below: 2 flags, 8 numbers, 1 flag, 2 numbers, 2
    // flags, 2 numbers and 1 flag make 18.
    for (int w = 0; w < 18; ++w) DebugOut_U32(out, 0);
    return;
  }
  // The getter's number becomes exactly 0 or 1, split at one half.
  auto flag = [&](const char* name) { DebugOut_U32(out, PhysicsValue(in, name) > 0.5 ? 1 : 0); };
  auto number = [&](const char* name) { DebugOut_F32(out, static_cast<float>(PhysicsValue(in, name))); };
  flag("phy_active");
  flag("phy_fixed_rotation");
  for (const char* name : {"phy_angular_velocity", "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",
                           "phy_speed_y", "phy_position_x", "phy_position_y", "phy_rotation"})
    number(name);
  flag("phy_bullet");
  number("phy_com_x");
  number("phy_com_y");
  flag("phy_dynamic");
  flag("phy_kinematic");
  // The body's inertia about its origin.
  number("phy_inertia");
  number("phy_mass");
  flag("phy_sleeping");
}

void WriteInstanceRecord(IBuffer* out, CInstance* in) {
  DebugOut_U32(out, static_cast<uint32_t>(in->i_id));
  DebugOut_U32(out, static_cast<uint32_t>(in->i_objindex));
  for (float f : {in->i_x, in->i_y, in->i_direction, in->i_friction, in->i_gravity, in->i_gravitydir, in->i_hspeed,
                  in->i_vspeed, in->i_speed, in->i_xprevious, in->i_yprevious})
    DebugOut_F32(out, f);
  DebugOut_U32(out, static_cast<uint32_t>(in->i_spriteindex));
  DebugOut_F32(out, in->i_imagealpha);
  DebugOut_F32(out, in->i_imageangle);
  DebugOut_U32(out, in->i_imageblend);
  DebugOut_F32(out, in->GetImageIndex());
  DebugOut_U32(out, static_cast<uint32_t>(Real_ToInt64(in->GetImageNumber())));
  DebugOut_F32(out, in->i_imagespeed);
  DebugOut_F32(out, in->i_imagescalex);
  DebugOut_F32(out, in->i_imagescaley);
  // Twelve words in every case; places beyond the instance's own alarms hold -1.
  for (int a = 0; a < 12; ++a) DebugOut_U32(out, static_cast<uint32_t>(a < INSTANCE_ALARM_COUNT ? in->i_timer[a] : -1));
  const InstancePath* p = in->path;
  // Without a path record the index is all ones and the other path fields are zero.
  DebugOut_U32(out, p != nullptr ? static_cast<uint32_t>(p->pathIndex) : 0xFFFFFFFFu);
  DebugOut_F32(out, p != nullptr ? p->position : 0.0f);
  DebugOut_F32(out, p != nullptr ? p->positionPrevious : 0.0f);
  DebugOut_U32(out, p != nullptr ? static_cast<uint32_t>(p->endAction) : 0);
  DebugOut_F32(out, p != nullptr ? p->scale : 0.0f);
  DebugOut_F32(out, p != nullptr ? p->speed : 0.0f);
  DebugOut_F32(out, p != nullptr ? p->orientation : 0.0f);
  DebugOut_F32(out, in->i_xstart);
  DebugOut_F32(out, in->i_ystart);
  DebugOut_U32(out, (in->instanceFlags & INSTANCE_PERSISTENT) ? 1 : 0);
  DebugOut_F32(out, in->i_depth);
  DebugOut_U32(out, (in->instanceFlags & INSTANCE_VISIBLE) ? 1 : 0);
  DebugOut_S32(out, in->i_maskindex);
  DebugOut_U32(out, (in->instanceFlags & INSTANCE_SOLID) ? 1 : 0);
  // A box left stale by a move or a sprite change would show where the
  // instance was, not where it is.
  if ((in->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(in, true);
  DebugOut_S32(out, in->i_bbox.top);
  DebugOut_S32(out, in->i_bbox.bottom);
  DebugOut_S32(out, in->i_bbox.left);
  DebugOut_S32(out, in->i_bbox.right);
  CSprite* sprite = Sprite_Get(in->i_spriteindex);
  // Size and origin are scaled as drawn: a width of 32 at scale 1.5 gives 48, and a negative scale
  // gives a negative size.
  DebugOut_F32(out, sprite != nullptr ? static_cast<float>(sprite->width) * in->i_imagescalex : 0.0f);
  DebugOut_F32(out, sprite != nullptr ? static_cast<float>(sprite->height) * in->i_imagescaley : 0.0f);
  DebugOut_F32(out, sprite != nullptr ? static_cast<float>(sprite->xOrigin) * in->i_imagescalex : 0.0f);
  DebugOut_F32(out, sprite != nullptr ? static_cast<float>(sprite->yOrigin) * in->i_imagescaley : 0.0f);
  WritePhysics(out, in);
  DebugOut_U32(out, p != nullptr ? static_cast<uint32_t>(p->timelineIndex) : 0xFFFFFFFFu);
  DebugOut_U32(out, (in->instanceFlags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0);
  DebugOut_F32(out, p != nullptr ? p->timelineSpeed : -1.0f);
  DebugOut_F32(out, p != nullptr ? p->timelinePosition : -1.0f);
  DebugOut_U32(out, (in->instanceFlags & INSTANCE_TIMELINE_LOOP) ? 1 : 0);
  if (g_DebugLink.extended) DebugOut_F32(out, static_cast<float>(in->layerId));
  WriteInstanceVars(out, in);
}

// The end of the frame's stack block. Saved calls keep their positions as byte distances back from
// here.
uint8_t* Top(const VMFrame* f) { return f->stackBlock + f->stackSize; }

void WriteArgs(IBuffer* out, const RValue* args, int32_t argc) {
  // Null arguments or a negative count become an empty list, so the count always matches the
  // values that follow.
  if (args == nullptr || argc < 0) argc = 0;
  DebugOut_U32(out, static_cast<uint32_t>(argc));
  for (int32_t i = 0; i < argc; ++i) Debug_WriteValue(out, &args[i]);
}

void WriteCallStack(IBuffer* out, VMFrame* frame, bool want) {
  if (!want) {
    // All ones rather than zero, because zero here would read as a call without arguments.
    DebugOut_U32(out, 0xFFFFFFFFu);
    return;
  }
  WriteArgs(out, VM_CurrentArgs(), VM_CurrentArgCount());
  Counted list(out);
  bool first = true;
  for (VMFrame* f = frame; f != nullptr; f = f->parent) {
    // The top frame's own position, self, other and locals are already in the status body, so only
    // its in-place calls are listed here.
    if (!first) {
      DebugOut_U64(out, Debug_CodeHandle(f->buffer));
      DebugOut_U32(out, static_cast<uint32_t>(f->currentPc));
      DebugOut_U32(out, static_cast<uint32_t>(IdOf(f->self)));
      DebugOut_U32(out, static_cast<uint32_t>(IdOf(f->other)));
      WriteArgs(out, f->args, f->argc);
      WriteLocals(out, f->locals, true);
      ++list.n;
    }
    first = false;
    // The in-place script calls of this frame, innermost first.
    SavedCall* r = f->framePointer;
    int32_t depth = f->callDepth;
    // The walk ends at the recorded call depth, at an entry without a buffer or after 100 entries,
    // whichever comes first, so a bad link cannot keep it going.
    for (int k = 0; r != nullptr && depth > 0 && k < 100 && r->buffer != nullptr; ++k, --depth) {
      DebugOut_U64(out, Debug_CodeHandle(r->buffer));
      DebugOut_U32(out, static_cast<uint32_t>(r->pc));
      DebugOut_U32(out, static_cast<uint32_t>(IdOf(r->self)));
      DebugOut_U32(out, static_cast<uint32_t>(IdOf(r->other)));
      // With a stack of 4096 bytes, a distance of 256 means byte 3840 of the block. A distance
      // outside the stack sends no arguments.
      const RValue* args = r->arguments >= 0 && r->arguments <= f->stackSize
                               ? reinterpret_cast<const RValue*>(Top(f) - r->arguments)
                               : nullptr;
      WriteArgs(out, args, args != nullptr ? r->argc : 0);
      WriteLocals(out, r->locals, true);
      ++list.n;
      // The next outer call, found by its distance from the same end; one outside the stack ends
      // the walk.
      r = r->framePointer < 0 || r->framePointer > f->stackSize ? nullptr
                                                                : reinterpret_cast<SavedCall*>(Top(f) - r->framePointer);
    }
  }
}

void WriteTextures(IBuffer* out, bool want) {
  if (!want) {
    DebugOut_U32(out, 0);
    return;
  }
  int32_t pages = static_cast<int32_t>(g_GameData.textureCount);
  DebugOut_S32(out, pages);
  if (pages > 0) DebugOut_S32(out, g_ApplicationSurface);
  int32_t n = Surface_Count();
  Counted list(out);
  for (int32_t id = 0; id < n; ++id) {
    // Ids can have gaps, so each is tested and only existing surfaces are counted.
    if (!Surface_Exists(id)) continue;
    DebugOut_U32(out, static_cast<uint32_t>(id));
    ++list.n;
  }
}

// Gives the buffer's write the plain function form that RenderStateManager::WriteToBuffer takes.
int WriteRaw(void* buffer, const void* data, int bytes) {
  return static_cast<IBuffer*>(buffer)->WriteRaw(data, 1, bytes);
}

}  // namespace

void Debug_WriteValue(IBuffer* out, const RValue* v) {
  // Every value is bounded, not only every item: one item may hold many
  // values sharing one long string. A string that would take the answer past
  // its bound answers as a missing (undefined) value, which keeps the answer
  // in step with what the debugger reads.
  if ((v->kind & KIND_MASK) == VALUE_STRING) {
    const char* text = v->pRefString != nullptr ? v->pRefString->text : nullptr;
    // Kind word, length word, text and its closing zero: 5 characters take 14 bytes. A null text
    // is counted as 6 characters.
    const uint64_t size = 4 + 4 + (text != nullptr ? strlen(text) : 6) + 1;
    // Measured from the cursor, so the bound covers the whole answer so far and not this string
    // alone.
    if (static_cast<uint64_t>(out->cursor) + size > DEBUG_MAX_ANSWER) {
      DebugOut_U32(out, VALUE_UNDEFINED);
      return;
    }
  }
  // The kind goes out with its flag bits, while the switch looks at the masked part, so a reader
  // has to mask it as well.
  DebugOut_U32(out, v->kind);
  switch (v->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
      DebugOut_F64(out, v->val);
      break;
    case VALUE_STRING:
      DebugOut_Text(out, v->pRefString != nullptr ? v->pRefString->text : nullptr);
      break;
    case VALUE_ARRAY:
      // A handle, never the reference itself.
      DebugOut_U64(out, Debug_HandleOf(v->ptr, DEBUG_HANDLE_ARRAY));
      break;
    case VALUE_OBJECT:
      DebugOut_U64(out, Debug_HandleOf(v->ptr, DEBUG_HANDLE_OBJECT));
      break;
    case VALUE_PTR:
      // The value's bits are the game's own (a number it keeps as a pointer).
      DebugOut_U64(out, Debug_HandleOf(v->ptr, DEBUG_HANDLE_POINTER));
      break;
    case VALUE_INT64:
      DebugOut_U64(out, static_cast<uint64_t>(v->v64));
      break;
    case VALUE_INT32:
      DebugOut_S32(out, v->v32);
      break;
    // Other kinds, undefined among them, are the kind word alone.
    default:
      break;
  }
}

double Debug_NumberOf(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return v->val;
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return static_cast<double>(v->v64);
    // Strings are not parsed; whatever is not a number counts as 0.
    default:
      return 0.0;
  }
}

void Debug_WriteInstance(IBuffer* out, int32_t id) {
  CInstance* in = InstanceIdMap_Find(id);
  // An instance marked destroyed can still be in the id map, and is answered as missing.
  if (in == nullptr || (in->instanceFlags & INSTANCE_DESTROYED)) {
    DebugOut_U32(out, 0);
    return;
  }
  DebugOut_U32(out, 1);
  WriteInstanceRecord(out, in);
}

void Debug_WriteArrayRows(IBuffer* out, uint64_t handle, int32_t firstRow) {
  auto* array = static_cast<RefArray*>(Debug_ResolveHandle(handle, DEBUG_HANDLE_ARRAY));
  // A handle that does not resolve, or an array without rows, is answered as 0 rows.
  uint32_t rows = array != nullptr && array->rows != nullptr && array->rowCount > 0
                      ? static_cast<uint32_t>(array->rowCount)
                      : 0;
  uint32_t first, m;
  // A negative first row asks for the whole array, which is sent only up to 10 rows; a larger one
  // answers with its row count, so that the debugger can ask for parts.
  if (firstRow < 0) {
    first = 0;
    m = rows <= 10 ? rows : 0;
  } else {
    first = static_cast<uint32_t>(firstRow);
    // Of 25 rows, a start at 3 sends 10, at 20 sends 5 and at 30 none. With m at 0 the loop below
    // does not touch the array, which may be null.
    m = first < rows ? rows - first : 0;
    if (m > 10) m = 10;
  }
  DebugOut_U32(out, rows);
  DebugOut_U32(out, first);
  DebugOut_U32(out, m);
  for (uint32_t r = first; r < first + m; ++r) {
    const ArrayRow& row = array->rows[r];
    int32_t length = row.items != nullptr && row.length > 0 ? row.length : 0;
    DebugOut_U32(out, static_cast<uint32_t>(length));
    for (int32_t i = 0; i < length; ++i) Debug_WriteValue(out, &row.items[i]);
  }
}

void Debug_WriteGlobalState(IBuffer* out, int32_t flags) {
  WriteGlobals(out, (flags & 8) != 0);
  WriteDSPoolSizes(out);
  WriteInstanceList(out, (flags & 1) != 0);
}

void Debug_WriteStatus(IBuffer* out, int32_t flags) {
  VMFrame* f = VM_CurrentFrame();
  if (f != nullptr) {
    DebugOut_U64(out, Debug_CodeHandle(f->buffer));
    DebugOut_U32(out, static_cast<uint32_t>(f->currentPc));
    if (ScriptObjectMode) {
      // Self and other may be any script object there, not only instances.
      for (ZQObjectBase* o : {static_cast<ZQObjectBase*>(f->self), static_cast<ZQObjectBase*>(f->other)}) {
        // Wraps the bare pointer as an object value so that it leaves as a handle; a null one
        // gives handle 0. The value holds no reference of its own, so it is not freed.
        RValue v;
        RValue_InitUnset(&v);
        v.kind = VALUE_OBJECT;
        v.pObj = o;
        Debug_WriteValue(out, &v);
      }
    } else {
      DebugOut_U32(out, static_cast<uint32_t>(IdOf(f->self)));
      DebugOut_U32(out, static_cast<uint32_t>(IdOf(f->other)));
    }
    WriteLocals(out, f->locals, (flags & 16) != 0);
    // Self is written as an instance only if the id map gives back this very object, which keeps
    // out script objects and instances no longer in the map.
    if ((flags & 32) != 0 && f->self != nullptr && InstanceIdMap_Find(f->self->i_id) == f->self) {
      DebugOut_U32(out, 1);
      WriteInstanceRecord(out, f->self);
    } else {
      DebugOut_U32(out, 0);
    }
    WriteCallStack(out, f, (flags & 64) != 0);
  } else {
    // All ones means that no code is running; none of the frame's parts follow and the globals
    // come next.
    DebugOut_U64(out, 0xFFFFFFFFFFFFFFFFull);
  }
  WriteGlobals(out, (flags & 8) != 0);
  DebugOut_Text(out, g_DebugLink.capture.c_str());
  // Cleared once written, so each piece of output goes out in one reply only.
  g_DebugLink.capture.clear();
  WriteDSPoolSizes(out);
  WriteInstanceList(out, (flags & 1) != 0);
  if (flags & 2) {
    DebugOut_U32(out, 38);
    RenderStateManager::WriteToBuffer(out, WriteRaw);
    DebugOut_U32(out, g_DrawColour);
    DebugOut_U32(out, g_DrawAlpha);
    DebugOut_U32(out, 0);  // 3D mode is not part of this runner
  } else {
    DebugOut_U32(out, 0);
  }
  WriteTextures(out, (flags & 4) != 0);
  DebugOut_Text(out, g_DebugLink.hasError ? g_DebugLink.lastError.c_str() : "");
  // Sent once as well: the next status has an empty text unless a new error has come in.
  g_DebugLink.lastError.clear();
  g_DebugLink.hasError = false;
}

bool Debug_MarkVariableSent(int32_t slot) {
  // Until a structure packet has sent the names there is no table, and every
  // reply names its globals.
  if (slot < 0 || slot > 99999 || !g_sentMade) return true;
  // Covers globals made after the table, with room to spare: slot 100 in a table of 100 grows it
  // to 164.
  if (static_cast<size_t>(slot) >= g_sent.size()) g_sent.resize(static_cast<size_t>(slot) + 64, 0);
  // False means the debugger has the name already; the first call for a slot marks it and returns
  // true.
  if (g_sent[static_cast<size_t>(slot)]) return false;
  g_sent[static_cast<size_t>(slot)] = 1;
  return true;
}

void Debug_ResetSentVariables() {
  g_sent.clear();
  // Puts the state back to "no table", in which every slot counts as unsent and nothing is
  // recorded.
  g_sentMade = false;
}

void Debug_MakeSentTable(int32_t slots) {
  // Sets every mark back to zero, even when a table was there before.
  g_sent.assign(static_cast<size_t>(slots > 0 ? slots : 0), 0);
  g_sentMade = true;
}

uint64_t Debug_HandleOf(const void* pointer, DebugHandleKind kind) {
  if (pointer == nullptr) return 0;
  auto found = g_handleOf.find(const_cast<void*>(pointer));
  // A pointer met again under another kind gets a new handle, and the map then leads to that one;
  // the older handle still resolves under its own kind.
  if (found != g_handleOf.end() && g_handles[found->second - 1].kind == kind) return found->second;
  g_handles.push_back(Handle{const_cast<void*>(pointer), kind});
  // Read after the push, so the first handle is 1 and 0 stays free for null.
  uint64_t h = g_handles.size();
  g_handleOf[const_cast<void*>(pointer)] = h;
  return h;
}

void* Debug_ResolveHandle(uint64_t handle, DebugHandleKind kind) {
  // The kind has to match as well, so a handle given out for an object cannot be read as an array.
  if (handle == 0 || handle > g_handles.size() || g_handles[handle - 1].kind != kind) return nullptr;
  return g_handles[handle - 1].pointer;
}

void Debug_WriteObject(IBuffer* out, ZQObjectBase* object) {
  Counted list(out);
  if (object == nullptr) return;
  // A property is read through the first get-own-property hook on the
  // object's prototype chain.
  GetOwnPropertyHook hook = nullptr;
  // The limit of 256 steps ends the search on a very long or circular prototype chain.
  int depth = 0;
  for (ZQObjectBase* o = object; o != nullptr && hook == nullptr && depth < 256; o = o->prototype, ++depth)
    hook = o->getOwnProperty;
  if (hook == nullptr) {
    // Not an object of the script runtime (no hooks, nothing to enumerate by
    // its rules): its own cells are all it has.
    const char* unknown = Code_Variable_GetName(nullptr, VARIABLE_SELF, -1);
    ForEachSlot(object, [&](int32_t slot, const RValue* v) {
      const char* name = Code_Variable_GetName(nullptr, VARIABLE_SELF, slot + VARIABLE_ID_BASE);
      DebugOut_Text(out, name != unknown ? name : nullptr);
      Debug_WriteValue(out, v);
      ++list.n;
    });
    return;
  }
  // The names the game's own for-in loop would see: enumerable ones, the
  // prototypes' included, internal ones left out.
  JS_ForInIterator* it = JS_ForInIterator_New(object, VALUE_FLAG_ENUMERABLE, true, false, nullptr);
  RValue key;
  RValue_InitUnset(&key);
  while (JS_ForInNext(it, &key)) {
    const char* name = RValue_StringText(&key);
    DebugOut_Text(out, name);
    RValue value;  // borrowed from the object's cell
    // The hook may come from a prototype, yet it is called with the object asked about, so the
    // values are that object's own view.
    hook(object, &value, name != nullptr ? name : "");
    Debug_WriteValue(out, &value);
    ++list.n;
  }
  // One key serves the whole loop and is freed once after it; the values are borrowed and must not
  // be freed.
  RValue_Free(&key);
  JS_ForInIterator_Free(it);
}

void Debug_ForgetHandles() {
  // Handles keep nothing alive, so they have to be dropped before what they point to goes away.
  // Numbering then starts again at 1, and an old number may come to mean something else.
  g_handles.clear();
  g_handleOf.clear();
}

const uint8_t* Debug_SideFile(size_t* size) {
  *size = g_GameData.debugImage != nullptr ? g_GameData.debugSize : 0;
  return g_GameData.debugImage;
}

void Debug_RequestRestart() {
  // Until the frame tick carries the restart out, the game's own game_end (a
  // Room End event as the restart ends the room) does nothing.
  g_DebuggerRestartPending = true;
  Command_GameRestart();
}
