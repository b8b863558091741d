// Handlers of the font, script, path, timeline, object, room and asset
// built-ins, and the registrar of every resource family in its fixed order.
#include "Function/Function_Resource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Background/Background_Class.h"
#include "Base/Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"
#include "Font/Font_Class.h"
#include "Function/Function_Resource_Internal.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Object/Object_Class.h"
#include "Path/Path_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Runner/GameData_State.h"
#include "Script/Script_Class.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine.h"

namespace resource {
namespace {

// ---- fonts -------------------------------------------------------------------------

// Every handler of these families reads and converts all its arguments
// before it looks a resource up or makes one: an argument's valueOf or
// toString is game code that may delete the resource or add others, and one
// that throws stops the handler before it changes or makes anything.

// The font of argument n for a handler that reads no other argument.
CFontTS* FontArg(Args args, int n) {
  // The index is converted once and kept: a second Int call could run the argument's valueOf again
  // and yield another number than the one that was checked.
  const int32_t index = Int(args, n);
  return Font_Exists(index) ? Font_Get(index) : nullptr;
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Font_Exists(Int(args, 0)) ? 1 : 0);
}
void F_FontGetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetString(result, Font_GetName(Int(args, 0)));
}
// Reads the name held by the font itself, whereas font_get_name asks the font table by index. A
// missing font and a font without a name both give an empty string.
void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CFontTS* f = FontArg(args, 0);
  SetString(result, f != nullptr && f->name != nullptr ? f->name : "");
}
// A missing font gives 0 here, unlike the first and last character queries, which give -1.
void F_FontGetSize(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CFontTS* f = FontArg(args, 0);
  SetReal(result, f != nullptr ? f->GetSize() : 0);
}
void F_FontGetBold(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CFontTS* f = FontArg(args, 0);
  SetReal(result, f != nullptr && f->GetBold() ? 1 : 0);
}
void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CFontTS* f = FontArg(args, 0);
  SetReal(result, f != nullptr && f->GetItalic() ? 1 : 0);
}
void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CFontTS* f = FontArg(args, 0);
  // -1 marks a missing font, because 0 is a usable first character.
  SetReal(result, f != nullptr ? f->GetFirst() : -1);
}
void F_FontGetLast(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CFontTS* f = FontArg(args, 0);
  SetReal(result, f != nullptr ? f->GetLast() : -1);
}

// A font file that is found nowhere or that FreeType refuses is reported by
// the loader on the console; its font is added all the same, without glyphs.
void F_FontAdd(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  const float size = Float(args, 1);
  const bool bold = Flag(args, 2), italic = Flag(args, 3);
  // The range is narrowed to 0 to 255: a request for -5 to 300 loads 0 to 255.
  const int first = std::max(Int(args, 4), 0), last = std::min(Int(args, 5), 255);
  SetReal(result, Font_AddFromFile(name, bold, italic, first, last, size));
}

// Whether the sprite a font is made from exists; false after the report.
bool FontSpriteExists(int32_t sprite, RValue& result) {
  // Both sprite font handlers return at once on false, so the answer of -1 has to be in result
  // before this returns.
  if (Sprite_Exists(sprite)) return true;
  Error_Report("Trying to create font from non-existing sprite.", false);
  SetReal(result, -1);
  return false;
}
void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t sprite = Int(args, 0), first = Int(args, 1);
  const bool proportional = Flag(args, 2);
  const int32_t separation = Int(args, 3);
  // Checked only after the last argument is converted, so no game code can run between this check
  // and the use of the sprite.
  if (!FontSpriteExists(sprite, result)) return;
  SetReal(result, Font_AddSprite(sprite, first, proportional, separation));
}
void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t sprite = Int(args, 0);
  // Takes a string where F_FontAddSprite takes the number of a first character; the other
  // arguments are the same.
  const char* map = Arg_GetString(args, 1);
  const bool proportional = Flag(args, 2);
  const int32_t separation = Int(args, 3);
  if (!FontSpriteExists(sprite, result)) return;
  SetReal(result, Font_AddSpriteExt(sprite, map, proportional, separation));
}

// The checks of the replace pair; false when the sprite is missing.
bool ReplaceChecks(int32_t font, int32_t sprite) {
  // A missing font is reported but does not decide the outcome. With both missing, both messages
  // appear and the sprite makes the caller stop.
  if (!Font_Exists(font)) Error_Report("Trying to replace non-existing font.", false);
  if (Sprite_Exists(sprite)) return true;
  Error_Report("Trying to replace font from non-existing sprite.", false);
  return false;
}
void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int, Args args) {
  // Set first so that the early return below already answers 0; a successful replacement
  // overwrites it with 1.
  SetReal(result, 0);
  const int32_t font = Int(args, 0), sprite = Int(args, 1), first = Int(args, 2);
  const bool proportional = Flag(args, 3);
  const int32_t separation = Int(args, 4);
  if (!ReplaceChecks(font, sprite)) return;
  SetReal(result, Font_ReplaceSprite(font, sprite, first, proportional, separation) ? 1 : 0);
}
void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, 0);
  const int32_t font = Int(args, 0), sprite = Int(args, 1);
  const char* map = Arg_GetString(args, 2);
  const bool proportional = Flag(args, 3);
  const int32_t separation = Int(args, 4);
  if (!ReplaceChecks(font, sprite)) return;
  SetReal(result, Font_ReplaceSpriteExt(font, sprite, map, proportional, separation) ? 1 : 0);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // The deletion itself tells whether the font was there, so no separate lookup is needed. The
  // answer is 1 for a deleted font and 0 after the report.
  if (!Font_Delete(index)) {
    Error_Report("Trying to delete non-existing font.", false);
    SetReal(result, 0);
    return;
  }
  SetReal(result, 1);
}

