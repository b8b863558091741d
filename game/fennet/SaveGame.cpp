// The save game: "FennSave.sav" in the save folder.
//
// The file, byte for byte (L is the byte length of the JSON text):
//   0        layout: 1 (written now) or 0 (the older layout, still read)
//   1        room index
//   2        seed count: 4 bytes, unsigned (layout 1); 1 byte (layout 0)
//   then     win flag (1 byte)
//   then     the JSON text { "ROOT": [ 30 clock texts ] } and a zero byte
//   last     plant-anywhere flag (1 byte)
// so a layout-1 file is L + 9 bytes long and a layout-0 file L + 6.
//
// A file that cannot be opened, or is too short to hold its fields, counts as
// no save at all, with a line on the console naming the file as it lies in the
// save area (the file layer lower-cases names: "saves/fennsave.sav"). The
// title menu offers "Resume game" only for a save that would resume.
#include "Buffer/Buffer_Manager.h"
#include "Function/Misc_Routines.h"
#include "Support/Support_Data_Structures.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::CallScript;
using game::GlobalSlot;
using game::Store;

namespace {

constexpr int kBufferU8 = 1, kBufferU32 = 5, kBufferString = 11;

// The leading byte of the file. The first layout kept the seed count in one
// byte, so a win's 999 seeds came back as 231 after a load; saves are now
// written with four bytes, and the old layout is still read.
enum SaveLayout : int { kLayoutByteSeeds = 0, kLayoutWideSeeds = 1 };

// Bytes before the JSON text.
int HeaderSize(int layout) { return layout == kLayoutWideSeeds ? 7 : 4; }

void Write(int32_t buffer, int type, const RValue& value) {
  Builtin_BufferWrite(buffer, type, &value);
  game::CheckRaised();
}

void Read(CInstance* self, CInstance* other, const Temp& buffer, int type, Temp* out) {
  CallBuiltin(self, other, out, bf::buffer_read, *buffer, game::Number(type));
}

void Say(const char* text) {
  Temp line(text);
  Builtin_ShowDebugMessage(line.get());
}

// A loaded save: the buffer, deleted with this, and its layout.
class SaveBuffer {
 public:
  SaveBuffer(CInstance* self, CInstance* other) : self_(self), other_(other) {}
  ~SaveBuffer() {
    if (opened_) {
      Temp r;
      Function_CallBuiltin(self_, other_, r.get(), 1, bf::buffer_delete.id, Args());
    }
  }
  SaveBuffer(const SaveBuffer&) = delete;
  SaveBuffer& operator=(const SaveBuffer&) = delete;

  // Loads the file; false, with a line on the console, when it cannot be
  // opened or is too short for its layout. Every read that follows a true
  // result stays inside the buffer: the byte before the last is the zero that
  // ends the JSON text.
  bool Load(const Temp& path) {
    CallBuiltin(self_, other_, &buffer_, bf::buffer_load, *path);
    opened_ = Real(*buffer_) >= 0;
    if (!opened_) {
      Say("saves/fennsave.sav could not be read: no saved game");
      return false;
    }
    Temp size, r;
    CallBuiltin(self_, other_, &size, bf::buffer_get_size, buffer_);
    const double bytes = Real(*size);
    if (bytes >= 1) {
      CallBuiltin(self_, other_, &r, bf::buffer_peek, buffer_, kZero, game::Number(kBufferU8));
      layout_ = Int(*r);
    }
    if (bytes < HeaderSize(layout_) + 2) {
      Say("saves/fennsave.sav is too short: no saved game");
      return false;
    }
    CallBuiltin(self_, other_, &r, bf::buffer_peek, buffer_, game::Number(bytes - 2), game::Number(kBufferU8));
    if (!game::Equal(*r, kZero)) {
      Say("saves/fennsave.sav is cut short: no saved game");
      return false;
    }
    return true;
  }

