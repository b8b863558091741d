// Virtual keys (see IO_VirtualKeys.h).
#include "IO/IO_VirtualKeys.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "Base/IniFile.h"
#include "Code/Code_Constant.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "IO/IO_Main.h"
#include "IO/Window_Ports.h"
#include "Javascript/Value_Convert.h"

// Turns touch points into key and mouse button state through rectangular on-screen buttons, and
// draws and saves those buttons. Declarations read from the options wait in a list until the
// records exist, then are copied into free ones. Each processing pass maps pending touches into
// GUI space, builds a bit mask of the touched records and compares it with the previous pass's
// mask to set flags in the input frame. A record whose flags are 0 is free, which creation, lookup
// and deletion all rely on. Drawing scales the same boxes from GUI units to the window.
TouchPoint g_TouchPoints[kTouchPoints];

namespace {

// Owned array of kVirtualKeyCount records, null outside Create and Free. Pointers handed out by
// VirtualKey_Get and VirtualKey_FindFree dangle after either call.
VirtualKey* g_Keys = nullptr;
int g_Count = 0;
// Bit j is set when record j was touched in the last pass, so it must be reset whenever the array
// is replaced.
uint32_t g_PreviousMask = 0;
std::string g_Texture;
bool g_ClickOnTap = false;
float g_GuiTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// A negative size means the device size is used instead when the boxes are scaled for drawing.
int32_t g_GuiWidth = -1, g_GuiHeight = -1;
// The buttons the game's options declare. The options are read while the game
// loads, before the input start-up makes the records; the declarations wait
// here and take their records when the records exist (at once when they
// already do), so they are in use from the game's first frame.
std::vector<VirtualKey> g_Declared;

// The value of a built-in constant named by text, ignoring case; 0 when none.
int32_t ConstantLowByte(const char* text) {
  RValue* value = Code_Constant_GetValue(text);
  if (value == nullptr) return 0;
  // Only the low eight bits survive, so the result is within 0..255: 257 gives 1 and -1 gives 255.
  return static_cast<int32_t>(static_cast<int64_t>(RValue_ToReal(value)) & 0xFF);
}

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Text without a prefix yields its first byte alone, so "A" gives 65. An MB_ name gives 0 here
// because VirtualKeys_Process looks at the button only when the key is 0.
int32_t KeyOf(const char* text) {
  if (text == nullptr) return 0;
  if (StartsWith(text, "VK_")) return ConstantLowByte(text);
  if (StartsWith(text, "MB_")) return 0;
  if (text[0] == '\0' || isspace(static_cast<unsigned char>(text[0]))) return 0;
  return static_cast<unsigned char>(text[0]);
}

int32_t ButtonOf(const char* text) {
  if (text == nullptr || !StartsWith(text, "MB_")) return 0;
  return ConstantLowByte(text);
}

// Little-endian writer of the saved-state block, each value at the alignment.
struct Writer {
  std::vector<uint8_t>* out;
  // At least 1, since Put and Take divide by it. Padding is counted from the start of the whole
  // output vector, while Reader counts from its data pointer, so the two agree when the block
  // begins at a multiple of the alignment.
  size_t alignment;
  void Put(uint32_t v, int bytes) {
    while (out->size() % alignment != 0) out->push_back(0);
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Put16(uint16_t v) { Put(v, 2); }
  void Put32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
};

// Little-endian reader over a byte range; fails once the data runs out.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t alignment = 1;
  size_t at = 0;
  bool ok = true;
  uint32_t Take(int bytes) {
    // Skips the writer's padding: with alignment 4, offset 10 moves to 12. Capping at size keeps
    // the unsigned subtraction below from wrapping.
    if (at % alignment != 0) at = std::min(size, at + alignment - at % alignment);
    if (!ok || size - at < static_cast<size_t>(bytes)) {
      // The failure sticks and later reads return 0, so a caller can read a whole run of fields
      // and test ok once at the end.
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    at += static_cast<size_t>(bytes);
    return v;
  }
  int32_t S32() { return static_cast<int32_t>(Take(4)); }
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
};

// Each declaration takes the first free record; with none free it is skipped.
void TakeDeclared() {
  if (g_Keys == nullptr) return;
  for (const VirtualKey& declared : g_Declared) {
    VirtualKey* key = nullptr;
    for (int i = 0; i < g_Count && key == nullptr; ++i)
      if (g_Keys[i].flags == 0) key = &g_Keys[i];
    if (key == nullptr) return;  // every later declaration would be skipped as well
    // The copy would overwrite the record's own index with the declaration's 0, so it is saved and
    // put back.
    const uint16_t index = key->index;
    *key = declared;
    key->index = index;
  }
}

}  // namespace

void VirtualKeys_Create() {
  delete[] g_Keys;
  g_Keys = new VirtualKey[kVirtualKeyCount]();
  for (int i = 0; i < kVirtualKeyCount; ++i) g_Keys[i].index = static_cast<uint16_t>(i);
  g_Count = kVirtualKeyCount;
  g_PreviousMask = 0;
  TakeDeclared();
}

void VirtualKeys_Free() {
  delete[] g_Keys;
  g_Keys = nullptr;
  g_Count = 0;
  g_PreviousMask = 0;
  g_Declared.clear();  // the next pass reads its options again
}

int VirtualKey_Count() { return g_Count; }

VirtualKey* VirtualKey_Get(int index) {
  return g_Keys != nullptr && index >= 0 && index < g_Count ? &g_Keys[index] : nullptr;
}

VirtualKey* VirtualKey_FindFree() {
  for (int i = 0; i < g_Count && g_Keys != nullptr; ++i)
    if (g_Keys[i].flags == 0) return &g_Keys[i];
  return nullptr;
}

void VirtualKey_Delete(int index) {
  // Clearing all the flags frees the record and also stops it being touched or drawn; the other
  // fields stay until it is reused.
  if (VirtualKey* key = VirtualKey_Get(index)) key->flags = 0;
}

// Keeps right and bottom in step with the position and size. The sums are made in 64 bits and
// clamped, so x 2147483640 with width 100 gives right 2147483647 instead of overflowing.
void VirtualKey_SetBox(VirtualKey* key, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto edge = [](int32_t from, int32_t size) {
    return int32_t(std::clamp<int64_t>(int64_t(from) + size, INT32_MIN, INT32_MAX));
  };
  key->x = x;
  key->y = y;
  key->width = width;
  key->height = height;
  key->right = edge(x, width);
  key->bottom = edge(y, height);
}

void VirtualKey_DeleteAll() {
  for (int i = 0; i < g_Count && g_Keys != nullptr; ++i) g_Keys[i].flags = 0;
}

void Input_LoadVirtualButtons(void* document) {
  auto* ini = static_cast<IniFile*>(document);
  if (ini == nullptr) return;
  const int n = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
  const char* texture = ini->ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", nullptr);
  // A std::string can't be built from a null pointer, so a missing entry becomes empty text.
  g_Texture = texture != nullptr ? texture : "";
  g_Declared.clear();
  for (int i = 0; i < n && i < kVirtualKeyCount; ++i) {
    const std::string section = "IO_BUTTON_" + std::to_string(i);
    const char* s = section.c_str();
    VirtualKey key{};
    const int32_t x = ini->ReadInt(s, "X", 0), y = ini->ReadInt(s, "Y", 0);
    const int32_t width = ini->ReadInt(s, "W", 0), height = ini->ReadInt(s, "H", 0);
    VirtualKey_SetBox(&key, x, y, width, height);
    key.u = ini->ReadInt(s, "U", 0);
    key.v = ini->ReadInt(s, "V", 0);
    key.key = KeyOf(ini->ReadString(s, "KEY", nullptr));
    key.button = ButtonOf(ini->ReadString(s, "BUTTON", nullptr));
    key.flags = kVirtualKeyInUse;
    g_Declared.push_back(key);
  }
  g_ClickOnTap = ini->ReadInt("IPAD_OPTIONS", "CLICK_ON_TAP", 0) != 0;
  TakeDeclared();
}

// The pointer is good until the next Input_LoadVirtualButtons assigns the string.
const char* VirtualKeys_Texture() { return g_Texture.c_str(); }
bool VirtualKeys_ClickOnTap() { return g_ClickOnTap; }

void VirtualKeys_SetGuiTransform(const float* matrix) { memcpy(g_GuiTransform, matrix, sizeof g_GuiTransform); }
void VirtualKeys_SetGuiSize(int32_t width, int32_t height) {
  g_GuiWidth = width;
  g_GuiHeight = height;
}

void GUI_TransformPoint(float x, float y, float* gx, float* gy) {
  const float* m = g_GuiTransform;
  *gx = x * m[0] + y * m[4] + m[12];
  *gy = x * m[1] + y * m[5] + m[13];
}

void VirtualKeys_Process() {
  if (g_Keys == nullptr) return;
  const float* m = g_GuiTransform;
  uint32_t mask = 0;
  for (TouchPoint& touch : g_TouchPoints) {
    // Only a negative status marks a touch as waiting. It is set to 0 once used, so a finger that
    // stays down keeps its button touched only if the status is negative again by the next pass.
    if (touch.status >= 0) continue;
    const float tx = static_cast<float>(touch.x), ty = static_cast<float>(touch.y);
    const int32_t gx = static_cast<int32_t>(tx * m[0] + ty * m[4] + m[12]);
    const int32_t gy = static_cast<int32_t>(tx * m[1] + ty * m[5] + m[13]);
    // The mask has 32 bits, and a shift by 32 or more would be undefined, so records from 32 on
    // take no touches.
    for (int j = 0; j < g_Count && j < 32; ++j) {
      const VirtualKey& k = g_Keys[j];
      // Right and bottom are exclusive: x 10 with width 20 covers 10 to 29, and adjoining boxes
      // don't share a pixel.
      if ((k.flags & kVirtualKeyInUse) != 0 && k.x <= gx && gx < k.right && k.y <= gy && gy < k.bottom)
        mask |= 1u << j;
    }
    touch.status = 0;
  }
  InputFrame& f = g_InputFrame;
  for (int j = 0; j < g_Count && j < 32; ++j) {
    const VirtualKey& k = g_Keys[j];
    if ((k.flags & kVirtualKeyInUse) == 0) continue;
    const bool now = (mask >> j) & 1u, before = (g_PreviousMask >> j) & 1u;
    // Exactly one of these is set when either pass saw a touch: off then on is pressed, on then on
    // is held, on then off is released.
    const uint8_t pressed = now && !before, released = before && !now, held = now && before;
    if (k.key != 0) {
      // VirtualKey_ReadState accepts any key number, so the range is checked before it indexes the
      // frame arrays.
      if (k.key < 0 || k.key >= kInputKeys) continue;
      // OR keeps flags already set by the keyboard or by another record with the same key.
      f.pressed[k.key] |= pressed;
      f.released[k.key] |= released;
      f.held[k.key] |= held;
    } else if (k.button >= 1 && k.button <= kInputButtons) {
      f.buttonPressed[0][k.button - 1] |= pressed;
      f.buttonReleased[0][k.button - 1] |= released;
      f.buttonHeld[0][k.button - 1] |= held;
    }
  }
  g_PreviousMask = mask;
}

std::vector<float> VirtualKey_DrawRectangles() {
  std::vector<float> out;
  if (g_Keys == nullptr) return out;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  const float gw = static_cast<float>(g_GuiWidth >= 0 ? g_GuiWidth : g_DeviceWidth);
  const float gh = static_cast<float>(g_GuiHeight >= 0 ? g_GuiHeight : g_DeviceHeight);
  // The application area is taken to have equal borders on opposite sides. With device width 1000,
  // x0 100 and GUI width 400, sw is 800 and x 200 lands at 200 / 400 * 800 + 100 = 500.
  const float sw = static_cast<float>(g_DeviceWidth - 2 * x0), sh = static_cast<float>(g_DeviceHeight - 2 * y0);
  for (int i = 0; i < g_Count; ++i) {
    const VirtualKey& k = g_Keys[i];
    if ((k.flags & kVirtualKeyVisible) == 0) continue;
    out.push_back(static_cast<float>(k.x) / gw * sw + static_cast<float>(x0));
    out.push_back(static_cast<float>(k.y) / gh * sh + static_cast<float>(y0));
    out.push_back(static_cast<float>(k.right) / gw * sw + static_cast<float>(x0));
    out.push_back(static_cast<float>(k.bottom) / gh * sh + static_cast<float>(y0));
  }
  return out;
}

void VirtualKey_DrawAll() {
  const std::vector<float> rects = VirtualKey_DrawRectangles();
  if (rects.empty()) return;
  const int count = static_cast<int>(rects.size() / 4);
  // The overlay's drawing state: window pixels (origin at the top left, y
  // downwards), world identity, and no z-test, culling or fog the game left
  // on, which would move, hide or tint the keys. The game's render states
  // come back at the end.
  DebugOverlay_BeginDraw();
  auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutTextured, 6 * count));
  // Without vertex space nothing is drawn, but DebugOverlay_EndDraw must still run to restore the
  // game's states.
  if (v != nullptr) {
    for (int i = 0; i < count; ++i) {
      const float X0 = rects[4 * i], Y0 = rects[4 * i + 1], X1 = rects[4 * i + 2], Y1 = rects[4 * i + 3];
      const float corners[6][2] = {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X1, Y1}, {X0, Y1}, {X0, Y0}};
      for (const auto& c : corners) *v++ = VertexTC{0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
    }
  }
  DebugOverlay_EndDraw();
}