void F_FontEnableAA(RValue&, CInstance*, CInstance*, int, Args args) {
  const bool on = Flag(args, 0);
  // One global switch rather than a property of a font; font_add_get_enable_aa reads it back.
  g_FontAddAntiAlias = on;
}
void F_FontGetEnableAA(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, g_FontAddAntiAlias ? 1 : 0);
}
// Stores the size as given, without a range check, in a global that font_get_dynamic_texture_size
// returns.
void F_FontSetTextureSize(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t size = Int(args, 0);
  g_FontTextureSize = size;
}
void F_FontGetTextureSize(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, g_FontTextureSize); }

// ---- scripts -------------------------------------------------------------------------

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Script_Exists(Int(args, 0)) ? 1 : 0);
}
void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetString(result, Script_GetName(Int(args, 0)));
}
void F_ScriptGetText(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  CScript* s = Script_Exists(index) ? Script_Get(index) : nullptr;
  // GetText hands over a buffer that this handler has to free. It is released only after SetString
  // has read it.
  char* text = s != nullptr ? s->GetText() : nullptr;
  SetString(result, text != nullptr ? text : "");
  MemFree(text);
}

// Size of the argument buffer in F_ScriptExecute. Argument 0 names the script and is not copied,
// so at most 15 of the 16 places are filled.
constexpr int32_t kExecuteArguments = 16;

// Runs either a callable script object or a script from the table. The first gets the caller's
// arguments directly; the second gets copies and writes its answer into a local value, which
// replaces result once the script has returned.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  // With no arguments there is no argument 0 to read and the copy count below
  // would go negative, so say what is missing rather than read past the list.
  if (argc < 1) {
    Error_Report("script_execute: needs the script to call", false);
    return;
  }
  // The kind is tested before JS_IsCallable, so that is asked only about objects, and only in
  // games whose header turns script objects on. An object that is not callable falls through and
  // is converted to a script index.
  if (g_Header.scriptObjects && RValue_Kind(&args[0]) == VALUE_OBJECT && JS_IsCallable(&args[0])) {
    // Argument 0 is the callable itself, so the call receives the list from argument 1 on and one
    // argument fewer.
    JS_CallValue(self, &result, &args[0], argc - 1, args + 1);
    return;
  }
  const int32_t index = Int(args, 0);
  if (!Script_Exists(index)) {
    Error_Report("Trying to execute non-existing script.", false);
    return;
  }
  RValue copied[kExecuteArguments];
  // The script's arguments without its index, cut to the buffer: argc 1 gives 0, argc 4 gives 3,
  // and argc 20 gives 15, so the last four are dropped.
  const int32_t count = std::min(argc, kExecuteArguments) - 1;
  for (int32_t i = 0; i < count; ++i) {
    // A new RValue has no defined content, so it is made a plain real before it serves as the
    // target of a copy.
    RValue_MakeReal(&copied[i], 0);
    RValue_Copy(&copied[i], &args[i + 1]);
  }
  // The list only points at the copies, so they must stay alive until Script_Perform has returned.
  // With no arguments it carries a null pointer.
  ScriptArgumentList list{count, count > 0 ? copied : nullptr};
  RValue local;
  // A script that returns nothing leaves this 0 as the answer.
  RValue_MakeReal(&local, 0);
  Script_Perform(index, self, other, count, &local, &list);
  // The old result is released only now, after the script has finished, and then takes a copy of
  // the answer. The local value is released separately.
  RValue_Free(&result);
  RValue_Copy(&result, &local);
  RValue_Free(&local);
  // Stops at count: the places behind it were never given a value and must not be freed.
  for (int32_t i = 0; i < count; ++i) RValue_Free(&copied[i]);
}

// ---- paths -----------------------------------------------------------------------------

CPath* PathAt(int32_t index) { return Path_Exists(index) ? Path_Get(index) : nullptr; }
// The path of argument n for a handler that reads no other argument.
CPath* PathArg(Args args, int n) {
  // Handlers with further arguments must not use this. They convert all of them first and then
  // call PathAt, so that the pointer is fetched after the last piece of game code has run.
  const int32_t index = Int(args, n);
  return PathAt(index);
}

void F_PathExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Path_Exists(Int(args, 0)) ? 1 : 0);
}
void F_PathGetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetString(result, Path_GetName(Int(args, 0)));
}
void F_PathGetLength(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CPath* p = PathArg(args, 0);
  // A missing path gives -1, which cannot be mistaken for the length 0 of a path without extent.
  SetReal(result, p != nullptr ? p->GetLength() : -1);
}
// Scales the path's own time by argument 1: with a GetTime of 2, an argument of 0.5 gives 1. The
// argument is converted before the path is fetched.
void F_PathGetTime(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const float t = Float(args, 1);
  const CPath* p = PathAt(index);
  SetReal(result, p != nullptr ? t * p->GetTime() : -1);
}
void F_PathGetKind(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CPath* p = PathArg(args, 0);
  SetReal(result, p != nullptr ? p->GetKind() : -1);
}
void F_PathGetClosed(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CPath* p = PathArg(args, 0);
  // A missing path reads as not closed, so the answer is always 0 or 1; the numeric queries around
  // it use -1.
  SetReal(result, p != nullptr && p->GetClosed() ? 1 : 0);
}
void F_PathGetPrecision(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CPath* p = PathArg(args, 0);
  SetReal(result, p != nullptr ? p->GetPrecision() : -1);
}
void F_PathGetNumber(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CPath* p = PathArg(args, 0);
  SetReal(result, p != nullptr ? p->GetCount() : -1);
}
// One body for three built-ins. Field is 0 for x, 1 for y and otherwise the speed of the stored
// control point n; the kPaths table names the instance for each.
template <int Field>
void F_PathGetPoint(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), n = Int(args, 1);
  const CPath* p = PathAt(index);
  if (p == nullptr) {
    SetReal(result, -1);
    return;
  }
  const PathControlPoint& point = p->GetPoint(n);
  SetReal(result, Field == 0 ? point.x : Field == 1 ? point.y : point.speed);
}
// Like F_PathGetPoint, but asks for a position along the path rather than a control point, so
// argument 1 is a fraction read as a float and not a point number. Field again selects x, y or
// speed.
template <int Field>
void F_PathGetAt(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const float t = Float(args, 1);
  const CPath* p = PathAt(index);
  if (p == nullptr) {
    SetReal(result, -1);
    return;
  }
  SetReal(result, Field == 0 ? p->GetX(t) : Field == 1 ? p->GetY(t) : p->GetSpeed(t));
}
void F_PathSetKind(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), kind = Int(args, 1);
  // A missing path is passed over in silence. The path setters and point changers below do the
  // same; only duplicating, assigning, appending and deleting report an error.
  if (CPath* p = PathAt(index)) p->SetKind(kind);
}
void F_PathSetClosed(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const bool closed = Flag(args, 1);
  if (CPath* p = PathAt(index)) p->SetClosed(closed);
}
void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), precision = Int(args, 1);
  if (CPath* p = PathAt(index)) p->SetPrecision(precision);
}
void F_PathAdd(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Path_Add()); }

