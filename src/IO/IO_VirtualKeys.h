// Virtual keys: up to 128 rectangles in GUI coordinates that act as a key or a
// mouse button when a touch point falls inside them, and that can be drawn
// over the frame as plain white quads. Scripts add them, the game's
// options.ini may declare them ("IO_VIRTUAL_BUTTONS"), the room end frees
// them all, and saved games carry them.
//
// The records exist from Input_Startup to Input_Shutdown; before and after,
// every operation does nothing (and finding a free record finds none). The
// script handle of a record is its index + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IniFile;

constexpr int kVirtualKeyCount = 128;
constexpr uint16_t kVirtualKeyInUse = 1;
constexpr uint16_t kVirtualKeyVisible = 2;
constexpr int32_t kVirtualKeyStateVersion = 852;

struct VirtualKey {
  uint16_t flags;
  uint16_t index;
  int32_t x, y, right, bottom, width, height;
  int32_t u, v;  // texture offsets of a declaration; kept and saved, not drawn
  int32_t key;
  int32_t button;
};

// A touch on the window: a negative status marks a new touch to test.
struct TouchPoint {
  int32_t status;
  int32_t x, y;  // window pixels
};
constexpr int kTouchPoints = 128;
extern TouchPoint g_TouchPoints[kTouchPoints];

void VirtualKeys_Create();
void VirtualKeys_Free();
// The record count (128 while the records exist, 0 otherwise; a loaded state
// may set a smaller one).
int VirtualKey_Count();
VirtualKey* VirtualKey_Get(int index);
VirtualKey* VirtualKey_FindFree();
// Sets the key's rectangle; its right and bottom edges keep the end of the
// int32 range that a position and size past it reach.
void VirtualKey_SetBox(VirtualKey* key, int32_t x, int32_t y, int32_t width, int32_t height);
void VirtualKey_Delete(int index);
void VirtualKey_DeleteAll();

// The "IO_VIRTUAL_BUTTONS" declarations of options.ini (an IniFile*).
void Input_LoadVirtualButtons(void* ini);
// The "TEXTURE" text of the declarations, and the "CLICK_ON_TAP" flag of
// "IPAD_OPTIONS": read and kept, used by nothing.
const char* VirtualKeys_Texture();
bool VirtualKeys_ClickOnTap();

// The window-to-GUI transform (4 x 4, row vectors) that the room drawing
// keeps, and the GUI size set by the display built-ins (-1: the device size).
void VirtualKeys_SetGuiTransform(const float* matrix);
void VirtualKeys_SetGuiSize(int32_t width, int32_t height);
// A window point through that transform into GUI coordinates.
void GUI_TransformPoint(float x, float y, float* gx, float* gy);

// Once per frame after the latch: touches inside in-use records become key or
// button presses, holds and releases of the frame.
void VirtualKeys_Process();
// Once per frame after the frame step: the visible records as white quads.
void VirtualKey_DrawAll();
// The quads VirtualKey_DrawAll draws, as window rectangles (x0, y0, x1, y1).
std::vector<float> VirtualKey_DrawRectangles();

// The saved-state block: version 852, count, then per record flags and index
// as 16-bit and the ten 32-bit fields, little-endian, each value at a multiple
// of the alignment counted from the start of the block (zero bytes between).
void VirtualKey_WriteState(std::vector<uint8_t>* out, int32_t alignment = 1);
// False (nothing changed) for another version, a count above 128 or data that
// ends early; *used gets the bytes read.
bool VirtualKey_ReadState(const uint8_t* data, size_t size, size_t* used, int32_t alignment = 1);