// The field order must match VirtualKey_ReadState exactly. With alignment 1 a record takes 44
// bytes; with alignment 4 each 16-bit value starts its own 4-byte slot, making 48.
void VirtualKey_WriteState(std::vector<uint8_t>* out, int32_t alignment) {
  Writer w{out, alignment > 1 ? static_cast<size_t>(alignment) : 1};
  w.Put32(kVirtualKeyStateVersion);
  w.Put32(g_Count);
  for (int i = 0; i < g_Count; ++i) {
    const VirtualKey& k = g_Keys[i];
    w.Put16(k.flags);
    w.Put16(k.index);
    for (int32_t field : {k.x, k.y, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button})
      w.Put32(field);
  }
}

bool VirtualKey_ReadState(const uint8_t* data, size_t size, size_t* used, int32_t alignment) {
  Reader in{data, size, alignment > 1 ? static_cast<size_t>(alignment) : 1};
  if (used != nullptr) *used = 0;
  if (in.S32() != kVirtualKeyStateVersion || !in.ok) return false;
  const int32_t count = in.S32();
  if (!in.ok || count < 0 || count > kVirtualKeyCount || g_Keys == nullptr) return false;
  VirtualKey staged[kVirtualKeyCount];
  // Records are read into a copy, so truncated data leaves the live ones untouched. Starting from
  // the live records preserves those past count.
  memcpy(staged, g_Keys, sizeof staged);
  for (int i = 0; i < count; ++i) {
    VirtualKey& k = staged[i];
    k.flags = in.U16();
    k.index = in.U16();
    for (int32_t* field : {&k.x, &k.y, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button})
      *field = in.S32();
  }
  if (!in.ok) return false;
  memcpy(g_Keys, staged, sizeof staged);
  g_Count = count;
  if (used != nullptr) *used = in.at;
  return true;
}