// A missing path gives -1: 0 would name the first path.
void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // Checked before the call so that the report and the answer of -1 come from here and
  // Path_Duplicate sees only existing paths.
  if (!Path_Exists(index)) {
    Error_Report("Trying to duplicate non-existing path.", false);
    SetReal(result, -1);
    return;
  }
  SetReal(result, Path_Duplicate(index));
}
void F_PathAssign(RValue&, CInstance*, CInstance*, int, Args args) {
  // The destination comes first and the source second, in the game's argument order as in that of
  // Path_Assign.
  const int32_t destination = Int(args, 0), source = Int(args, 1);
  if (!Path_Assign(destination, source)) Error_Report("Error assigning a path.", false);
}
void F_PathAppend(RValue&, CInstance*, CInstance*, int, Args args) {
  // The path that grows is argument 0; the path of argument 1 is only read.
  const int32_t to = Int(args, 0), from = Int(args, 1);
  CPath* destination = PathAt(to);
  if (destination == nullptr) {
    Error_Report("Appending to non-existing path.", false);
    Error_Report("Appending a non-existing path.", false);
    return;
  }
  const CPath* source = PathAt(from);
  // A source that is missing or has no points leaves the destination as it was, without a report.
  if (source != nullptr && source->GetCount() > 0) destination->Append(source);
}
void F_PathDelete(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // Path_Delete both looks the path up and removes it, so its answer decides between the report
  // with 0 and the plain 1.
  if (!Path_Delete(index)) {
    Error_Report("Trying to delete non-existing path.", false);
    SetReal(result, 0);
    return;
  }
  SetReal(result, 1);
}
void F_PathAddPoint(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const float x = Float(args, 1), y = Float(args, 2), speed = Float(args, 3);
  if (CPath* p = PathAt(index)) p->AddPoint(x, y, speed);
}
// The point changers: path, point number, x, y, speed.
template <void (CPath::*Change)(int32_t, float, float, float)>
void F_PathPointAt(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), n = Int(args, 1);
  const float x = Float(args, 2), y = Float(args, 3), speed = Float(args, 4);
  // Change is fixed at compile time by the kPaths table, to InsertPoint or ChangePoint. The
  // parentheses are needed because a call binds tighter than the member pointer operator.
  if (CPath* p = PathAt(index)) (p->*Change)(n, x, y, speed);
}
void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), n = Int(args, 1);
  if (CPath* p = PathAt(index)) p->DeletePoint(n);
}
void F_PathClearPoints(RValue&, CInstance*, CInstance*, int, Args args) {
  if (CPath* p = PathArg(args, 0)) p->Clear();
}
void F_PathReverse(RValue&, CInstance*, CInstance*, int, Args args) {
  if (CPath* p = PathArg(args, 0)) p->Reverse();
}
void F_PathMirror(RValue&, CInstance*, CInstance*, int, Args args) {
  if (CPath* p = PathArg(args, 0)) p->Mirror();
}
void F_PathFlip(RValue&, CInstance*, CInstance*, int, Args args) {
  if (CPath* p = PathArg(args, 0)) p->Flip();
}
void F_PathRotate(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // The angle is converted before PathAt is called, as its conversion could delete the path.
  const float angle = Float(args, 1);
  if (CPath* p = PathAt(index)) p->Rotate(angle);
}
void F_PathRescale(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const float xscale = Float(args, 1), yscale = Float(args, 2);
  if (CPath* p = PathAt(index)) p->Rescale(xscale, yscale);
}
void F_PathShift(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const float dx = Float(args, 1), dy = Float(args, 2);
  if (CPath* p = PathAt(index)) p->Shift(dx, dy);
}

// ---- timelines ---------------------------------------------------------------------------

CTimeLine* TimeLineAt(int32_t index) { return TimeLine_Exists(index) ? TimeLine_Get(index) : nullptr; }
// The timeline of argument n for a handler that reads no other argument.
CTimeLine* TimeLineArg(Args args, int n) {
  // Only for handlers that read nothing else, for the same reason as PathArg: a later conversion
  // could delete the timeline that the pointer refers to.
  const int32_t index = Int(args, n);
  return TimeLineAt(index);
}

