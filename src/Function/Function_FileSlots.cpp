// Handlers of the numbered file built-ins: 31 binary slots and 31 text slots,
// each holding a whole-file buffer that reaches the disk when the slot is
// closed, and the one legacy file of the older functions, a stdio stream.
//
// Every name stays inside the game's areas: reads take the save area's copy
// first, then the bundle's; writes go to the save area. A name that leaves
// both areas opens nothing.
#include "Function/Function_FileSlots.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "IO/LoadSave.h"
#include "IO/LoadSaveBuffer.h"
#include "IO/LoadSaveFOpen.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"

namespace {

using Args = RValue*;

// The slot number is the array index itself. Entry 0 exists but is never handed out, and the range
// checks refuse it, so 32 entries serve 31 files.
constexpr int kSlots = 32;  // numbers 1..31 are handed out

// A slot owns its name, a memory-manager copy released through FreeName, and its handle. The name
// is the one the script gave, because F_BinRewrite opens the file a second time by it. The handle
// can be null while the slot is marked in use, when that second opening failed.
struct BinaryFileSlot {
  char* name;
  int32_t mode;
  BufferedFile* handle;
};

// Here the name is the mapped path, or a fixed label for a file made from a string. It is not used
// to open anything again.
struct TextFileSlot {
  char* name;
  BufferedFile* handle;
};

// Appending counts as kWriting, so a slot opened for appending refuses the read functions. kFree
// is zero, which makes the zero-initialised tables start out with every slot free.
enum TextState : int32_t { kFree = 0, kReading = 1, kWriting = 2 };

BinaryFileSlot g_binary[kSlots];
bool g_binaryInUse[kSlots];
TextFileSlot g_text[kSlots];
int32_t g_textState[kSlots];

struct LegacyFile {
  FILE* stream;
  char* name;
  int32_t state;
};
// Only one such file exists at a time: opening another closes it first. Its stream is usable only
// while state is not kFree.
LegacyFile g_legacy;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// The bytes from a file buffer carry no terminator, so they go through a string that adds one.
// Text may be null when length is 0, as UnreadOf returns at the end of a file, and is then not
// touched. Since only a pointer is handed on, a zero byte in the data ends the text.
void SetText(RValue& result, const char* text, size_t length) {
  RValue_Free(&result);
  std::string copy = length > 0 ? std::string(text, length) : std::string();
  RValue_SetString(&result, copy.c_str());
}

void SetText(RValue& result, const std::string& text) { SetText(result, text.data(), text.size()); }

// The copy takes the terminator along (n + 1 bytes). The text must not be null; callers make sure
// of that with a non-empty path or a literal.
char* Copy(const char* text) {
  size_t n = std::strlen(text);
  auto* c = static_cast<char*>(MemAlloc(n + 1));
  std::memcpy(c, text, n + 1);
  return c;
}

// Clearing the pointer makes a second call do nothing, so clean-up paths can overlap.
void FreeName(char** name) {
  if (*name != nullptr) MemFree(*name);
  *name = nullptr;
}

// The mapped path the name is read from: the save area's when the file is
// there, else the bundle's when it is there, else (with `fallbackToSave`) the
// save area's. Empty when the name leaves the areas or is found nowhere.
std::string ReadPath(const char* name, bool fallbackToSave) {
  char path[FILE_PATH_MAX];
  if (name == nullptr) return {};
  // Both the existence test and the mapping have to succeed; if either fails, the search moves on
  // to the next area. The local buffer is returned as a string copy.
  if (File_ExistsSave(name) && File_SavePath(path, name) >= 0) return path;
  if (File_ExistsBundle(name) && File_BundlePath(path, name) >= 0) return path;
  // Reached when the file is in neither area. F_BinOpen asks for this so that a new file can be
  // created; F_TextOpenRead does not, and gets an empty path.
  if (fallbackToSave && File_SavePath(path, name) >= 0) return path;
  return {};
}

// A null name and a name that cannot be mapped both give the empty string, which the openers take
// as a refusal.
std::string SavePath(const char* name) {
  char path[FILE_PATH_MAX];
  if (name == nullptr || File_SavePath(path, name) < 0) return {};
  return path;
}

// The lowest free slot number, or -1 after the error when all are taken.
template <typename IsFree>
int32_t ChooseSlot(IsFree isFree) {
  // A number that was closed is used again before a higher one: with 1 and 3 open, the next file
  // gets 2.
  for (int32_t n = 1; n < kSlots; ++n)
    if (isFree(n)) return n;
  Error_Report("Cannot open another file (maximum exceeded).", false);
  return -1;
}

// Picks a slot without reserving it. The caller sets g_binaryInUse only once the file is open, so
// a failed opening leaves the number free for the next try. Whatever the free slot still holds is
// released first, because the caller overwrites the whole entry.
int32_t ChooseBinary() {
  int32_t n = ChooseSlot([](int32_t i) { return !g_binaryInUse[i]; });
  if (n < 0) return n;
  BinaryFileSlot& slot = g_binary[n];
  if (slot.handle != nullptr) BufferedFile_Close(slot.handle);
  slot.handle = nullptr;
  FreeName(&slot.name);
  return n;
}

// As with the binary slots, nothing is reserved until the caller sets the state.
int32_t ChooseText() {
  int32_t n = ChooseSlot([](int32_t i) { return g_textState[i] == kFree; });
  if (n >= 0) FreeName(&g_text[n].name);
  return n;
}

// ---- Binary files -----------------------------------------------------------

// The open binary slot the argument names, or null after "File is not opened.".
BinaryFileSlot* OpenBinaryAt(int32_t n, const char* message = "File is not opened.") {
  // The range tests must stay first: they keep a script's number from indexing outside the tables.
  // The handle is tested as well because a slot in use can have lost it in F_BinRewrite.
  if (n <= 0 || n >= kSlots || !g_binaryInUse[n] || g_binary[n].handle == nullptr) {
    Error_Report(message, false);
    return nullptr;
  }
  return &g_binary[n];
}

// For built-ins whose only argument is the slot number. Those that also convert a value call
// OpenBinaryAt afterwards, so that the slot is looked up last.
BinaryFileSlot* OpenBinary(Args args, const char* message = "File is not opened.") {
  const int32_t n = Arg_GetInt32(args, 0);
  return OpenBinaryAt(n, message);
}

void F_BinOpen(RValue& result, CInstance*, CInstance*, int, Args args) {
  // Set first so that every early return below already reports failure to the script.
  SetReal(result, -1);
  const char* name = Arg_GetString(args, 0);
  int32_t mode = Arg_GetInt32(args, 1);
  int32_t n = ChooseBinary();
  if (n < 0) return;
  // The path only decides whether the file may be opened; BufferedFile_Open gets the script's
  // name. A non-empty path also proves that name is not null, which Copy and the second message
  // rely on.
  std::string path = ReadPath(name, true);
  if (path.empty()) {
    ReleaseConsole.Output("Error opening binary file %s\n", name != nullptr ? name : "");
    return;
  }
  // Mode 0 reads, 1 writes, and any other number opens for both.
  const char* letters = mode == 0 ? "rb" : mode == 1 ? "wb" : "rw";
  BufferedFile* handle = BufferedFile_Open(name, letters, true);
  if (handle == nullptr) {
    ReleaseConsole.Output("Error opening binary file %s\n", name);
    return;
  }
  // The slot keeps the script's name: the file layer maps it again on rewrite.
  g_binary[n] = BinaryFileSlot{Copy(name), mode, handle};
  g_binaryInUse[n] = true;
  SetReal(result, n);
}

void F_BinRewrite(RValue&, CInstance*, CInstance*, int, Args args) {
  BinaryFileSlot* slot = OpenBinary(args, "Trying to rewrite unopened file.");
  if (slot == nullptr) return;
  // The old buffer is closed before the same name is opened again, so the two never hold the file
  // at once. From then on the slot is write-only, whatever mode it was opened with. If the second
  // opening fails, the null handle makes OpenBinaryAt refuse the slot.
  BufferedFile_Close(slot->handle);
  slot->handle = BufferedFile_Open(slot->name, "wb+");
  slot->mode = 1;
  if (slot->handle != nullptr) BufferedFile_Seek(slot->handle, 0, 0);
}

void F_BinClose(RValue&, CInstance*, CInstance*, int, Args args) {
  BinaryFileSlot* slot = OpenBinary(args, "Trying to close unopened file.");
  if (slot == nullptr) return;
  BufferedFile_Close(slot->handle);
  slot->handle = nullptr;
  FreeName(&slot->name);
  // The slot pointer points into g_binary, so the difference is the slot number: &g_binary[5] -
  // g_binary is 5.
  g_binaryInUse[slot - g_binary] = false;
}

void F_BinPosition(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (BinaryFileSlot* slot = OpenBinary(args)) SetReal(result, static_cast<double>(BufferedFile_Tell(slot->handle)));
}

void F_BinSize(RValue& result, CInstance*, CInstance*, int, Args args) {
  BinaryFileSlot* slot = OpenBinary(args);
  if (slot == nullptr) return;
  // The size is the position reached by seeking to the end, so the old position is kept and
  // restored. At byte 10 of a 100-byte file the seeks go to 100 and back to 10, and the script
  // gets 100.
  int64_t at = BufferedFile_Tell(slot->handle);
  int64_t size = BufferedFile_Seek(slot->handle, 0, 2);
  BufferedFile_Seek(slot->handle, at, 0);
  SetReal(result, static_cast<double>(size));
}

// A position past the 64-bit range stays past the end, as one past 2 GB
// does; it does not wrap round to the lowest value and so to the start.
int64_t SeekTarget(Args args) {
  // A 64-bit value skips the conversion to double, which is exact only up to 2^53:
  // 9007199254740993 would become 9007199254740992.
  if (RValue_Kind(&args[1]) == VALUE_INT64) return Arg_GetInt64(args, 1);
  double position = Arg_GetReal(args, 1);
  // As a double this literal is 2^63, one more than INT64_MAX, so >= catches exactly the positive
  // values that do not fit.
  if (position >= 9223372036854775807.0) return INT64_MAX;
  return Real_ToInt64(position);
}

// The writers and the seek read their value before they take the slot: a
// valueOf or toString is game code that may close the file.
void F_BinSeek(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t n = Arg_GetInt32(args, 0);
  const int64_t at = SeekTarget(args);
  if (BinaryFileSlot* slot = OpenBinaryAt(n)) BufferedFile_Seek(slot->handle, at, 0);
}

void F_BinReadByte(RValue& result, CInstance*, CInstance*, int, Args args) {
  BinaryFileSlot* slot = OpenBinary(args);
  if (slot == nullptr) return;
  uint8_t byte = 0;
  // The mode is tested before the read, so a write-only slot never has its cursor moved. A wrong
  // mode and the end of the file end alike: a report and the result 0.
  if ((slot->mode == 0 || slot->mode == 2) && BufferedFile_Read(&byte, 1, 1, slot->handle) == 1) {
    SetReal(result, byte);
    return;
  }
  Error_Report("Error reading byte.", false);
  SetReal(result, 0);
}

void F_BinWriteByte(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t n = Arg_GetInt32(args, 0);
  // Only the low eight bits are stored: 300 is written as 44 and -1 as 255.
  const uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(args, 1) & 0xFF);
  BinaryFileSlot* slot = OpenBinaryAt(n);
  // An unopened slot has been reported by OpenBinaryAt; a slot opened for reading only ignores the
  // write without a message.
  if (slot == nullptr || (slot->mode != 1 && slot->mode != 2)) return;
  BufferedFile_Write(&byte, 1, 1, slot->handle);
}

