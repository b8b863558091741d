// Virtual keys, the GUI size and the pointer devices of the platform-service
// family. The virtual-key records and the pointer positions belong to the
// input layer; the GUI transform is built by the room drawing from the size
// settings written here.
#include <cmath>

#include "Function/Zarq_Internal.h"
#include "Graphics/Graphics_Surface.h"
#include "IO/IO_Main.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/Linux/Window_Main.h"
#include "IO/Window_Ports.h"
#include "Room/Draw/Room_Views.h"

namespace zarq {
namespace {

// ---- Virtual keys ----------------------------------------------------------------

void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  // Every argument first: one whose valueOf adds a key must not be handed the
  // record this call then takes.
  auto whole = [&](int n) { return n < argc ? Arg_GetInt32(args, n) : 0; };
  const int32_t x = whole(0), y = whole(1), width = whole(2), height = whole(3);
  const int32_t code = IntArg(argc, args, 4);
  VirtualKey* key = VirtualKey_FindFree();
  if (key == nullptr) return;
  VirtualKey_SetBox(key, x, y, width, height);
  key->key = code;
  key->u = key->v = key->button = 0;
  key->flags = kVirtualKeyInUse;  // hidden until shown
  SetReal(result, key->index + 1);
}

// The record a handle names, in use or not; null (after the report) for a
// handle outside 1..128.
VirtualKey* KeyOfHandle(int argc, Args args) {
  const int32_t handle = IntArg(argc, args, 0);
  if (handle < 1 || handle > kVirtualKeyCount) {
    Error_Report("Illegal virtual key handle", false);
    return nullptr;
  }
  return VirtualKey_Get(handle - 1);
}

void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int argc, Args args) {
  if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags = 0;
}
void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int argc, Args args) {
  if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags |= kVirtualKeyVisible;
}
void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int argc, Args args) {
  if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags &= static_cast<uint16_t>(~kVirtualKeyVisible);
}

const Entry kVirtualKeys[] = {
    {"Zarq_AddVirtualKey", F_VirtualKeyAdd, 5},    {"Zarq_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"Zarq_ShowVirtualKey", F_VirtualKeyShow, 1},  {"Zarq_HideVirtualKey", F_VirtualKeyHide, 1},
    {"virtual_key_add", F_VirtualKeyAdd, 5},       {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},     {"virtual_key_hide", F_VirtualKeyHide, 1},
};

// ---- Pointer devices -------------------------------------------------------------

bool ValidDevice(int32_t device) { return device >= 0 && device < kInputDevices; }

// -1: any of the three buttons; 0: none of them; 1..3: that one.
template <bool (*Check)(int, int)>
void F_DeviceButton(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const int32_t device = IntArg(argc, args, 0), button = IntArg(argc, args, 1);
  bool answer = false;
  if (button == -1 || button == 0) {
    bool any = false;
    for (int b = 1; b <= kInputButtons; ++b) any = any || Check(b, device);
    answer = button == -1 ? any : !any;
  } else if (button >= 1 && button <= kInputButtons) {
    answer = Check(button, device);
  }
  SetReal(result, answer ? 1 : 0);
}

void F_DeviceMouseX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, Input_GetMouseRoomX(IntArg(argc, args, 0)));
}
void F_DeviceMouseY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, Input_GetMouseRoomY(IntArg(argc, args, 0)));
}

int32_t RawX(int32_t device) { return ValidDevice(device) ? g_InputFrame.mouseX[device] : 0; }
int32_t RawY(int32_t device) { return ValidDevice(device) ? g_InputFrame.mouseY[device] : 0; }

void F_DeviceMouseRawX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, RawX(IntArg(argc, args, 0)));
}
void F_DeviceMouseRawY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, RawY(IntArg(argc, args, 0)));
}