void F_TimeLineExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, TimeLine_Exists(Int(args, 0)) ? 1 : 0);
}
void F_TimeLineGetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetString(result, TimeLine_GetName(Int(args, 0)));
}
void F_TimeLineAdd(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, TimeLine_Add()); }
void F_TimeLineDelete(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // The outcome of the deletion itself picks the answer, as in F_PathDelete.
  if (!TimeLine_Delete(index)) {
    Error_Report("Trying to delete non-existing timeline.", false);
    SetReal(result, 0);
    return;
  }
  SetReal(result, 1);
}
void F_TimeLineSize(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CTimeLine* t = TimeLineArg(args, 0);
  // Counts the moments that have an entry, not the steps the timeline spans: entries at steps 10
  // and 50 give 2. A missing timeline gives -1 and an empty one 0.
  SetReal(result, t != nullptr ? t->GetCount() : -1);
}
void F_TimeLineMaxMoment(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CTimeLine* t = TimeLineArg(args, 0);
  if (t == nullptr) {
    SetReal(result, -1);
    return;
  }
  // The last entry is taken as the largest, which relies on the moments being kept in ascending
  // order of time. With entries at 10 and 50 the answer is 50. The count is tested first because
  // an empty timeline would be asked for entry -1.
  SetReal(result, t->GetCount() > 0 ? t->GetTime(t->GetCount() - 1) : 0);
}
void F_TimeLineClear(RValue&, CInstance*, CInstance*, int, Args args) {
  if (CTimeLine* t = TimeLineArg(args, 0)) t->Clear();
}
void F_TimeLineMomentClear(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), step = Int(args, 1);
  // The argument is a step in time, not a position in the moment list.
  if (CTimeLine* t = TimeLineAt(index)) t->ClearMoment(step);
}
void F_TimeLineMomentAddScript(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), step = Int(args, 1), script = Int(args, 2);
  CTimeLine* t = TimeLineAt(index);
  if (t == nullptr) return;
  // A step that already has a moment gets its script replaced, so a step does not collect a second
  // entry; otherwise a new moment is inserted. FindMoment gives a position, and 0 is a valid one,
  // hence the test against 0 rather than for truth.
  if (t->FindMoment(step) >= 0)
    t->SetScriptMoment(step, script);
  else
    t->InsertScriptMoment(step, script);
}
void F_TimeLineMomentAdd(RValue&, CInstance*, CInstance*, int, Args) {
  // Prints its line and changes nothing. Neither the arguments nor the result are touched.
  ReleaseConsole.Output("timeline_moment_add :: deprecated function\n");
}

// ---- objects -------------------------------------------------------------------------------

// The object of argument n for a handler that reads no other argument.
CObjectDef* ObjectArg(Args args, int n) {
  const int32_t index = Int(args, n);
  // There is no existence test before the lookup: the handlers rely on Object_Get giving null for
  // a missing object and test for that.
  return Object_Get(index);
}

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Object_Exists(Int(args, 0)) ? 1 : 0);
}
void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CObjectDef* o = ObjectArg(args, 0);
  // A missing object and an object without a name cannot be told apart by this answer.
  SetString(result, o != nullptr && o->name != nullptr ? o->name : "<undefined>");
}
// The member to read is a template argument, so sprite, depth, mask and parent share one body that
// is instantiated by the tables below. A missing object gives -1.
template <int32_t CObjectDef::*Field>
void F_ObjectGetInt(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CObjectDef* o = ObjectArg(args, 0);
  SetReal(result, o != nullptr ? o->*Field : -1);
}
// Bit is a mask for the object's flags, not a bit number. Any nonzero overlap becomes 1, so games
// see 0 or 1 and never the mask's own value.
template <uint32_t Bit>
void F_ObjectGetBit(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CObjectDef* o = ObjectArg(args, 0);
  SetReal(result, o != nullptr && (o->flags & Bit) != 0 ? 1 : 0);
}
void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int, Args args) {
  const CObjectDef* o = ObjectArg(args, 0);
  // Physics use is a member of its own rather than one of the flags, so F_ObjectGetBit cannot
  // serve it.
  SetReal(result, o != nullptr && o->usesPhysics ? 1 : 0);
}
// Writes the value as it comes: neither an index nor a depth is checked against anything. The
// parent is not set through this, because that needs the checks and the collision update in
// F_ObjectSetParent.
template <int32_t CObjectDef::*Field>
void F_ObjectSetInt(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), value = Int(args, 1);
  if (CObjectDef* o = Object_Get(index)) o->*Field = value;
}
// Changes only the bits of the mask; the object's other flags keep their state in both branches.
template <uint32_t Bit>
void F_ObjectSetBit(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const bool on = Flag(args, 1);
  CObjectDef* o = Object_Get(index);
  if (o == nullptr) return;
  if (on)
    o->flags |= Bit;
  else
    o->flags &= ~Bit;
}

// Switched back on, the object's instances are looked at again in the next
// collision pass: one resting against another was dropped from the pass while
// the collisions were off, and nothing else would bring the contact back
// until one of them moved.
void F_ObjectSetCollisions(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const bool on = Flag(args, 1);
  CObjectDef* o = Object_Get(index);
  if (o == nullptr) return;
  // Read before the flag is changed, because the marking below must happen only on a change from
  // off to on.
  const bool wasOn = (o->flags & OBJDEF_COLLISIONS_ENABLED) != 0;
  if (!on) {
    o->flags &= ~OBJDEF_COLLISIONS_ENABLED;
    return;
  }
  o->flags |= OBJDEF_COLLISIONS_ENABLED;
  // Collisions that were already on need no new look, so setting the flag repeatedly costs no walk
  // over the instances.
  if (wasOn) return;
  // The hook may be unset; the flag has been changed by then, and only the marking is left out.
  if (Instance_Room().collisionMarkDirty == nullptr) return;
  for (InstanceNodeList::Node* n = o->instances.head; n != nullptr; n = n->next)
    Instance_Room().collisionMarkDirty(n->item);
}

