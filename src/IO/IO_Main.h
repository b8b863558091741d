// Keyboard and mouse state as scripts see it. The X event loop writes the
// incoming half as events arrive; once per frame Input_Update latches it into
// the frame half, which stays constant while the game's events run. Held flags
// last until the release; pressed, released and wheel flags last one frame.
// Key codes are 0..255 (the runner's vk_ numbering, letters and digits as
// their upper-case ASCII codes); buttons are 1 left, 2 right, 3 middle; there
// are ten mouse devices of which only device 0 receives events here. Every
// query outside those ranges answers false or 0 and every setter ignores it.
#pragma once

#include <cstdint>

constexpr int kInputKeys = 256;
constexpr int kInputDevices = 10;
constexpr int kInputButtons = 3;
constexpr int kKeyboardStringMax = 1024;  // characters; one more slot holds the terminator

// The frame half, field by field in the order a recorded frame keeps them.
struct InputFrame {
  int32_t lastChar;
  int32_t keyboardString[kKeyboardStringMax + 1];
  int32_t lastKey;
  int32_t currentKey;
  uint8_t held[kInputKeys];
  uint8_t released[kInputKeys];
  uint8_t pressed[kInputKeys];
  int32_t lastButton[kInputDevices];
  int32_t currentButton[kInputDevices];
  uint8_t buttonHeld[kInputDevices][kInputButtons];
  uint8_t buttonReleased[kInputDevices][kInputButtons];
  uint8_t buttonPressed[kInputDevices][kInputButtons];
  uint8_t wheelUp[kInputDevices];
  uint8_t wheelDown[kInputDevices];
  int32_t mouseX[kInputDevices];
  int32_t mouseY[kInputDevices];
  int32_t recordedX, recordedY;  // device 0's pointer as latched
};

// One recorded frame: the fields above in order, with 8 reserved zero bytes
// before the pointer position.
constexpr int kInputRecordSize = 5086;

// The incoming half: what the event loop has reported since the last latch.
struct InputIncoming {
  int32_t lastChar;
  int32_t keyboardString[kKeyboardStringMax + 1];
  int32_t length;
  int32_t lastKey;
  int32_t currentKey;
  int32_t previousKey;  // the key that was current before the latest press
  uint8_t held[kInputKeys];
  uint8_t released[kInputKeys];
  uint8_t pressed[kInputKeys];
  int32_t lastButton;
  int32_t currentButton;
  uint8_t buttonHeld[kInputButtons];
  uint8_t buttonReleased[kInputButtons];
  uint8_t buttonPressed[kInputButtons];
  uint8_t wheelUp, wheelDown;
  int32_t mouseX, mouseY;  // window pixels, written by the event loop
};

extern InputFrame g_InputFrame;
extern InputIncoming g_InputIncoming;

// Connects the input state to the built-in variables (keyboard_key,
// keyboard_string, mouse_button ...) and to io_clear's callers below.
void Input_RegisterServices();

// Start-up, shutdown and the frame.
void Input_Startup();
void Input_Shutdown();
void Input_Update();
void Input_LatchFrame();
void Input_ClearAll();

// Recording and playback ("-record" / "-playback", playback first): the file
// opened by Input_Startup and closed by Input_Shutdown. A file that cannot be
// opened, read or written is reported on the console and input stays (or
// becomes) live. While playing, each frame's half comes from the file; at its
// end the last frame stays (its held keys held) and live input is not latched.
// A gzipped recording plays as the recording it holds; a file whose first
// record cannot be one (a flag other than 0 or 1, reserved bytes not zero)
// is refused with a message naming it.
bool Input_OpenFile(const char* name, bool record);
void Input_CloseFile();
bool Input_Recording();
bool Input_PlayingBack();
void Input_RecordFrame();
void Input_PlaybackFrame();

// The X event loop's entry points. `character` is the first byte of the key's
// text (0 when none); X buttons 1..5 arrive as 1, 3, 2, 4, 5 (4 and 5 are the
// wheel).
int Input_TranslateKeysym(unsigned long keysym, int character);
void Input_KeyDown(unsigned long keysym, int character);
void Input_CharTyped(int character);
void Input_KeyUp(unsigned long keysym, int character);
void Input_MouseDown(int button);
void Input_MouseUp(int button);

// keyboard_key_press and keyboard_key_release.
void Input_SimulateKeyDown(int key);
void Input_SimulateCharTyped(int character);
void Input_SimulateKeyUp(int key);

// Queries on the frame half.
bool Input_KeyHeld(int key);
bool Input_KeyPressed(int key);
bool Input_KeyReleased(int key);
// The held test with vk_nokey (0: no key held) and vk_anykey (1: any held).
bool Input_KeyboardCheck(int key);

int Input_GetLastChar();
void Input_SetLastChar(int code);
// UTF-8 text valid until the next call.
const char* Input_GetKeyboardString();
void Input_SetKeyboardString(const char* text);
int Input_GetLastKey();
void Input_SetLastKey(int key);
int Input_GetCurrentKey();
void Input_SetCurrentKey(int key);

int Input_GetLastButton(int device);
void Input_SetLastButton(int button, int device);
int Input_GetMouseButton(int device);
void Input_SetMouseButton(int button, int device);
bool Input_CheckMouseButton(int button, int device);
bool Input_CheckMouseButtonPressed(int button, int device);
bool Input_CheckMouseButtonReleased(int button, int device);
bool Input_MouseWheelUp(int device);
bool Input_MouseWheelDown(int device);

void Input_ClearKey(int key);
void Input_ClearMouseButton(int button, int device);

// Key remapping: every incoming key code goes through the map.
int Input_MapKey(int key);
void Input_SetKeyMap(int from, int to);
void Input_ResetKeyMap();