// ---- Text files -------------------------------------------------------------

int32_t OpenText(const char* name, const std::string& path, const char* letters, TextState state) {
  int32_t n = ChooseText();
  if (n < 0) return -1;
  BufferedFile* handle = path.empty() ? nullptr : BufferedFile_Open(name, letters, true);
  if (handle == nullptr) {
    ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", path.empty() ? (name != nullptr ? name : "") : path.c_str());
    return -1;
  }
  g_text[n] = TextFileSlot{Copy(path.c_str()), handle};
  g_textState[n] = state;
  return n;
}

void F_TextOpenFromString(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, -1);
  int32_t n = ChooseText();
  if (n < 0) return;
  if (RValue_Kind(&args[0]) != VALUE_STRING) {
    ReleaseConsole.Output("ERROR!!! :: wrong type for filename\n");
    return;
  }
  const char* text = RValue_StringText(&args[0]);
  // The slot reads from memory but is otherwise like one opened for reading, so the same read
  // functions and CloseText serve it.
  g_text[n] = TextFileSlot{Copy("FileFromString"), BufferedFile_FromMemory(text, text != nullptr ? std::strlen(text) : 0)};
  g_textState[n] = kReading;
  SetReal(result, n);
}

void F_TextOpenRead(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  std::string path = ReadPath(name, false);
  if (path.empty()) {
    SetReal(result, -1);
    // Called for its report: with all slots taken the script sees the "maximum exceeded" error,
    // otherwise the failed name is printed. The slot it picks stays free.
    if (ChooseText() >= 0) ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
    return;
  }
  SetReal(result, OpenText(name, path, "rt", kReading));
}