// The parent chain is followed through the table: a parent index that is not
// there ends it with 0; reaching the ancestor gives 1.
void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), ancestor = Int(args, 1);
  const CObjectDef* o = Object_Get(index);
  int found = 0;
  // The limit ends the walk after 1048577 objects, so a parent chain that ran in a circle could
  // not hang the game. The shift is evaluated before the comparison.
  for (int steps = 0; o != nullptr && steps <= 1 << 20; ++steps) {
    // The comparison starts at the parent, so an object does not count as its own ancestor. If 7
    // has parent 4 and 4 has parent 2, asking 7 about 2 fails on the first pass and succeeds on
    // the second.
    if (o->parentIndex == ancestor) {
      found = 1;
      break;
    }
    o = Object_Get(o->parentIndex);
  }
  SetReal(result, found);
}

// Attaches an object to a parent or, with a negative parent, detaches it. The checks run from the
// cheapest to the walk up the new parent's chain, and the relation is changed only after all of
// them have passed.
void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), parent = Int(args, 1);
  CObjectDef* o = Object_Get(index);
  // Naming an object as its own parent is ignored without a message; only longer cycles are
  // reported further down.
  if (parent == index || o == nullptr) return;
  if (parent < 0) {
    // Every negative number means no parent and is stored as -1. The return value tells whether
    // existing instances have to be filed again, exactly as when a parent is attached.
    if (Object_SetParent(index, -1)) Collision_FileTracked();
    return;
  }
  CObjectDef* p = Object_Get(parent);
  if (p == nullptr) {
    Error_Report("Setting a non-existing parent.", false);
    return;
  }
  // The test goes upward from the new parent. If 3 has parent 5, making 3 the parent of 5 finds 5
  // above 3 and is refused; code that follows parent links can then count on reaching an end.
  if (p->HasAncestor(index)) {
    Error_Report("Creating a cycle in the parent relation.", false);
    return;
  }
  // The instances that exist already join the collision tree when their
  // object now takes part in collision events (or sits below one the tree
  // tracks).
  if (Object_SetParent(index, parent)) Collision_FileTracked();
}

void F_ObjectAdd(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Object_Add()); }
void F_ObjectDelete(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // Asked beforehand because no answer is taken from Object_Delete.
  if (!Object_Exists(index)) {
    Error_Report("Trying to delete non-existing object.", false);
    SetReal(result, 0);
    return;
  }
  Object_Delete(index);
  SetReal(result, 1);
}
// Events have no clear operation in this runner: an object's own event stays.
void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int, Args) {}
void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int, Args) {
  ReleaseConsole.Output("object_event_add :: deprecated function\n");
}

// ---- rooms ------------------------------------------------------------------------------------

// The room of argument n for a handler that reads no other argument.
CRoom* RoomArg(Args args, int n) {
  const int32_t index = Int(args, n);
  // Relies on Room_Get giving null for a missing room, which the handlers test.
  return Room_Get(index);
}

// A slot 0 to 7 of the room, compared unsigned.
bool ValidSlot(int32_t slot) { return static_cast<uint32_t>(slot) < ROOM_SLOT_COUNT; }

void F_RoomExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, Room_Exists(Int(args, 0)) ? 1 : 0);
}
void F_RoomGetName(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetString(result, Room_GetName(Int(args, 0)));
}
// Writes a plain integer setting of the room, width or height by the kRoomsHead table. The value
// is stored without a range check, and a missing room is ignored.
template <int32_t RoomVariables::*Field>
void F_RoomSetInt(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), value = Int(args, 1);
  if (CRoom* r = Room_Get(index)) r->*Field = value;
}
// Makes a copy that the caller owns and that MemFree releases. Null becomes an empty string of one
// byte, so a room's text set through here is not null.
char* CopyText(const char* text) {
  const size_t n = text != nullptr ? strlen(text) : 0;
  auto* copy = static_cast<char*>(MemAlloc(n + 1));
  if (n > 0) memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}