// The device's window position through the window-to-GUI transform; the
// result is left alone for a device outside 0..9.
void F_DeviceMouseXToGui(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const int32_t device = IntArg(argc, args, 0);
  if (!ValidDevice(device)) return;
  float gx = 0, gy = 0;
  GUI_TransformPoint(static_cast<float>(RawX(device)), static_cast<float>(RawY(device)), &gx, &gy);
  SetReal(result, std::floor(gx));
}
void F_DeviceMouseYToGui(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const int32_t device = IntArg(argc, args, 0);
  if (!ValidDevice(device)) return;
  float gx = 0, gy = 0;
  GUI_TransformPoint(static_cast<float>(RawX(device)), static_cast<float>(RawY(device)), &gx, &gy);
  SetReal(result, std::floor(gy));
}

// No motion sensor and no on-screen keypad here.
void F_Zero(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, 0); }

const Entry kDeviceInput[] = {
    {"Zarq_MouseCheckButton", F_DeviceButton<Input_CheckMouseButton>, 2},
    {"Zarq_MouseCheckButtonPressed", F_DeviceButton<Input_CheckMouseButtonPressed>, 2},
    {"Zarq_MouseCheckButtonReleased", F_DeviceButton<Input_CheckMouseButtonReleased>, 2},
    {"Zarq_MouseX", F_DeviceMouseX, 1},
    {"Zarq_MouseY", F_DeviceMouseY, 1},
    {"Zarq_MouseXRaw", F_DeviceMouseRawX, 1},
    {"Zarq_MouseYRaw", F_DeviceMouseRawY, 1},
    {"Zarq_GetTiltX", F_Zero, 0},
    {"Zarq_GetTiltY", F_Zero, 0},
    {"Zarq_GetTiltZ", F_Zero, 0},
    {"Zarq_IsKeypadOpen", F_Zero, 0},
    {"device_mouse_check_button", F_DeviceButton<Input_CheckMouseButton>, 2},
    {"device_mouse_check_button_pressed", F_DeviceButton<Input_CheckMouseButtonPressed>, 2},
    {"device_mouse_check_button_released", F_DeviceButton<Input_CheckMouseButtonReleased>, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1},
    {"device_get_tilt_x", F_Zero, 0},
    {"device_get_tilt_y", F_Zero, 0},
    {"device_get_tilt_z", F_Zero, 0},
    {"device_is_keypad_open", F_Zero, 0},
};

// While the GUI layer is being drawn the new settings apply at once.
void ApplyNow() {
  VirtualKeys_SetGuiSize(g_GUISettings.width, g_GUISettings.height);
  if (g_DrawingGUI) GUI_UpdateBounds();
}

}  // namespace

void GuiSize_Reset() {
  g_GUISettings = GUISettings{};
  VirtualKeys_SetGuiSize(-1, -1);
}

// ---- GUI size --------------------------------------------------------------------

// The setters read every argument before they change a setting: one whose
// valueOf throws leaves the built-in with the settings as they were.
void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const int32_t width = IntArg(argc, args, 0), height = IntArg(argc, args, 1);
  g_GUISettings.width = width;
  g_GUISettings.height = height;
  g_GUISettings.maximise = false;
  g_GUISettings.maximiseScaleX = g_GUISettings.maximiseScaleY = 1.0f;
  g_GUISettings.maximiseOffsetX = g_GUISettings.maximiseOffsetY = kGuiOffsetNotGiven;
  ApplyNow();
  SetReal(result, 0);
}

void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int argc, Args args) {
  float given[] = {1.0f, 1.0f, kGuiOffsetNotGiven, kGuiOffsetNotGiven};  // x and y scale, x and y offset
  for (int i = 0; i < argc && i < 4; ++i) given[i] = Arg_GetFloat(args, i);
  g_GUISettings.maximise = true;
  g_GUISettings.maximiseScaleX = given[0];
  g_GUISettings.maximiseScaleY = given[1];
  g_GUISettings.maximiseOffsetX = given[2];
  g_GUISettings.maximiseOffsetY = given[3];
  g_GUISettings.width = g_GUISettings.height = -1;
  ApplyNow();
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, g_GUISettings.width >= 0 ? g_GUISettings.width : OS_GetWindowWidth());
}

void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, g_GUISettings.height >= 0 ? g_GUISettings.height : OS_GetWindowHeight());
}

void RegisterVirtualKeys() { AddAll(kVirtualKeys); }
void RegisterDeviceInput() { AddAll(kDeviceInput); }

}  // namespace zarq
