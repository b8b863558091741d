// Keyboard and mouse state (see IO_Main.h). Both halves are plain module
// values on the main thread. The latch merges each left/right modifier pair
// into its generic code (shift 16, control 17, alt 18) in the incoming half
// before copying, so the generic code is held while either side is.
#include "IO/IO_Main.h"

#include <X11/keysym.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "Base/Console.h"
#include "Base/UTF8.h"
#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Graphics/Graphics_Main.h"
#include "IO/Linux/Gamepad_Linux.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/Window_Ports.h"
#include "Run/Startup_State.h"

InputFrame g_InputFrame;
InputIncoming g_InputIncoming;

namespace {

int g_KeyMap[kInputKeys];
// Room for 1024 four-byte characters and the terminator.
char g_KeyboardText[kKeyboardStringMax * 4 + 1];

// Recording and playback: the open file, and which of the two it serves.
enum class InputFileMode { kOff, kRecording, kPlaying };
InputFileMode g_FileMode = InputFileMode::kOff;
int g_FileDescriptor = -1;     // the recording being written
// The recording being played: through zlib (gzipped, or any file that does
// not begin as gzip does, which zlib reads as it is), or as it is.
gzFile g_PlaybackFile = nullptr;
int g_PlainPlayback = -1;
bool g_PlaybackEnded = false;
// Frames played from the recording; every kPlaybackProgressFrames of them a
// line on the console says how far the replay has come (a replay without a
// window otherwise runs for a minute without a word).
int32_t g_PlaybackFrames = 0;
constexpr int32_t kPlaybackProgressFrames = 500;
// The first record, read ahead when the file was opened to see that it is one.
uint8_t g_FirstRecord[kInputRecordSize];
size_t g_FirstRecordSize = 0;
bool g_FirstRecordHeld = false;

bool ValidKey(int key) { return key >= 0 && key < kInputKeys; }
bool ValidButton(int button) { return button >= 1 && button <= kInputButtons; }
bool ValidDevice(int device) { return device >= 0 && device < kInputDevices; }

struct KeysymCode {
  unsigned long keysym;
  int code;
};

// X keysyms with a key code of their own; any other key is its typed
// character in upper case.
constexpr KeysymCode kKeysymCodes[] = {
    {XK_BackSpace, 8},     {XK_Tab, 9},           {XK_Return, 13},        {XK_Pause, 19},
    {XK_Escape, 27},       {XK_space, 32},        {XK_Prior, 33},         {XK_Next, 34},
    {XK_End, 35},          {XK_Home, 36},         {XK_Left, 37},          {XK_Up, 38},
    {XK_Right, 39},        {XK_Down, 40},         {XK_Insert, 45},        {XK_Delete, 46},
    {XK_Caps_Lock, 20},    {XK_Super_L, 91},      {XK_Super_R, 92},       {XK_Menu, 93},
    {XK_KP_0, 96},         {XK_KP_Insert, 96},    {XK_KP_1, 97},          {XK_KP_End, 97},
    {XK_KP_2, 98},         {XK_KP_Down, 98},      {XK_KP_3, 99},          {XK_KP_Next, 99},
    {XK_KP_4, 100},        {XK_KP_Left, 100},     {XK_KP_5, 101},         {XK_KP_Begin, 101},
    {XK_KP_6, 102},        {XK_KP_Right, 102},    {XK_KP_7, 103},         {XK_KP_Home, 103},
    {XK_KP_8, 104},        {XK_KP_Up, 104},       {XK_KP_9, 105},         {XK_KP_Prior, 105},
    {XK_KP_Multiply, 106}, {XK_KP_Add, 107},      {XK_KP_Subtract, 109},  {XK_KP_Decimal, 110},
    {XK_KP_Delete, 110},   {XK_KP_Divide, 111},   {XK_F1, 112},           {XK_F2, 113},
    {XK_F3, 114},          {XK_F4, 115},          {XK_F5, 116},           {XK_F6, 117},
    {XK_F7, 118},          {XK_F8, 119},          {XK_F9, 120},           {XK_F10, 121},
    {XK_F11, 128},         {XK_F12, 129},         {XK_Shift_L, 160},      {XK_Shift_R, 161},
    {XK_Control_L, 162},   {XK_Control_R, 163},   {XK_Alt_L, 164},        {XK_Alt_R, 165},
    {XK_ISO_Level3_Shift, 165}, {XK_semicolon, 186}, {XK_equal, 187},     {XK_comma, 188},
    {XK_minus, 189},       {XK_period, 190},      {XK_slash, 191},        {XK_grave, 223},
    {XK_apostrophe, 192},  {XK_bracketleft, 219}, {XK_backslash, 220},    {XK_bracketright, 221},
    {XK_numbersign, 222},
};

void KeyDown(int key) {
  if (!ValidKey(key)) return;
  InputIncoming& in = g_InputIncoming;
  if (in.currentKey != in.previousKey) in.previousKey = in.currentKey;
  in.lastKey = key;
  in.currentKey = key;
  if (!in.held[key]) in.pressed[key] = 1;
  in.held[key] = 1;
}

void KeyUp(int key) {
  if (!ValidKey(key)) return;
  InputIncoming& in = g_InputIncoming;
  if (in.currentKey == key) {
    int previous = in.previousKey;
    in.currentKey = (previous != key && ValidKey(previous) && in.held[previous]) ? previous : 0;
  }
  in.held[key] = 0;
  in.pressed[key] = 0;
  in.released[key] = 1;
}

void CharTyped(int character) {
  const int c = character & 0xFF;
  InputIncoming& in = g_InputIncoming;
  if (c != 0) in.lastChar = c;
  if (in.length >= kKeyboardStringMax - 1) {
    in.keyboardString[0] = in.keyboardString[in.length - 1];
    in.length = 1;
  }
  if (c == 8) {
    if (in.length > 0) --in.length;
  } else if (c >= 32) {
    in.keyboardString[in.length++] = c;
  }
  in.keyboardString[in.length] = 0;
}

void ClearBothHalves() {
  InputFrame& f = g_InputFrame;
  InputIncoming& in = g_InputIncoming;
  f.keyboardString[0] = 0;
  in.keyboardString[0] = 0;
  in.length = 0;
  f.lastChar = in.lastChar = 0;
  f.lastKey = in.lastKey = 0;
  f.currentKey = in.currentKey = 0;
  in.previousKey = 0;
  memset(f.held, 0, sizeof f.held);
  memset(f.pressed, 0, sizeof f.pressed);
  memset(f.released, 0, sizeof f.released);
  memset(in.held, 0, sizeof in.held);
  memset(in.pressed, 0, sizeof in.pressed);
  memset(in.released, 0, sizeof in.released);
  f.lastButton[0] = f.currentButton[0] = 0;
  in.lastButton = in.currentButton = 0;
  memset(f.buttonHeld[0], 0, kInputButtons);
  memset(f.buttonPressed[0], 0, kInputButtons);
  memset(f.buttonReleased[0], 0, kInputButtons);
  memset(in.buttonHeld, 0, sizeof in.buttonHeld);
  memset(in.buttonPressed, 0, sizeof in.buttonPressed);
  memset(in.buttonReleased, 0, sizeof in.buttonReleased);
  f.wheelUp[0] = f.wheelDown[0] = 0;
  in.wheelUp = in.wheelDown = 0;
}

// The generic modifier code is set from its left and right keys.
void MergeModifier(int left, int right, int either) {
  InputIncoming& in = g_InputIncoming;
  const int l = Input_MapKey(left), r = Input_MapKey(right), e = Input_MapKey(either);
  if (!ValidKey(l) || !ValidKey(r) || !ValidKey(e)) return;
  in.pressed[e] = in.pressed[l] | in.pressed[r];
  in.released[e] = in.released[l] | in.released[r];
  in.held[e] = in.held[l] | in.held[r];
}

}  // namespace