// The room's stored caption or creation code text, replaced by argument 1.
template <bool Code>
void F_RoomSetText(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const char* text = Arg_GetString(args, 1);
  CRoom* r = Room_Get(index);
  if (r == nullptr) return;
  // A reference to the room's own pointer, so the release and the new copy below act on the room
  // and not on a local variable.
  char*& field = Code ? r->creationCodeText : r->caption;
  // The room owns its text: the old one has to go before the pointer is overwritten, or it would
  // leak.
  MemFree(field);
  field = CopyText(text);
}
void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const bool persistent = Flag(args, 1);
  if (CRoom* r = Room_Get(index)) r->persistent = persistent;
}
void F_RoomSetBackgroundColour(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), colour = Int(args, 1);
  const bool show = Flag(args, 2);
  CRoom* r = Room_Get(index);
  if (r == nullptr) return;
  // The signed number is reinterpreted bit for bit, so a colour with its top bit set survives the
  // conversion.
  r->colour = static_cast<uint32_t>(colour);
  r->showColour = show;
}
void F_RoomSetBackground(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), slot = Int(args, 1);
  // The arguments are gathered in a local slot first. The room is fetched only when all twelve are
  // converted, and a conversion that throws halfway leaves the room's slot untouched.
  RoomBackgroundSlot b{};
  b.visible = Flag(args, 2);
  b.foreground = Flag(args, 3);
  b.index = Int(args, 4);
  b.x = Float(args, 5);
  b.y = Float(args, 6);
  b.htiled = Flag(args, 7);
  b.vtiled = Flag(args, 8);
  b.hspeed = Float(args, 9);
  b.vspeed = Float(args, 10);
  b.alpha = Float(args, 11);
  CRoom* r = Room_Get(index);
  // ValidSlot compares unsigned, so a slot of -1 becomes a huge number and is refused by the same
  // test as 8. This must come before the array is indexed.
  if (r == nullptr || !ValidSlot(slot)) return;
  RoomBackgroundSlot& to = r->backgrounds[slot];
  to.visible = b.visible;
  to.foreground = b.foreground;
  to.index = b.index;
  to.x = b.x;
  to.y = b.y;
  to.htiled = b.htiled;
  to.vtiled = b.vtiled;
  to.hspeed = b.hspeed;
  to.vspeed = b.vspeed;
  to.alpha = b.alpha;
  // The built-in has no scale arguments, so any scale the slot had before is reset to 1.
  to.xscale = 1.0f;
  to.yscale = 1.0f;
}
void F_RoomSetView(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), slot = Int(args, 1);
  // Gathered locally for the same reason as in F_RoomSetBackground: sixteen conversions can each
  // run game code.
  RoomViewSlot v{};
  v.visible = Flag(args, 2);
  v.xview = Float(args, 3);
  v.yview = Float(args, 4);
  v.wview = Float(args, 5);
  v.hview = Float(args, 6);
  v.xport = Int(args, 7);
  v.yport = Int(args, 8);
  v.wport = Int(args, 9);
  v.hport = Int(args, 10);
  v.hborder = Int(args, 11);
  v.vborder = Int(args, 12);
  v.hspeed = Int(args, 13);
  v.vspeed = Int(args, 14);
  v.object = Int(args, 15);
  CRoom* r = Room_Get(index);
  if (r == nullptr || !ValidSlot(slot)) return;
  // Copied member by member on purpose of keeping the rest: the slot also holds a cameraId, which
  // this handler does not set. Assigning the whole local slot would overwrite it with 0.
  RoomViewSlot& to = r->views[slot];
  to.visible = v.visible;
  to.xview = v.xview;
  to.yview = v.yview;
  to.wview = v.wview;
  to.hview = v.hview;
  to.xport = v.xport;
  to.yport = v.yport;
  to.wport = v.wport;
  to.hport = v.hport;
  to.hborder = v.hborder;
  to.vborder = v.vborder;
  to.hspeed = v.hspeed;
  to.vspeed = v.vspeed;
  to.object = v.object;
}
void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), slot = Int(args, 1);
  const bool visible = Flag(args, 2);
  const int32_t x = Int(args, 3), y = Int(args, 4), w = Int(args, 5), h = Int(args, 6);
  CRoom* r = Room_Get(index);
  if (r == nullptr || !ValidSlot(slot)) return;
  // Touches only the visibility and the port rectangle; the view's source area, borders, speeds,
  // followed object and camera stay as they are.
  RoomViewSlot& v = r->views[slot];
  v.visible = visible;
  v.xport = x;
  v.yport = y;
  v.wport = w;
  v.hport = h;
}
void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), slot = Int(args, 1);
  const CRoom* r = Room_Get(index);
  // A missing room or a bad slot still gives an array of five entries, all 0, so a game can index
  // the answer without checking its length.
  double values[5] = {0, 0, 0, 0, 0};
  if (r != nullptr && ValidSlot(slot)) {
    const RoomViewSlot& v = r->views[slot];
    // The order is fixed for games: visible, x, y, width, height, the same as the arguments of
    // room_set_viewport after the slot.
    values[0] = v.visible ? 1 : 0;
    values[1] = v.xport;
    values[2] = v.yport;
    values[3] = v.wport;
    values[4] = v.hport;
  }
  // The old value must be released before result is turned into an array.
  RValue_Free(&result);
  RValue_MakeArray(&result);
  // Reused for all five entries and never freed: it holds only reals, which own no memory.
  RValue element;
  for (int k = 0; k < 5; ++k) {
    RValue_MakeReal(&element, values[k]);
    Array_SetElement(&result, &element, k);
  }
}
void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const bool enabled = Flag(args, 1);
  // A switch for the room as a whole, separate from the visible flag of each view slot.
  if (CRoom* r = Room_Get(index)) r->viewsEnabled = enabled;
}
void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), slot = Int(args, 1);
  const CRoom* r = Room_Get(index);
  // -1 stands for a missing room or a slot out of range; otherwise the stored number is given back
  // unchecked.
  SetReal(result, r != nullptr && ValidSlot(slot) ? r->views[slot].cameraId : -1);
}
void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0), slot = Int(args, 1), camera = Int(args, 2);
  CRoom* r = Room_Get(index);
  // The camera number is stored without testing that such a camera exists.
  if (r != nullptr && ValidSlot(slot)) r->views[slot].cameraId = camera;
}
void F_RoomAdd(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Room_Add()); }
void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  // The answer of Room_Duplicate is passed on unchanged, without a check or a message here.
  SetReal(result, Room_Duplicate(index));
}
void F_RoomAssign(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t destination = Int(args, 0), source = Int(args, 1);
  // As with paths, the destination is argument 0 and the source argument 1; a failure is reported
  // but gives the game no result.
  if (!Room_Assign(destination, source)) Error_Report("Error assigning a room.", false);
}
void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int, Args args) {
  const int32_t index = Int(args, 0);
  const float x = Float(args, 1), y = Float(args, 2);
  const int32_t object = Int(args, 3);
  CRoom* r = Room_Get(index);
  // Adds to the room's stored list, from which the answer comes; a missing room gives -1. The
  // object is not checked here.
  SetReal(result, r != nullptr ? r->AddInstanceRecord(object, x, y) : -1);
}
// The stored instance list stays: this runner's room has no operation that
// empties it.
void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int, Args args) { (void)RoomArg(args, 0); }