void F_TextOpenWrite(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  std::string path = SavePath(name);
  // A name in a new folder has to find that folder in place. An empty path is left to OpenText,
  // which reports it.
  if (!path.empty()) File_MakeParentDirs(path.c_str());
  SetReal(result, OpenText(name, path, "w", kWriting));
}

void F_TextOpenAppend(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  std::string path = SavePath(name);
  if (!path.empty()) File_MakeParentDirs(path.c_str());
  // A file only in the bundle is read from there: the save area gets its
  // content followed by what is appended.
  SetReal(result, OpenText(name, path, "a+", kWriting));
}

// Closing is when written text reaches the disk, so this is where a failed write shows up. The
// slot is freed even then, and the text is not tried again. A free slot passes through unchanged.
// The caller must have checked the range of n.
void CloseText(int32_t n) {
  if (g_textState[n] == kReading || g_textState[n] == kWriting) {
    FreeName(&g_text[n].name);
    if (g_text[n].handle != nullptr && !BufferedFile_Close(g_text[n].handle))
      ReleaseConsole.Output("Could not write text file %d\n", n);
    g_text[n].handle = nullptr;
  }
  g_textState[n] = kFree;
}

void F_TextClose(RValue&, CInstance*, CInstance*, int, Args args) {
  int32_t n = Arg_GetInt32(args, 0);
  // Only the range is checked here; closing a slot that is already free does nothing and gives no
  // message.
  if (n <= 0 || n >= kSlots) {
    Error_Report("Trying to close text file that has not been opened.", false);
    return;
  }
  CloseText(n);
}