// --- start-up and the frame -----------------------------------------------------

void Input_RegisterServices() {
  GameLinkHooks game = GameLinks();
  game.mouseButton = Input_GetMouseButton;
  game.lastButton = Input_GetLastButton;
  game.setMouseButton = Input_SetMouseButton;
  game.setLastButton = Input_SetLastButton;
  game.currentKey = Input_GetCurrentKey;
  game.lastKey = Input_GetLastKey;
  game.setCurrentKey = Input_SetCurrentKey;
  game.setLastKey = Input_SetLastKey;
  game.lastChar = Input_GetLastChar;
  game.setLastChar = Input_SetLastChar;
  game.keyboardString = Input_GetKeyboardString;
  game.setKeyboardString = Input_SetKeyboardString;
  game.mouseRoomX = [](int32_t device) -> int32_t { return Input_GetMouseRoomX(device); };
  game.mouseRoomY = [](int32_t device) -> int32_t { return Input_GetMouseRoomY(device); };
  game.invalidateCullBounds = Graphics_InvalidateCullBounds;
  GameLinks_SetHooks(&game);
  CodeServiceHooks code = Code_Services();
  code.inputClearAll = Input_ClearAll;
  Code_SetServiceHooks(&code);
}

void Input_ClearAll() { ClearBothHalves(); }