// room_tile_add and its _ext form: room, background, left, top, width,
// height, x, y, depth, then (_ext) x scale, y scale and alpha.
void TileAdd(RValue& result, Args args, bool ext) {
  // Set before anything else, so both early returns below answer -1.
  SetReal(result, -1);
  int32_t v[9];
  // The first nine arguments are the same in both forms. v[0] is the room, v[1] the background,
  // and v[2] to v[8] are left, top, width, height, x, y and depth.
  for (int k = 0; k < 9; ++k) v[k] = Int(args, k);
  float xscale = 1.0f, yscale = 1.0f, alpha = 1.0f;
  if (ext) {
    xscale = Float(args, 9);
    yscale = Float(args, 10);
    // The limits matter to the packing below: a value above 1 would overflow the 8 bits of alpha,
    // and a negative float cannot be converted to an unsigned number in a defined way.
    alpha = std::clamp(Float(args, 11), 0.0f, 1.0f);
  }
  // Alpha goes into the top byte above a white colour. An alpha of 0.5 gives 127.5, cut to 127 or
  // 0x7F, and so 0x7FFFFFFF. The short form is opaque white, the same as an alpha of 1.
  const uint32_t colour = ext ? static_cast<uint32_t>(alpha * 255.0f) << 24 | 0xFFFFFFu : 0xFFFFFFFFu;
  // A missing background is reported, while a missing room just leaves -1. With both missing only
  // the background is mentioned.
  if (!Background_Exists(v[1])) {
    Error_Report("Background does not exist.", false);
    return;
  }
  CRoom* r = Room_Get(v[0]);
  if (r == nullptr) return;
  SetReal(result, r->AddTileRecord(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], xscale, yscale, colour));
}
void F_RoomTileAdd(RValue& result, CInstance*, CInstance*, int, Args args) { TileAdd(result, args, false); }
void F_RoomTileAddExt(RValue& result, CInstance*, CInstance*, int, Args args) { TileAdd(result, args, true); }
void F_RoomTileClear(RValue&, CInstance*, CInstance*, int, Args args) {
  // Empties the stored tiles only; the rest of the room is kept.
  if (CRoom* r = RoomArg(args, 0)) r->ClearTileRecords();
}

// ---- assets ---------------------------------------------------------------------------------

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int, Args args) {
  RValue value;
  // The answer when the lookup writes nothing: an unknown name gives -1.
  RValue_MakeReal(&value, -1);
  // Searches the constants by name. The answer is a whole RValue rather than an index, so it need
  // not be a resource number.
  Code_Constant_Find(Arg_GetString(args, 0), &value);
  RValue_Free(&result);
  // A plain assignment hands the content over to result. The local value must therefore not be
  // freed, or result would refer to released data.
  result = value;
}

// Tries the kinds one after another and answers with a number for the first that knows the name.
// The order of the tests is not the order of the numbers, and it matters when a name is used
// twice: an object and a sprite of the same name give 0.
void F_AssetGetType(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  SetReal(result, -1);
  if (name == nullptr) return;
  const GameLinkHooks& game = GameLinks();
  // A kind without a lookup hook counts as not having the name. The index is compared with 0
  // because the first resource of a kind has index 0.
  auto has = [&](GameResourceKind kind) {
    return game.findResource[kind] != nullptr && game.findResource[kind](name) >= 0;
  };
  // Stays -1 when no kind knows the name. Sounds are looked up in two places that share the number
  // 2, and scripts are found through their own table instead of a hook.
  int type = -1;
  if (has(GAME_RESOURCE_OBJECT))
    type = 0;
  else if (has(GAME_RESOURCE_SPRITE))
    type = 1;
  else if (has(GAME_RESOURCE_SOUND) || has(GAME_RESOURCE_AUDIO))
    type = 2;
  else if (has(GAME_RESOURCE_BACKGROUND))
    type = 4;
  else if (has(GAME_RESOURCE_PATH))
    type = 5;
  else if (has(GAME_RESOURCE_FONT))
    type = 7;
  else if (has(GAME_RESOURCE_TIMELINE))
    type = 8;
  else if (Script_Find(name) >= 0)
    type = 6;
  else if (has(GAME_RESOURCE_ROOM))
    type = 3;
  else if (has(GAME_RESOURCE_SHADER))
    type = 10;
  SetReal(result, type);
}