// The state must match exactly, so each slot either reads or writes. F_TextWriteString and
// F_TextWriteReal call this directly, after converting their value; TextFor is for built-ins that
// convert only the slot number.
BufferedFile* TextAt(int32_t n, TextState wanted) {
  if (n <= 0 || n >= kSlots || g_textState[n] != wanted || g_text[n].handle == nullptr) {
    Error_Report(wanted == kReading ? "File is not opened for reading." : "File not opened for writing.", false);
    return nullptr;
  }
  return g_text[n].handle;
}

BufferedFile* TextFor(Args args, TextState wanted) {
  const int32_t n = Arg_GetInt32(args, 0);
  return TextAt(n, wanted);
}

// The unread bytes of a file's buffer.
struct Unread {
  // Borrowed from the file's buffer and null when count is 0, so it must not be kept once the file
  // is closed.
  const uint8_t* at;
  size_t count;
};
Unread UnreadOf(BufferedFile* file) {
  const BufferCore* b = file->buffer;
  if (b->cursor >= b->used) return {nullptr, 0};
  return {b->data + b->cursor, static_cast<size_t>(b->used - b->cursor)};
}

void F_TextReadString(RValue& result, CInstance*, CInstance*, int, Args args) {
  BufferedFile* file = TextFor(args, kReading);
  if (file == nullptr) return;
  // Up to the next CR or LF, which stays unread; a byte 0xFF is never stored.
  Unread rest = UnreadOf(file);
  size_t n = 0;
  while (n < rest.count && rest.at[n] != '\r' && rest.at[n] != '\n') ++n;
  std::string text;
  text.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (rest.at[i] != 0xFF) text.push_back(static_cast<char>(rest.at[i]));
  // The cursor moves by the bytes scanned, not by those stored: for "ab", 0xFF, "c", CR, LF it
  // moves 4 and the text is "abc". As the CR stays unread, a second call gives an empty string
  // until F_TextReadln passes the line end.
  BufferedFile_Seek(file, static_cast<int64_t>(n), 1);
  SetText(result, text);
}
// White space before the number is skipped, line ends included, so the number may come from a
// later line. If none can be read, the result is 0.
void F_TextReadReal(RValue& result, CInstance*, CInstance*, int, Args args) {
  BufferedFile* file = TextFor(args, kReading);
  if (file == nullptr) return;
  while (!BufferedFile_Eof(file) && std::isspace(file->buffer->data[file->buffer->cursor])) BufferedFile_Seek(file, 1, 1);
  double value = 0;
  BufferedFile_ReadReal(file, &value);
  SetReal(result, value);
}