void Input_Startup() {
  ClearBothHalves();
  Input_ResetKeyMap();
  VirtualKeys_Create();
  const CommandLineSettings& s = g_CommandLine;
  if (s.inputPlayback) Input_OpenFile(s.inputFile, false);
  else if (s.inputRecord) Input_OpenFile(s.inputFile, true);
}

void Input_Shutdown() {
  Gamepad_Shutdown();
  VirtualKeys_Free();
  Input_CloseFile();
}

namespace {

// Reads up to `size` bytes of the recording being played; -1 on an error.
long ReadPlayback(uint8_t* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    long n;
    if (g_PlaybackFile != nullptr) {
      n = gzread(g_PlaybackFile, into + got, static_cast<unsigned>(size - got));
    } else {
      n = read(g_PlainPlayback, into + got, size - got);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

// A recording has no header, but it holds at least one whole frame record,
// each of whose flags is 0 or 1 and whose reserved bytes are zero; other
// bytes (a compressed file read as it is, a picture, a text) fail this at
// once. A file shorter than one record holds no frame, whatever its bytes:
// taken, it would play nothing and leave the game deaf to the real input.
bool LooksLikeRecording(const uint8_t* record, size_t size) {
  if (size < static_cast<size_t>(kInputRecordSize)) return false;
  constexpr size_t kKeyFlags = 4112, kKeyFlagsEnd = kKeyFlags + 3 * kInputKeys;
  constexpr size_t kButtonFlags = 4960, kButtonFlagsEnd = kButtonFlags + 3 * kInputDevices * kInputButtons;
  constexpr size_t kReserved = 5070, kReservedEnd = kReserved + 8;
  for (size_t i = kKeyFlags; i < kKeyFlagsEnd; ++i)
    if (record[i] > 1) return false;
  for (size_t i = kButtonFlags; i < kButtonFlagsEnd; ++i)
    if (record[i] > 1) return false;
  for (size_t i = kReserved; i < kReservedEnd; ++i)
    if (record[i] != 0) return false;
  return true;
}

void GiveUpFile(const char* what);

// Whether the file on `fd` decompresses whole as gzip, every check value
// right; its read position is left at the start.
bool WholeGzipStream(int fd) {
  const int copy = dup(fd);
  if (copy < 0) return false;
  gzFile file = gzdopen(copy, "rb");
  if (file == nullptr) {
    close(copy);
    return false;
  }
  static uint8_t scratch[64 * 1024];
  int n;
  while ((n = gzread(file, scratch, sizeof scratch)) > 0) {
  }
  int error = Z_OK;
  gzerror(file, &error);
  gzclose(file);
  return lseek(fd, 0, SEEK_SET) == 0 && n == 0 && error == Z_OK;
}

// A recording has no header, and the runner writes it plain; a user may
// gzip it. A plain one begins with the gzip magic (1F 8B) when the game set
// its last character to one that is written so (chr(35615)), so the magic
// alone does not make a file compressed: such a file is read as it is when
// it is no whole gzip stream (a plain recording is one only by a chance of
// one in 2^32, its CRC) and its own first record is a recording's. Any other
// file goes through zlib as before, which reads a file without the magic as
// it is, a pipe among them.
bool PlaysAsItIs(int fd) {
  uint8_t head[kInputRecordSize];
  const ssize_t got = pread(fd, head, sizeof head, 0);
  if (got < 2 || head[0] != 0x1F || head[1] != 0x8B) return false;
  if (WholeGzipStream(fd)) return false;
  return LooksLikeRecording(head, static_cast<size_t>(got));
}

// Plays the file on `fd` (which it takes): a gzipped recording plays as the
// plain one it holds. A file that is not a recording is refused and input
// stays live.
bool OpenPlayback(int fd, const char* name) {
  g_PlaybackFrames = 0;
  if (PlaysAsItIs(fd)) {
    g_PlainPlayback = fd;
  } else {
    g_PlaybackFile = gzdopen(fd, "rb");
    if (g_PlaybackFile == nullptr) {
      close(fd);
      ReleaseConsole.Output("Cannot open the input playback file %s; input stays live\n", name);
      return false;
    }
  }
  g_FileMode = InputFileMode::kPlaying;
  g_PlaybackEnded = false;
  long got = ReadPlayback(g_FirstRecord, sizeof g_FirstRecord);
  if (got < 0) {
    GiveUpFile("playback");
    return false;
  }
  if (!LooksLikeRecording(g_FirstRecord, static_cast<size_t>(got))) {
    ReleaseConsole.Output("%s is not an input recording; input stays live\n", name);
    Input_CloseFile();
    return false;
  }
  g_FirstRecordSize = static_cast<size_t>(got);
  g_FirstRecordHeld = true;
  return true;
}

}  // namespace

bool Input_OpenFile(const char* name, bool record) {
  Input_CloseFile();
  if (name == nullptr || name[0] == '\0') {
    ReleaseConsole.Output("No input %s file was named; input stays live\n", record ? "recording" : "playback");
    return false;
  }
  const int fd = record ? open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ReleaseConsole.Output("Cannot open the input %s file %s (%s); input stays live\n",
                          record ? "recording" : "playback", name, strerror(errno));
    return false;
  }
  if (record) {
    g_FileDescriptor = fd;
    g_FileMode = InputFileMode::kRecording;
    return true;
  }
  return OpenPlayback(fd, name);
}

void Input_CloseFile() {
  if (g_FileDescriptor >= 0) close(g_FileDescriptor);
  if (g_PlaybackFile != nullptr) gzclose(g_PlaybackFile);
  if (g_PlainPlayback >= 0) close(g_PlainPlayback);
  g_FileDescriptor = -1;
  g_PlaybackFile = nullptr;
  g_PlainPlayback = -1;
  g_FileMode = InputFileMode::kOff;
  g_PlaybackEnded = false;
  g_FirstRecordSize = 0;
  g_FirstRecordHeld = false;
}

bool Input_Recording() { return g_FileMode == InputFileMode::kRecording; }
bool Input_PlayingBack() { return g_FileMode == InputFileMode::kPlaying; }

namespace {

// One frame record, packed, in native (little-endian) order.
void PutBytes(uint8_t** at, const void* data, size_t size) {
  memcpy(*at, data, size);
  *at += size;
}

void EncodeFrame(const InputFrame& f, uint8_t* record) {
  uint8_t* at = record;
  PutBytes(&at, &f.lastChar, 4);
  PutBytes(&at, f.keyboardString, sizeof f.keyboardString);
  PutBytes(&at, &f.lastKey, 4);
  PutBytes(&at, &f.currentKey, 4);
  PutBytes(&at, f.held, sizeof f.held);
  PutBytes(&at, f.released, sizeof f.released);
  PutBytes(&at, f.pressed, sizeof f.pressed);
  PutBytes(&at, f.lastButton, sizeof f.lastButton);
  PutBytes(&at, f.currentButton, sizeof f.currentButton);
  PutBytes(&at, f.buttonHeld, sizeof f.buttonHeld);
  PutBytes(&at, f.buttonReleased, sizeof f.buttonReleased);
  PutBytes(&at, f.buttonPressed, sizeof f.buttonPressed);
  PutBytes(&at, f.wheelUp, sizeof f.wheelUp);
  PutBytes(&at, f.wheelDown, sizeof f.wheelDown);
  memset(at, 0, 8);
  at += 8;
  PutBytes(&at, &f.recordedX, 4);
  PutBytes(&at, &f.recordedY, 4);
}

// Field by field as far as `size` bytes go: a short record leaves the rest of
// the frame half as it was.
void DecodeFrame(const uint8_t* record, size_t size, InputFrame* f) {
  size_t at = 0;
  auto take = [&](void* field, size_t bytes) {
    if (at >= size) return;
    const size_t n = bytes < size - at ? bytes : size - at;
    memcpy(field, record + at, n);
    at += bytes;
  };
  take(&f->lastChar, 4);
  take(f->keyboardString, sizeof f->keyboardString);
  take(&f->lastKey, 4);
  take(&f->currentKey, 4);
  take(f->held, sizeof f->held);
  take(f->released, sizeof f->released);
  take(f->pressed, sizeof f->pressed);
  take(f->lastButton, sizeof f->lastButton);
  take(f->currentButton, sizeof f->currentButton);
  take(f->buttonHeld, sizeof f->buttonHeld);
  take(f->buttonReleased, sizeof f->buttonReleased);
  take(f->buttonPressed, sizeof f->buttonPressed);
  take(f->wheelUp, sizeof f->wheelUp);
  take(f->wheelDown, sizeof f->wheelDown);
  uint8_t reserved[8];
  take(reserved, sizeof reserved);
  const bool hasPointer = at + 8 <= size;
  take(&f->recordedX, 4);
  take(&f->recordedY, 4);
  if (hasPointer) {
    f->mouseX[0] = f->recordedX;
    f->mouseY[0] = f->recordedY;
  }
}

// A failed read or write ends the file's use: live input from here on.
void GiveUpFile(const char* what) {
  const char* why = strerror(errno);
  int zerror = Z_OK;
  if (g_PlaybackFile != nullptr) {
    const char* text = gzerror(g_PlaybackFile, &zerror);
    if (zerror != Z_OK && zerror != Z_ERRNO) why = text;
  }
  ReleaseConsole.Output("Input %s failed (%s); input is live again\n", what, why);
  Input_CloseFile();
}

}  // namespace

void Input_RecordFrame() {
  if (g_FileMode != InputFileMode::kRecording) return;
  uint8_t record[kInputRecordSize];
  EncodeFrame(g_InputFrame, record);
  size_t done = 0;
  while (done < sizeof record) {
    ssize_t n = write(g_FileDescriptor, record + done, sizeof record - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      GiveUpFile("recording");
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void Input_PlaybackFrame() {
  if (g_FileMode != InputFileMode::kPlaying || g_PlaybackEnded) return;
  uint8_t record[kInputRecordSize];
  size_t got = 0;
  if (g_FirstRecordHeld) {
    g_FirstRecordHeld = false;
    got = g_FirstRecordSize;
    memcpy(record, g_FirstRecord, got);
  } else {
    long n = ReadPlayback(record, sizeof record);
    if (n < 0) {
      GiveUpFile("playback");
      return;
    }
    got = static_cast<size_t>(n);
  }
  if (got == 0) {
    // The end: the last frame's held keys and buttons stay held.
    g_PlaybackEnded = true;
    ReleaseConsole.Output("Playback: the recording ended after %d frames\n", int(g_PlaybackFrames));
    return;
  }
  DecodeFrame(record, got, &g_InputFrame);
  if (++g_PlaybackFrames % kPlaybackProgressFrames == 0)
    ReleaseConsole.Output("Playback: %d frames played\n", int(g_PlaybackFrames));
  if (got < sizeof record) g_PlaybackEnded = true;
}

void Input_Update() {
  InputFrame& f = g_InputFrame;
  memset(f.released, 0, sizeof f.released);
  memset(f.pressed, 0, sizeof f.pressed);
  memset(f.buttonReleased, 0, sizeof f.buttonReleased);
  memset(f.buttonPressed, 0, sizeof f.buttonPressed);
  memset(f.wheelUp, 0, sizeof f.wheelUp);
  memset(f.wheelDown, 0, sizeof f.wheelDown);
  if (g_FileMode == InputFileMode::kPlaying) {
    Input_PlaybackFrame();
    // A read error gave the file up: this frame is latched live instead.
    if (g_FileMode == InputFileMode::kPlaying) return;
  }
  Input_LatchFrame();
  Gamepad_ScanDevices();
  VirtualKeys_Process();
  Input_RecordFrame();
}

// The process's first latch is like every other: the incoming half is what
// arrived since start-up (a key already down, a keyboard_key_press of the
// first room's Create event), and copying the frame half over it first would
// lose all of that.
void Input_LatchFrame() {
  InputFrame& f = g_InputFrame;
  InputIncoming& in = g_InputIncoming;
  f.mouseX[0] = f.recordedX = in.mouseX;
  f.mouseY[0] = f.recordedY = in.mouseY;

  MergeModifier(160, 161, 16);
  MergeModifier(162, 163, 17);
  MergeModifier(164, 165, 18);

  f.lastChar = in.lastChar;
  memcpy(f.keyboardString, in.keyboardString, sizeof f.keyboardString);
  f.lastKey = in.lastKey;
  f.currentKey = in.currentKey;
  memcpy(f.held, in.held, sizeof f.held);
  for (int k = 0; k < kInputKeys; ++k) {
    if (in.pressed[k]) f.pressed[k] = 1;
    if (in.released[k]) f.released[k] = 1;
  }

  f.lastButton[0] = in.lastButton;
  f.currentButton[0] = in.currentButton;
  memcpy(f.buttonHeld[0], in.buttonHeld, kInputButtons);
  f.wheelUp[0] = in.wheelUp;
  f.wheelDown[0] = in.wheelDown;
  for (int b = 0; b < kInputButtons; ++b) {
    if (in.buttonPressed[b]) f.buttonPressed[0][b] = 1;
    if (in.buttonReleased[b]) f.buttonReleased[0][b] = 1;
  }

  memset(in.pressed, 0, sizeof in.pressed);
  memset(in.released, 0, sizeof in.released);
  memset(in.buttonPressed, 0, sizeof in.buttonPressed);
  memset(in.buttonReleased, 0, sizeof in.buttonReleased);
  in.wheelUp = in.wheelDown = 0;
}

// --- event entry points -------------------------------------------------------------

int Input_TranslateKeysym(unsigned long keysym, int character) {
  for (const KeysymCode& k : kKeysymCodes)
    if (k.keysym == keysym) return k.code;
  const int c = character & 0xFF;
  return c == 0 ? 0 : toupper(c);
}

void Input_KeyDown(unsigned long keysym, int character) {
  KeyDown(Input_MapKey(Input_TranslateKeysym(keysym, character)));
}

void Input_CharTyped(int character) { CharTyped(character); }

void Input_KeyUp(unsigned long keysym, int character) {
  KeyUp(Input_MapKey(Input_TranslateKeysym(keysym, character)));
}

void Input_MouseDown(int button) {
  InputIncoming& in = g_InputIncoming;
  if (button == 5) {
    in.wheelDown = 1;
  } else if (button == 4) {
    in.wheelUp = 1;
  } else if (ValidButton(button)) {
    in.lastButton = in.currentButton = button;
    if (!in.buttonHeld[button - 1]) in.buttonPressed[button - 1] = 1;
    in.buttonHeld[button - 1] = 1;
  }
}

void Input_MouseUp(int button) {
  if (!ValidButton(button)) return;
  InputIncoming& in = g_InputIncoming;
  in.currentButton = 0;
  in.buttonHeld[button - 1] = 0;
  in.buttonPressed[button - 1] = 0;
  in.buttonReleased[button - 1] = 1;
}

void Input_SimulateKeyDown(int key) { KeyDown(Input_MapKey(key)); }
void Input_SimulateCharTyped(int character) { CharTyped(character); }
void Input_SimulateKeyUp(int key) { KeyUp(Input_MapKey(key)); }

// --- queries and setters --------------------------------------------------------------

bool Input_KeyHeld(int key) { return ValidKey(key) && g_InputFrame.held[key] != 0; }
bool Input_KeyPressed(int key) { return ValidKey(key) && g_InputFrame.pressed[key] != 0; }
bool Input_KeyReleased(int key) { return ValidKey(key) && g_InputFrame.released[key] != 0; }

bool Input_KeyboardCheck(int key) {
  if (key == 0 || key == 1) {
    bool any = false;
    for (int k = 0; k < kInputKeys && !any; ++k) any = g_InputFrame.held[k] != 0;
    return key == 1 ? any : !any;
  }
  return Input_KeyHeld(key);
}

int Input_GetLastChar() { return g_InputFrame.lastChar; }
void Input_SetLastChar(int code) { g_InputFrame.lastChar = g_InputIncoming.lastChar = code; }

const char* Input_GetKeyboardString() {
  char* writer = g_KeyboardText;
  for (int i = 0; i < kKeyboardStringMax && g_InputFrame.keyboardString[i] != 0; ++i) {
    uint32_t c = static_cast<uint32_t>(g_InputFrame.keyboardString[i]);
    if (c > 0x10FFFF) c = kUTF8_Truncated;
    UTF8_WriteChar(&writer, c);
  }
  *writer = '\0';
  return g_KeyboardText;
}

void Input_SetKeyboardString(const char* text) {
  InputFrame& f = g_InputFrame;
  int count = 0;
  if (text != nullptr) {
    const char* cursor = text;
    while (*cursor != '\0' && count < kKeyboardStringMax)
      f.keyboardString[count++] = static_cast<int32_t>(UTF8_ReadChar(&cursor));
  }
  f.keyboardString[count] = 0;
  g_InputIncoming.length = count;
  memcpy(g_InputIncoming.keyboardString, f.keyboardString, sizeof f.keyboardString);
}

int Input_GetLastKey() { return g_InputFrame.lastKey; }
void Input_SetLastKey(int key) {
  g_InputFrame.lastKey = g_InputIncoming.lastKey = key;
  g_InputIncoming.currentKey = 0;
}
int Input_GetCurrentKey() { return g_InputFrame.currentKey; }
void Input_SetCurrentKey(int key) {
  if (ValidKey(key)) g_InputFrame.currentKey = key;
}

int Input_GetLastButton(int device) { return ValidDevice(device) ? g_InputFrame.lastButton[device] : 0; }
void Input_SetLastButton(int button, int device) {
  if (ValidDevice(device) && ValidButton(button)) g_InputFrame.lastButton[device] = button;
}
int Input_GetMouseButton(int device) { return ValidDevice(device) ? g_InputFrame.currentButton[device] : 0; }
void Input_SetMouseButton(int button, int device) {
  if (ValidDevice(device) && ValidButton(button)) g_InputFrame.currentButton[device] = button;
}

bool Input_CheckMouseButton(int button, int device) {
  return ValidDevice(device) && ValidButton(button) && g_InputFrame.buttonHeld[device][button - 1] != 0;
}
bool Input_CheckMouseButtonPressed(int button, int device) {
  return ValidDevice(device) && ValidButton(button) && g_InputFrame.buttonPressed[device][button - 1] != 0;
}
bool Input_CheckMouseButtonReleased(int button, int device) {
  return ValidDevice(device) && ValidButton(button) && g_InputFrame.buttonReleased[device][button - 1] != 0;
}
bool Input_MouseWheelUp(int device) { return ValidDevice(device) && g_InputFrame.wheelUp[device] != 0; }
bool Input_MouseWheelDown(int device) { return ValidDevice(device) && g_InputFrame.wheelDown[device] != 0; }

void Input_ClearKey(int key) {
  if (!ValidKey(key)) return;
  g_InputFrame.held[key] = g_InputFrame.pressed[key] = g_InputFrame.released[key] = 0;
  g_InputIncoming.held[key] = g_InputIncoming.pressed[key] = g_InputIncoming.released[key] = 0;
}

void Input_ClearMouseButton(int button, int device) {
  if (!ValidDevice(device) || !ValidButton(button)) return;
  const int b = button - 1;
  g_InputFrame.buttonHeld[device][b] = g_InputFrame.buttonPressed[device][b] = g_InputFrame.buttonReleased[device][b] = 0;
  if (device == 0)
    g_InputIncoming.buttonHeld[b] = g_InputIncoming.buttonPressed[b] = g_InputIncoming.buttonReleased[b] = 0;
}

int Input_MapKey(int key) { return ValidKey(key) ? g_KeyMap[key] : key; }
void Input_SetKeyMap(int from, int to) {
  if (ValidKey(from)) g_KeyMap[from] = to;
}
void Input_ResetKeyMap() {
  for (int k = 0; k < kInputKeys; ++k) g_KeyMap[k] = k;
}

namespace {
// The map is the identity from the first moment, before any start-up.
const bool g_KeyMapReady = [] {
  Input_ResetKeyMap();
  return true;
}();
}  // namespace