  const Temp& id() const { return buffer_; }
  int layout() const { return layout_; }
  int SeedType() const { return layout_ == kLayoutWideSeeds ? kBufferU32 : kBufferU8; }

 private:
  RValue** Args() {
    args_[0] = buffer_.get();
    return args_;
  }

  CInstance* self_;
  CInstance* other_;
  Temp buffer_;
  bool opened_ = false;
  int layout_ = kLayoutByteSeeds;
  RValue* args_[2] = {nullptr, nullptr};
};

void JoinPath(int argc, RValue** args, Temp* path) {
  game::Add(path, game::Argument(argc, args, 0), game::Argument(argc, args, 1));
}

bool FileExists(CInstance* self, CInstance* other, const Temp& path) {
  Temp r;
  CallBuiltin(self, other, &r, bf::file_exists, *path);
  return game::Truth(*r);
}

bool IsNumber(const RValue& value) {
  const int kind = RValue_Kind(&value);
  return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64;
}

bool Exists(CInstance* self, CInstance* other, const RValue& id, int32_t type) {
  if (!IsNumber(id)) return false;
  Temp r;
  CallBuiltin(self, other, &r, bf::ds_exists, id, game::Number(type));
  return game::Truth(*r);
}

// Whether a save's leading byte and room let it resume in that room.
bool ResumesInRoom(CInstance* self, CInstance* other, const RValue& marker, const RValue& room) {
  Temp last, first;
  game::GetBuiltin(self, bv::room_last, &last);
  game::GetBuiltin(self, bv::room_first, &first);
  const bool known = game::Equal(marker, game::Number(kLayoutByteSeeds)) ||
                     game::Equal(marker, game::Number(kLayoutWideSeeds));
  return game::LessEqual(room, *last) && game::GreaterEqual(room, *first) && known;
}

}  // namespace

bool SaveGame_Resumable(CInstance* self, CInstance* other, const RValue& path) {
  Temp where;
  Store(where.get(), path);
  if (!FileExists(self, other, where)) return false;
  SaveBuffer save(self, other);
  if (!save.Load(where)) return false;
  Temp marker, room;
  Read(self, other, save.id(), kBufferU8, &marker);
  Read(self, other, save.id(), kBufferU8, &room);
  return ResumesInRoom(self, other, *marker, *room);
}

FENNET_SCRIPT(tsl_Script_savegame_file_write) {
  Frame frame("tsl_Script_savegame_file_write", 1);
  game::ScriptBegin(result);
  Temp r, path;
  JoinPath(argc, args, &path);
  // The old save is not deleted first: buffer_save writes the new file beside
  // it and puts it in its place only once it is whole, so a write that fails
  // (a full disk) leaves the last save to resume from.
  frame.Line(2);
  // The map takes a copy of the clock list, so destroying the map (and the
  // copy with it) leaves the game's own list alone.
  Temp clocks, map;
  CallBuiltin(self, other, &clocks, bf::ds_list_create);
  CallBuiltin(self, other, &r, bf::ds_list_copy, clocks, GlobalSlot(kTime));
  CallBuiltin(self, other, &map, bf::ds_map_create);
  Temp root("ROOT");
  CallBuiltin(self, other, &r, bf::ds_map_add_list, map, root, clocks);
  frame.Line(3);
  Temp text;
  CallBuiltin(self, other, &text, bf::json_encode, map);
  CallBuiltin(self, other, &r, bf::ds_map_destroy, map);
  frame.Line(4);
  Temp length, size, buffer;
  CallBuiltin(self, other, &length, bf::string_byte_length, text);
  game::Add(&size, *length, game::Number(HeaderSize(kLayoutWideSeeds) + 2));
  CallBuiltin(self, other, &buffer, bf::buffer_create, size, kZero, kOne);
  frame.Line(5);
  Say("Buffer created!");
  frame.Line(6);
  const int32_t id = Int(*buffer);
  Temp room;
  game::GetBuiltin(self, bv::room, &room);
  Write(id, kBufferU8, game::Number(kLayoutWideSeeds));
  Write(id, kBufferU8, *room);
  Write(id, kBufferU32, *GlobalSlot(kSeeds));
  Write(id, kBufferU8, *GlobalSlot(kWin));
  Write(id, kBufferString, *text);
  Write(id, kBufferU8, *GlobalSlot(kPlaceanywhere));
  frame.Line(7);
  Say("Buffer Written!");
  frame.Line(8);
  CallBuiltin(self, other, &r, bf::buffer_save, buffer, path);
  frame.Line(9);
  CallBuiltin(self, other, &r, bf::buffer_delete, buffer);
  frame.Line(10);
  Say("Buffer Saved and Deleted!");
}