void F_TextReadln(RValue& result, CInstance*, CInstance*, int, Args args) {
  BufferedFile* file = TextFor(args, kReading);
  if (file == nullptr) return;
  // The rest of the line with its line end, if it has one.
  Unread rest = UnreadOf(file);
  // memchr must not be given the null pointer that stands for an empty rest.
  const void* lf = rest.count > 0 ? std::memchr(rest.at, '\n', rest.count) : nullptr;
  // The + 1 takes in the LF: in "ab\r\ncd" it is at index 3, so n is 4 and the script gets
  // "ab\r\n". Without an LF the rest of the file is the line.
  size_t n = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - rest.at) + 1 : rest.count;
  BufferedFile_Seek(file, static_cast<int64_t>(n), 1);
  SetText(result, reinterpret_cast<const char*>(rest.at), n);
}

void F_TextEof(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (BufferedFile* file = TextFor(args, kReading)) SetReal(result, BufferedFile_Eof(file) ? 1 : 0);
}

void F_TextEoln(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (BufferedFile* file = TextFor(args, kReading)) SetReal(result, BufferedFile_Eoln(file) ? 1 : 0);
}

void F_TextWriteString(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t n = Arg_GetInt32(args, 0);
  const char* text = Arg_GetString(args, 1);
  BufferedFile* file = TextAt(n, kWriting);
  if (file != nullptr && text != nullptr) BufferedFile_WriteText(file, text);
}

void F_TextWriteReal(RValue&, CInstance*, CInstance*, int, Args args) {
  const int32_t slot = Arg_GetInt32(args, 0);
  char text[64];
  // The trailing space keeps numbers written one after another apart. %g keeps six significant
  // digits, so 1234567 is written as "1.23457e+06"; even the longest result fits well inside 64
  // bytes.
  int n = std::snprintf(text, sizeof text, "%g ", Arg_GetReal(args, 1));
  BufferedFile* file = TextAt(slot, kWriting);
  if (file == nullptr) return;
  BufferedFile_Write(text, 1, static_cast<size_t>(n), file);
}

void F_TextWriteln(RValue&, CInstance*, CInstance*, int, Args args) {
  // Both bytes are written on every platform. F_TextReadString stops at the CR and F_TextReadln
  // reads through the LF.
  if (BufferedFile* file = TextFor(args, kWriting)) BufferedFile_Write("\r\n", 1, 2, file);
}

// ---- The legacy file --------------------------------------------------------

void CloseLegacy() {
  if (g_legacy.stream != nullptr) std::fclose(g_legacy.stream);
  g_legacy.stream = nullptr;
  FreeName(&g_legacy.name);
  g_legacy.state = kFree;
}