// Rows are name, handler and argument count. font_name and font_get_name are two names for one
// handler. The handlers read their arguments by position without checking argc, so a count here
// must cover the highest position its handler reads.
constexpr Entry kFonts[] = {
    {"font_name", F_FontGetName, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontEnableAA, 1},
    {"font_add_get_enable_aa", F_FontGetEnableAA, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
    {"font_set_dynamic_texture_size", F_FontSetTextureSize, 1},
    {"font_get_dynamic_texture_size", F_FontGetTextureSize, 0},
};
// script_execute is entered with -1 because its number of arguments varies. It is the one handler
// here that looks at argc itself.
constexpr Entry kScripts[] = {
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_get_text", F_ScriptGetText, 1},
    // The script runs as the caller's self, a structure as well as an instance.
    {"script_execute", F_ScriptExecute, -1, true},
};
// The template arguments tie each name to its variant: 0, 1 and 2 select x, y and speed in both
// groups of getters, and inserting and changing a point differ only in the member function given.
constexpr Entry kPaths[] = {
    {"path_name", F_PathGetName, 1},
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_time", F_PathGetTime, 2},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPoint<0>, 2},
    {"path_get_point_y", F_PathGetPoint<1>, 2},
    {"path_get_point_speed", F_PathGetPoint<2>, 2},
    {"path_get_x", F_PathGetAt<0>, 2},
    {"path_get_y", F_PathGetAt<1>, 2},
    {"path_get_speed", F_PathGetAt<2>, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathPointAt<&CPath::InsertPoint>, 5},
    {"path_change_point", F_PathPointAt<&CPath::ChangePoint>, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};
// timeline_moment_add stays registered although its handler only prints a line, so that games
// calling it still find the name.
constexpr Entry kTimeLines[] = {
    {"timeline_name", F_TimeLineGetName, 1},
    {"timeline_exists", F_TimeLineExists, 1},
    {"timeline_get_name", F_TimeLineGetName, 1},
    {"timeline_add", F_TimeLineAdd, 0},
    {"timeline_delete", F_TimeLineDelete, 1},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2},
    {"timeline_clear", F_TimeLineClear, 1},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3},
    {"timeline_size", F_TimeLineSize, 1},
    {"timeline_max_moment", F_TimeLineMaxMoment, 1},
};
// The object names are split into three tables so that the depth pair can be left out from the
// middle without changing the order of the others.
constexpr Entry kObjectsHead[] = {
    {"object_name", F_ObjectGetName, 1},
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetInt<&CObjectDef::spriteIndex>, 1},
    {"object_get_solid", F_ObjectGetBit<OBJDEF_SOLID>, 1},
    {"object_get_visible", F_ObjectGetBit<OBJDEF_VISIBLE>, 1},
};
// Registered only when version2 is false; see RegisterObjects.
constexpr Entry kObjectsDepth[] = {
    {"object_get_depth", F_ObjectGetInt<&CObjectDef::depth>, 1},
    {"object_set_depth", F_ObjectSetInt<&CObjectDef::depth>, 2},
};
constexpr Entry kObjectsTail[] = {
    {"object_get_persistent", F_ObjectGetBit<OBJDEF_PERSISTENT>, 1},
    {"object_get_mask", F_ObjectGetInt<&CObjectDef::maskIndex>, 1},
    {"object_get_parent", F_ObjectGetInt<&CObjectDef::parentIndex>, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetInt<&CObjectDef::spriteIndex>, 2},
    {"object_set_solid", F_ObjectSetBit<OBJDEF_SOLID>, 2},
    {"object_set_visible", F_ObjectSetBit<OBJDEF_VISIBLE>, 2},
    {"object_set_persistent", F_ObjectSetBit<OBJDEF_PERSISTENT>, 2},
    {"object_set_mask", F_ObjectSetInt<&CObjectDef::maskIndex>, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_set_collisions", F_ObjectSetCollisions, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_event_add", F_ObjectEventAdd, 4},
};
// Both spellings of the background colour setter lead to the same handler, as do room_name and
// room_get_name.
constexpr Entry kRoomsHead[] = {
    {"room_name", F_RoomGetName, 1},
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_set_width", F_RoomSetInt<&RoomVariables::width>, 2},
    {"room_set_height", F_RoomSetInt<&RoomVariables::height>, 2},
    {"room_set_caption", F_RoomSetText<false>, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_code", F_RoomSetText<true>, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
    {"room_set_background", F_RoomSetBackground, 12},
};
// Takes the place of kRoomsViewports when version2 is false; RegisterRooms adds exactly one of the
// two.
constexpr Entry kRoomsFirstLayout[] = {
    {"room_set_view", F_RoomSetView, 16},
};
constexpr Entry kRoomsViewports[] = {
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
};
constexpr Entry kRoomsTail[] = {
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_tile_add", F_RoomTileAdd, 9},
    {"room_tile_add_ext", F_RoomTileAddExt, 12},
    {"room_tile_clear", F_RoomTileClear, 1},
};
// Registered last among the room names, and only when version2 is true.
constexpr Entry kRoomsCameras[] = {
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};
constexpr Entry kAssets[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

// N is deduced from the table, so a table can grow without a count being kept. The rows are added
// in the order they are written.
template <size_t N>
void AddAll(const Entry (&entries)[N]) {
  for (const Entry& e : entries) Add(e);
}

}  // namespace

void RegisterFonts() { AddAll(kFonts); }
void RegisterScripts() { AddAll(kScripts); }
void RegisterPaths() { AddAll(kPaths); }
void RegisterTimelines() { AddAll(kTimeLines); }
// Skips the depth pair for version2 and otherwise keeps the order head, depth, tail.
void RegisterObjects(bool version2) {
  AddAll(kObjectsHead);
  if (!version2) AddAll(kObjectsDepth);
  AddAll(kObjectsTail);
}
// The choice in the middle swaps the view setter for the viewport pair at the same place in the
// order, and version2 adds the camera pair at the end. Moving a row between tables changes which
// games can call it.
void RegisterRooms(bool version2) {
  AddAll(kRoomsHead);
  if (version2)
    AddAll(kRoomsViewports);
  else
    AddAll(kRoomsFirstLayout);
  AddAll(kRoomsTail);
  if (version2) AddAll(kRoomsCameras);
}
void RegisterAssets() { AddAll(kAssets); }

}  // namespace resource

// The registration is split in two so that the caller can place other families between the halves.
// Taking version2 as a parameter keeps this half independent of the loaded header.
void Resource_RegisterFirstFor(bool version2) {
  resource::RegisterSprites(version2);
  resource::RegisterBackgrounds(version2);
}

// Adds the remaining families. The sequence is part of the fixed registration order, so a new
// family should not be slipped in between without regard to it.
void Resource_RegisterSecondFor(bool version2) {
  using namespace resource;
  RegisterFonts();
  RegisterScripts();
  RegisterPaths();
  RegisterTimelines();
  RegisterObjects(version2);
  RegisterRooms(version2);
  RegisterAssets();
}

// Kept apart from both halves, so the caller decides where the texture queries come in the order.
void Resource_RegisterTextureQueries() { resource::RegisterTextureQueries(); }

// Reads version2 from the header at the time of the call, so the header must be loaded before this
// and Resource_RegisterSecond run; both have to see the same value for the families to match.
void Resource_RegisterFirst() { Resource_RegisterFirstFor(g_Header.version2); }
void Resource_RegisterSecond() { Resource_RegisterSecondFor(g_Header.version2); }