// Takes back the seed count and the flags, and enters the saved room; with no
// usable save (or one whose room is not a room of the game) the first level
// starts through the transition.
FENNET_SCRIPT(tsl_Script_savegame_file_load) {
  Frame frame("tsl_Script_savegame_file_load", 1);
  game::ScriptBegin(result);
  Temp r, path;
  JoinPath(argc, args, &path);
  frame.Line(2);
  SaveBuffer save(self, other);
  if (!FileExists(self, other, path) || !save.Load(path)) {
    CallScript<tsl_Script_slide_transitions>(self, other, &r, game::Int64(2), game::Int64(2));
    return;
  }
  frame.Line(4);
  Temp marker, room, text;
  Read(self, other, save.id(), kBufferU8, &marker);
  Read(self, other, save.id(), kBufferU8, &room);
  Read(self, other, save.id(), save.SeedType(), &r);
  Store(GlobalSlot(kSeeds), *r);
  Read(self, other, save.id(), kBufferU8, &r);
  Store(GlobalSlot(kWin), *r);
  Read(self, other, save.id(), kBufferString, &text);
  Read(self, other, save.id(), kBufferU8, &r);
  Store(GlobalSlot(kPlaceanywhere), *r);
  frame.Line(5);
  if (ResumesInRoom(self, other, *marker, *room)) {
    CallBuiltin(self, other, &r, bf::room_goto, room);
  } else {
    CallScript<tsl_Script_slide_transitions>(self, other, &r, game::Int64(2), game::Int64(2));
  }
}

// Takes back the seed count and the clock texts, without changing room.
FENNET_SCRIPT(tsl_Script_savegame_file_load_special) {
  Frame frame("tsl_Script_savegame_file_load_special", 1);
  game::ScriptBegin(result);
  Temp r, path;
  JoinPath(argc, args, &path);
  frame.Line(2);
  if (!FileExists(self, other, path)) return;
  SaveBuffer save(self, other);
  if (!save.Load(path)) return;
  frame.Line(4);
  Temp seeds, text;
  Read(self, other, save.id(), kBufferU8, &r);
  Read(self, other, save.id(), kBufferU8, &r);
  Read(self, other, save.id(), save.SeedType(), &seeds);
  Read(self, other, save.id(), kBufferU8, &r);
  Read(self, other, save.id(), kBufferString, &text);
  frame.Line(5);
  // The decoded clock list is copied into the game's own list, and the decoded
  // map (with its list) destroyed.
  Temp map, clocks, root("ROOT");
  CallBuiltin(self, other, &map, bf::json_decode, text);
  const bool decoded = Exists(self, other, *map, DS_TYPE_MAP);
  if (decoded) CallBuiltin(self, other, &clocks, bf::ds_map_find_value, map, root);
  if (!decoded || !Exists(self, other, *clocks, DS_TYPE_LIST)) {
    Say("saves/fennsave.sav holds no clock texts: no saved game");
  } else {
    Store(GlobalSlot(kSeeds), *seeds);
    CallBuiltin(self, other, &r, bf::ds_list_copy, GlobalSlot(kTime), clocks);
  }
  if (decoded) CallBuiltin(self, other, &r, bf::ds_map_destroy, map);
}

}  // namespace fennet