void OpenLegacy(const char* name, const std::string& path, const char* mode, TextState state) {
  // Done before any check, so a refused name or a failed opening also leaves no legacy file open.
  // The state then stays kFree and later reads or writes are reported by LegacyIs.
  CloseLegacy();
  if (path.empty()) {
    if (name != nullptr) ReleaseConsole.Output("File name refused: %s is outside the game's folders\n", name);
    return;
  }
  if (state == kWriting) File_MakeParentDirs(path.c_str());
  // Unlike the slots, this opens the mapped path itself, as a stream.
  g_legacy.stream = File_OpenStream(path.c_str(), mode);
  if (g_legacy.stream == nullptr) return;
  g_legacy.name = Copy(path.c_str());
  g_legacy.state = state;
}

void F_OpenRead(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  // The previous file is closed even when the new one does not exist, since the next line returns
  // before OpenLegacy could do it.
  CloseLegacy();
  if (name == nullptr || !File_Exists(name)) return;
  OpenLegacy(name, ReadPath(name, false), "rt", kReading);
}

void F_OpenWrite(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  if (name == nullptr || name[0] == '\0') {
    CloseLegacy();
    Error_Report("Error opening file for writing.", false);
    return;
  }
  OpenLegacy(name, SavePath(name), "w+", kWriting);
}

void F_OpenAppend(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* name = Arg_GetString(args, 0);
  if (name == nullptr || name[0] == '\0') {
    CloseLegacy();
    Error_Report("Error opening file for appending.", false);
    return;
  }
  OpenLegacy(name, SavePath(name), "a+", kWriting);
}

void F_Close(RValue&, CInstance*, CInstance*, int, Args) { CloseLegacy(); }

bool LegacyIs(TextState state, const char* message) {
  if (g_legacy.state == state && g_legacy.stream != nullptr) return true;
  Error_Report(message, false);
  return false;
}

void F_Eof(RValue& result, CInstance*, CInstance*, int, Args) {
  // feof turns true only after a read has hit the end. Once the last line and its LF are read it
  // still gives 0, and so does an empty file that was just opened.
  if (LegacyIs(kReading, "File is not opened for reading.")) SetReal(result, std::feof(g_legacy.stream) ? 1 : 0);
}

// Up to 1023 characters of a line: `keepEnd` keeps the LF that ends it,
// otherwise a CR or LF ends the line and is consumed.
std::string LegacyLine(bool keepEnd) {
  std::string text;
  // A longer line is handed out in pieces: one of 2000 characters gives 1023 and then 977. With
  // keepEnd the LF counts towards the limit.
  while (text.size() < 1023) {
    // Kept as an int until EOF is ruled out; as a char, a byte 0xFF could be taken for the end of
    // the file.
    int c = std::fgetc(g_legacy.stream);
    if (c == EOF) break;
    if (!keepEnd && (c == '\r' || c == '\n')) break;
    text.push_back(static_cast<char>(c));
    if (keepEnd && c == '\n') break;
  }
  return text;
}

void F_ReadString(RValue& result, CInstance*, CInstance*, int, Args) {
  if (LegacyIs(kReading, "File not opened for reading.")) SetText(result, LegacyLine(false));
}

void F_ReadReal(RValue& result, CInstance*, CInstance*, int, Args) {
  if (!LegacyIs(kReading, "File not opened for reading.")) return;
  double value = 0;
  // %lf skips leading white space, line ends included. Text that is no number stays in the stream
  // and gives 0, as does the end of the file.
  if (std::fscanf(g_legacy.stream, "%lf", &value) != 1) value = 0;
  SetReal(result, value);
}

void F_Readln(RValue& result, CInstance*, CInstance*, int, Args) {
  if (LegacyIs(kReading, "File not opened for reading.")) SetText(result, LegacyLine(true));
}

void F_WriteString(RValue&, CInstance*, CInstance*, int, Args args) {
  if (!LegacyIs(kWriting, "File not opened for writing.")) return;
  if (const char* text = Arg_GetString(args, 0)) std::fputs(text, g_legacy.stream);
}

void F_WriteReal(RValue&, CInstance*, CInstance*, int, Args args) {
  // Padded to ten characters with four decimals: 3.14159 becomes "    3.1416". A wider number is
  // not cut: 12345678.5 takes 13 characters.
  if (LegacyIs(kWriting, "File not opened for writing.")) std::fprintf(g_legacy.stream, "%10.4f", Arg_GetReal(args, 0));
}

