// The ds_grid built-ins and the bounds-checking switch of tsl_release_mode.
//
// With checking off the single-cell set and get skip their messages, never
// their bounds: a cell outside the grid or a missing grid is still refused.
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Data_Structures_Internal.h"
#include "Support/Support_Data_Structures.h"

using namespace dsfn;

namespace {

// Read by the direct cell functions and by the mixed-type warning. The ds_grid_set and ds_grid_get
// built-ins do not consult it; their handlers are swapped instead, so the flag and the function
// table must change together in DSGrid_SetBoundsChecking.
bool g_BoundsChecking = true;

const char kWriting[] = "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n";
const char kReading[] = "Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n";

// Arguments first .. first + n - 1 as integers, into out.
void ReadInts(RValue* args, int first, int n, int32_t* out) {
  // The caller's buffer must hold at least n elements; nothing here checks its size.
  for (int i = 0; i < n; ++i) out[i] = Arg_GetInt32(args, first + i);
}

// The same for numbers.
void ReadReals(RValue* args, int first, int n, double* out) {
  for (int i = 0; i < n; ++i) out[i] = Arg_GetReal(args, first + i);
}

// The cell for a single-cell write, or null after the message.
RValue* WriteCell(RValue* args, bool loud) {
  // Only arguments 0 to 2 are read here; the value to write stays with the caller, which is why
  // DsGrid_SetCellDirect can pass an array of three.
  int32_t a[3];  // grid, x, y
  ReadInts(args, 0, 3, a);
  // Lookup reports a missing grid, while the pool's plain Get just returns null; the loud flag
  // selects between them.
  CDS_Grid* g = loud ? Lookup(g_DSGrids, a[0]) : g_DSGrids.Get(a[0]);
  if (g == nullptr) return nullptr;
  // Coordinates count from 0, so on a grid 3 wide and 2 high a write to [3,0] is refused, and the
  // loud form prints position [3,0] with size [3,2].
  if (!g->Inside(a[1], a[2])) {
    if (loud) ReleaseConsole.Output(kWriting, a[0], a[1], a[2], g->width, g->height);
    return nullptr;
  }
  return g->Cell(a[1], a[2]);
}

void Create(RValue& result, int32_t width, int32_t height) {
  int32_t index = DSGrid_Create(width, height);
  // A negative index signals that the size was refused. The report is non-fatal, so the negative
  // index still goes back to the game as the result.
  if (index < 0) Error_Report("ds_grid_create: the width and height must be 0 or more and not too large", false);
  SetReal(result, index);
}

DS_BUILTIN(F_DsGridCreate) {
  int32_t size[2];
  ReadInts(args, 0, 2, size);
  Create(result, size[0], size[1]);
}

DS_BUILTIN(F_DsGridDestroy) {
  int32_t index = Arg_GetInt32(args, 0);
  // The lookup has to come first: it proves the index is valid before the slot array is read
  // directly below. The grid is then deleted before its slot is released for reuse.
  if (Lookup(g_DSGrids, index) == nullptr) return;
  delete g_DSGrids.slots[index];
  g_DSGrids.Release(index);
}

DS_BUILTIN(F_DsGridCopy) {
  int32_t a[2];  // to, from
  ReadInts(args, 0, 2, a);
  CDS_Grid* to = Lookup(g_DSGrids, a[0]);
  // The source is looked up only when the destination exists, so one call makes at most one
  // missing-structure report.
  CDS_Grid* from = to != nullptr ? Lookup(g_DSGrids, a[1]) : nullptr;
  if (from != nullptr) to->Assign(from);
}

DS_BUILTIN(F_DsGridResize) {
  int32_t a[3];  // grid, width, height
  ReadInts(args, 0, 3, a);
  CDS_Grid* g = Lookup(g_DSGrids, a[0]);
  if (g != nullptr && !g->Resize(a[1], a[2]))
    Error_Report("ds_grid_resize: the width and height must be 0 or more and not too large", false);
}

DS_BUILTIN(F_DsGridWidth) {
  // The result is set before the lookup so that a missing grid yields 0 rather than whatever the
  // result held.
  SetReal(result, 0);
  if (CDS_Grid* g = Lookup(g_DSGrids, args, 0)) SetReal(result, g->width);
}

DS_BUILTIN(F_DsGridHeight) {
  SetReal(result, 0);
  if (CDS_Grid* g = Lookup(g_DSGrids, args, 0)) SetReal(result, g->height);
}

DS_BUILTIN(F_DsGridClear) {
  if (CDS_Grid* g = Lookup(g_DSGrids, args, 0)) g->SetAll(&args[1]);
}

DS_BUILTIN(F_DsGridSet) {
  if (RValue* cell = WriteCell(args, true)) DS_Store(cell, &args[3]);
}

// Installed under the name ds_grid_set while checking is off. It refuses the same cells as
// F_DsGridSet but prints nothing.
DS_BUILTIN(F_DsGridSetQuiet) {
  if (RValue* cell = WriteCell(args, false)) DS_Store(cell, &args[3]);
}

// Stores first and returns the new value: a cell holding 4 that is set to 7 gives 7. A refused
// cell leaves the result untouched.
DS_BUILTIN(F_DsGridSetPre) {
  if (RValue* cell = WriteCell(args, true)) {
    DS_Store(cell, &args[3]);
    DS_Fetch(&result, &args[3], false);
  }
}

DS_BUILTIN(F_DsGridSetPost) {
  if (RValue* cell = WriteCell(args, true)) {
    // The old value must be fetched before the store overwrites it: a cell holding 4 that is set
    // to 7 gives 4.
    DS_Fetch(&result, cell, false);
    DS_Store(cell, &args[3]);
  }
}

// WriteCell only finds and checks the cell; DsGrid_ApplyOp then combines it in place with the
// fourth argument, using the same operation codes as the region and disk forms.
DS_BUILTIN(F_DsGridAdd) {
  if (RValue* cell = WriteCell(args, true)) DsGrid_ApplyOp(cell, &args[3], DS_GRID_ADD);
}

DS_BUILTIN(F_DsGridMultiply) {
  if (RValue* cell = WriteCell(args, true)) DsGrid_ApplyOp(cell, &args[3], DS_GRID_MULTIPLY);
}

// Shared body of the three region built-ins, which differ only in the operation code. The four
// corners occupy arguments 1 to 4, so the value applied to the region is argument 5.
void Region(RValue* args, int op) {
  int32_t a[5];  // grid, x1, y1, x2, y2
  ReadInts(args, 0, 5, a);
  if (CDS_Grid* g = Lookup(g_DSGrids, a[0])) g->ApplyRegion(a[1], a[2], a[3], a[4], &args[5], op);
}

DS_BUILTIN(F_DsGridSetRegion) { Region(args, DS_GRID_SET); }
DS_BUILTIN(F_DsGridAddRegion) { Region(args, DS_GRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyRegion) { Region(args, DS_GRID_MULTIPLY); }

// The grid and a disk's centre and radius.
void ReadDisk(RValue* args, int32_t* index, double* disk) {
  *index = Arg_GetInt32(args, 0);
  // Centre and radius are read as reals, so a disk may be centred between cells, for example at
  // 2.5, where the rectangular regions take whole numbers.
  ReadReals(args, 1, 3, disk);
}

// The value is argument 4 here, one earlier than for a region, because a disk needs three numbers
// and a rectangle four.
void Disk(RValue* args, int op) {
  int32_t index;
  double d[3];
  ReadDisk(args, &index, d);
  if (CDS_Grid* g = Lookup(g_DSGrids, index)) g->ApplyDisk(d[0], d[1], d[2], &args[4], op);
}

DS_BUILTIN(F_DsGridSetDisk) { Disk(args, DS_GRID_SET); }
DS_BUILTIN(F_DsGridAddDisk) { Disk(args, DS_GRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyDisk) { Disk(args, DS_GRID_MULTIPLY); }

// Here the operand for each destination cell comes from a second grid instead of a single value.
// The rectangle is in the source grid, and the last two numbers give the position in the
// destination.
void GridRegion(RValue* args, int op) {
  int32_t a[8];  // to, from, x1, y1, x2, y2, x, y
  ReadInts(args, 0, 8, a);
  CDS_Grid* to = Lookup(g_DSGrids, a[0]);
  CDS_Grid* from = to != nullptr ? Lookup(g_DSGrids, a[1]) : nullptr;
  if (from != nullptr) to->ApplyGridRegion(from, a[2], a[3], a[4], a[5], a[6], a[7], op);
}

DS_BUILTIN(F_DsGridSetGridRegion) { GridRegion(args, DS_GRID_SET); }
DS_BUILTIN(F_DsGridAddGridRegion) { GridRegion(args, DS_GRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyGridRegion) { GridRegion(args, DS_GRID_MULTIPLY); }

// Shared by the built-ins and the direct read. The two failures differ: a missing grid leaves the
// result as it was, while a cell outside the grid sets it to undefined. The loud flag affects only
// the messages.
void Get(RValue& result, RValue* args, bool loud) {
  int32_t a[3];  // grid, x, y
  ReadInts(args, 0, 3, a);
  CDS_Grid* g = loud ? Lookup(g_DSGrids, a[0]) : g_DSGrids.Get(a[0]);
  if (g == nullptr) return;
  if (!g->Inside(a[1], a[2])) {
    if (loud) ReleaseConsole.Output(kReading, a[0], a[1], a[2], g->width, g->height);
    SetUndefined(result);
    return;
  }
  DS_Fetch(&result, g->Cell(a[1], a[2]), false);
}

DS_BUILTIN(F_DsGridGet) { Get(result, args, true); }
DS_BUILTIN(F_DsGridGetQuiet) { Get(result, args, false); }

DS_BUILTIN(F_DsGridGetSum) {
  int32_t a[5];  // grid, x1, y1, x2, y2
  ReadInts(args, 0, 5, a);
  // With a missing grid the result is not written at all, unlike ds_grid_width, which sets 0
  // first. The mean and the disk forms behave the same way.
  if (CDS_Grid* g = Lookup(g_DSGrids, a[0])) SetReal(result, g->GetSum(a[1], a[2], a[3], a[4]));
}

DS_BUILTIN(F_DsGridGetMean) {
  int32_t a[5];
  ReadInts(args, 0, 5, a);
  if (CDS_Grid* g = Lookup(g_DSGrids, a[0])) SetReal(result, g->GetMean(a[1], a[2], a[3], a[4]));
}

DS_BUILTIN(F_DsGridGetDiskSum) {
  int32_t index;
  double d[3];
  ReadDisk(args, &index, d);
  if (CDS_Grid* g = Lookup(g_DSGrids, index)) SetReal(result, g->GetDiskSum(d[0], d[1], d[2]));
}

DS_BUILTIN(F_DsGridGetDiskMean) {
  int32_t index;
  double d[3];
  ReadDisk(args, &index, d);
  if (CDS_Grid* g = Lookup(g_DSGrids, index)) SetReal(result, g->GetDiskMean(d[0], d[1], d[2]));
}

// Common ending of the four max and min built-ins. The chosen cell is fetched as it is, so the
// result need not be a number, and a null cell leaves the result alone.
void Chosen(RValue& result, const RValue* cell, bool mixed, const char* name) {
  // The flag is tested at the time of the call, so switching the checks off silences this warning
  // without replacing any handler.
  if (mixed && g_BoundsChecking)
    ReleaseConsole.Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
  if (cell != nullptr) DS_Fetch(&result, cell, false);
}

DS_BUILTIN(F_DsGridGetMax) {
  int32_t a[5];
  ReadInts(args, 0, 5, a);
  CDS_Grid* g = Lookup(g_DSGrids, a[0]);
  if (g == nullptr) return;
  bool mixed = false;
  // GetMax hands back a pointer to a cell inside the grid, so its value is fetched in Chosen
  // before anything can change the grid.
  const RValue* cell = g->GetMax(a[1], a[2], a[3], a[4], &mixed);
  Chosen(result, cell, mixed, "ds_grid_get_max");
}

DS_BUILTIN(F_DsGridGetMin) {
  int32_t a[5];
  ReadInts(args, 0, 5, a);
  CDS_Grid* g = Lookup(g_DSGrids, a[0]);
  if (g == nullptr) return;
  bool mixed = false;
  const RValue* cell = g->GetMin(a[1], a[2], a[3], a[4], &mixed);
  Chosen(result, cell, mixed, "ds_grid_get_min");
}

DS_BUILTIN(F_DsGridGetDiskMax) {
  int32_t index;
  double d[3];
  ReadDisk(args, &index, d);
  CDS_Grid* g = Lookup(g_DSGrids, index);
  if (g == nullptr) return;
  bool mixed = false;
  const RValue* cell = g->GetDiskMax(d[0], d[1], d[2], &mixed);
  Chosen(result, cell, mixed, "ds_grid_get_disk_max");
}

DS_BUILTIN(F_DsGridGetDiskMin) {
  int32_t index;
  double d[3];
  ReadDisk(args, &index, d);
  CDS_Grid* g = Lookup(g_DSGrids, index);
  if (g == nullptr) return;
  bool mixed = false;
  const RValue* cell = g->GetDiskMin(d[0], d[1], d[2], &mixed);
  Chosen(result, cell, mixed, "ds_grid_get_disk_min");
}

// what: 0 exists, 1 x, 2 y.
void Found(RValue& result, bool found, int32_t x, int32_t y, int what) {
  if (what == 0) {
    SetReal(result, found ? 1 : 0);
  } else {
    // Zero is a valid coordinate, so -1 marks "not found". For a match at column 3, row 5 the
    // three forms give 1, 3 and 5; without a match they give 0, -1 and -1.
    SetReal(result, found ? (what == 1 ? x : y) : -1);
  }
}

// Runs one complete search per call, so a script asking for exists, x and y searches three times.
// The value sought is argument 5, after the grid and the four corners.
void ValueSearch(RValue& result, RValue* args, int what) {
  int32_t a[5];
  ReadInts(args, 0, 5, a);
  CDS_Grid* g = Lookup(g_DSGrids, a[0]);
  if (g == nullptr) return;
  int32_t x = -1, y = -1;
  bool found = g->FindValue(a[1], a[2], a[3], a[4], &args[5], &x, &y);
  Found(result, found, x, y, what);
}

// Disk form of ValueSearch; the value sought moves to argument 4 because the disk takes only three
// numbers.
void DiskSearch(RValue& result, RValue* args, int what) {
  int32_t index;
  double d[3];
  ReadDisk(args, &index, d);
  CDS_Grid* g = Lookup(g_DSGrids, index);
  if (g == nullptr) return;
  int32_t x = -1, y = -1;
  bool found = g->FindValueDisk(d[0], d[1], d[2], &args[4], &x, &y);
  Found(result, found, x, y, what);
}

DS_BUILTIN(F_DsGridValueExists) { ValueSearch(result, args, 0); }
DS_BUILTIN(F_DsGridValueX) { ValueSearch(result, args, 1); }
DS_BUILTIN(F_DsGridValueY) { ValueSearch(result, args, 2); }
DS_BUILTIN(F_DsGridValueDiskExists) { DiskSearch(result, args, 0); }
DS_BUILTIN(F_DsGridValueDiskX) { DiskSearch(result, args, 1); }
DS_BUILTIN(F_DsGridValueDiskY) { DiskSearch(result, args, 2); }

DS_BUILTIN(F_DsGridShuffle) {
  if (CDS_Grid* g = Lookup(g_DSGrids, args, 0)) g->Shuffle();
}

DS_BUILTIN(F_DsGridWrite) {
  if (CDS_Grid* g = Lookup(g_DSGrids, args, 0)) SetText(result, g->Write());
}

DS_BUILTIN(F_DsGridRead) {
  int32_t index = Arg_GetInt32(args, 0);
  const char* text = Arg_GetString(args, 1);
  // The third argument is optional, and the count is tested first so that it is never read when
  // absent. Only a number above zero selects the legacy reading.
  bool legacy = argc >= 3 && Arg_GetInt32(args, 2) > 0;
  if (CDS_Grid* g = Lookup(g_DSGrids, index)) g->Read(text, legacy);
}

DS_BUILTIN(F_DsGridSort) {
  int32_t a[2];  // grid, column
  ReadInts(args, 0, 2, a);
  bool ascending = Arg_GetBool(args, 2);
  if (CDS_Grid* g = Lookup(g_DSGrids, a[0])) g->Sort(a[1], ascending);
}

// One row of the registration table; argCount must cover the highest argument index the handler
// reads unconditionally.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// The rows are registered from top to bottom, so their order is the order of the built-ins and new
// rows should not be put in between. The counts include the grid index: ds_grid_set_region takes
// 6, made up of the grid, four corners and the value. The set and get rows name the loud handlers,
// matching the initial state of g_BoundsChecking.
const Entry kGridFamily[] = {
    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsGridSetRegion, 6},
    {"ds_grid_add_region", F_DsGridAddRegion, 6},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_get_sum", F_DsGridGetSum, 5},
    {"ds_grid_get_max", F_DsGridGetMax, 5},
    {"ds_grid_get_min", F_DsGridGetMin, 5},
    {"ds_grid_get_mean", F_DsGridGetMean, 5},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
    {"ds_grid_value_exists", F_DsGridValueExists, 6},
    {"ds_grid_value_x", F_DsGridValueX, 6},
    {"ds_grid_value_y", F_DsGridValueY, 6},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
};

}  // namespace

void DSGrid_RegisterFamily() {
  // The table installs the loud set and get handlers, so the flag is reset to agree with them. A
  // call to DSGrid_SetBoundsChecking must therefore come after registration, or its choice is
  // overwritten.
  g_BoundsChecking = true;
  for (const Entry& e : kGridFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}

void DSGrid_SetBoundsChecking(bool on) {
  g_BoundsChecking = on;
  // The replacement goes by name, so these strings must match the table rows. Only the plain set
  // and get are exchanged; ds_grid_set_pre, ds_grid_set_post, ds_grid_add and ds_grid_multiply
  // keep their messages in either mode.
  Function_Replace("ds_grid_set", on ? F_DsGridSet : F_DsGridSetQuiet);
  Function_Replace("ds_grid_get", on ? F_DsGridGet : F_DsGridGetQuiet);
}

bool DSGrid_BoundsChecking() { return g_BoundsChecking; }

// Packs the integers as reals so that compiled code goes through the same Get as the built-in; a
// double holds any 32-bit index exactly, so the round trip changes nothing. The result must be
// initialised by the caller, because a missing grid leaves it unwritten.
void DsGrid_GetCellDirect(RValue* result, int32_t index, int32_t x, int32_t y) {
  RValue args[3];
  RValue_MakeReal(&args[0], index);
  RValue_MakeReal(&args[1], x);
  RValue_MakeReal(&args[2], y);
  Get(*result, args, g_BoundsChecking);
}

void DsGrid_SetCellDirect(int32_t index, int32_t x, int32_t y, const RValue* value) {
  RValue args[3];
  RValue_MakeReal(&args[0], index);
  RValue_MakeReal(&args[1], x);
  RValue_MakeReal(&args[2], y);
  // The value skips the argument array and is stored from the caller's pointer, and only after
  // WriteCell has accepted the position.
  if (RValue* cell = WriteCell(args, g_BoundsChecking)) DS_Store(cell, value);
}