void F_Writeln(RValue&, CInstance*, CInstance*, int, Args) {
  // A single LF, where the text slots write CR and LF.
  if (LegacyIs(kWriting, "File not opened for writing.")) std::fputc('\n', g_legacy.stream);
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  // The handlers do not check argc, so this has to cover the highest argument they read: F_BinSeek
  // reads args[1] and needs 2.
  int32_t argCount;
};

const Entry kFamily[] = {
    {"file_bin_open", F_BinOpen, 2},
    {"file_bin_rewrite", F_BinRewrite, 1},
    {"file_bin_close", F_BinClose, 1},
    {"file_bin_position", F_BinPosition, 1},
    {"file_bin_size", F_BinSize, 1},
    {"file_bin_seek", F_BinSeek, 2},
    {"file_bin_read_byte", F_BinReadByte, 1},
    {"file_bin_write_byte", F_BinWriteByte, 2},
    {"file_text_open_from_string", F_TextOpenFromString, 1},
    {"file_text_open_read", F_TextOpenRead, 1},
    {"file_text_open_write", F_TextOpenWrite, 1},
    {"file_text_open_append", F_TextOpenAppend, 1},
    {"file_text_close", F_TextClose, 1},
    {"file_text_read_string", F_TextReadString, 1},
    {"file_text_read_real", F_TextReadReal, 1},
    {"file_text_readln", F_TextReadln, 1},
    {"file_text_eof", F_TextEof, 1},
    {"file_text_eoln", F_TextEoln, 1},
    {"file_text_write_string", F_TextWriteString, 2},
    {"file_text_write_real", F_TextWriteReal, 2},
    {"file_text_writeln", F_TextWriteln, 1},
    {"file_open_read", F_OpenRead, 1},
    {"file_open_write", F_OpenWrite, 1},
    {"file_open_append", F_OpenAppend, 1},
    {"file_close", F_Close, 0},
    {"file_read_string", F_ReadString, 0},
    {"file_read_real", F_ReadReal, 0},
    {"file_readln", F_Readln, 0},
    {"file_eof", F_Eof, 0},
    {"file_write_string", F_WriteString, 1},
    {"file_write_real", F_WriteReal, 1},
    {"file_writeln", F_Writeln, 0},
};
// Guards the number of rows only; the order, which registration follows, has to be kept by hand.
static_assert(std::size(kFamily) == 32, "the file slot group registers 32 built-ins");

// Forgets every slot without closing anything (the state of a fresh run).
void ClearTables() {
  // Pointers are overwritten, not released, so this may run only after FileSlots_CloseAll;
  // otherwise names and handles leak. The legacy file needs no reset here because CloseLegacy has
  // already cleared it.
  for (int i = 0; i < kSlots; ++i) {
    g_binary[i] = BinaryFileSlot{nullptr, 0, nullptr};
    g_binaryInUse[i] = false;
    g_text[i] = TextFileSlot{nullptr, nullptr};
    g_textState[i] = kFree;
  }
}

}  // namespace

void FileSlots_Register() {
  // If the family is registered again, files left open are written and closed before the tables
  // are cleared. The first time the tables are zero and there is nothing to close.
  FileSlots_CloseAll();
  ClearTables();
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}

void FileSlots_CloseAll() {
  for (int32_t n = 0; n < kSlots; ++n) {
    BinaryFileSlot& slot = g_binary[n];
    // Goes by the handle, not by the in-use flag. A failed write is printed and the loop carries
    // on, so one bad file does not keep the others from being written.
    if (slot.handle != nullptr && !BufferedFile_Close(slot.handle))
      ReleaseConsole.Output("Could not write binary file %d\n", n);
    slot.handle = nullptr;
    FreeName(&slot.name);
    g_binaryInUse[n] = false;
  }
  // Text written to a slot, or to the legacy file, that the game never closed
  // is kept rather than lost.
  for (int32_t n = 1; n < kSlots; ++n) CloseText(n);
  // fclose also writes out what the stream still holds in its own buffer.
  CloseLegacy();
}
