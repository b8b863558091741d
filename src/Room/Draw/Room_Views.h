// Views, cameras and the GUI layer of the room draw: the view update of each
// frame (views following an instance in games without layers, camera updates
// in games with them), the port mappings and port scale factors it leaves for
// the mouse mapping, the device size a room asks for, and the matrices and
// visible rectangle of the GUI layer, which is drawn after the room in window
// coordinates scaled to the GUI size.
//
// The state every part of the room draw shares is here too: the view
// rectangle that element and tile drawing cull against, the surface a view
// draws into and the time spent clearing.
#pragma once

#include <cstdint>

class CGLTexture;
class CRoom;

struct RoomDrawState {
  // The room rectangle that drawing culls against (left, top, right, bottom).
  int32_t viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;
  // The GL texture of the surface the current view draws into (null: none).
  CGLTexture* viewSurface = nullptr;
  // Microseconds spent clearing targets and showing the application surface
  // in the current frame.
  int64_t clearTime = 0;
  // The image of the cursor sprite drawn over the frame.
  float cursorImage = 0.0f;
};
extern RoomDrawState g_RoomDraw;

// display_set_gui_size and display_set_gui_maximise: a GUI size below 0 is
// the application surface's size (the window's when there is none); with
// maximise the scale and offset are the stored values.
// An offset that was not given (2 to the 31st) counts as 0.
constexpr float kGuiOffsetNotGiven = 2147483648.0f;
struct GUISettings {
  int32_t width = -1, height = -1;
  bool maximise = false;
  float maximiseScaleX = 1.0f, maximiseScaleY = 1.0f;
  float maximiseOffsetX = kGuiOffsetNotGiven, maximiseOffsetY = kGuiOffsetNotGiven;
};
extern GUISettings g_GUISettings;

// The view update of every frame, after the pre-draw event: removes every
// port mapping when views are off; otherwise updates each visible view
// (cameras with layers, followed instances without), registers the port
// mappings of the visible views and sets the port scale factors to the
// application surface size over the span of their ports.
void Room_UpdateViews();
// The new position of one axis of a view following an instance: floor(p) kept
// `border` inside the view (centred when the view is not wider than two
// borders), the view kept inside the room, the move limited to `speed` when
// that is 0 or more.
float View_FollowAxis(float at, float size, float p, float border, float roomSize, float speed);
// The device size a room asks for: the room size with views off, else the
// largest port corner of the visible views (8 at least), clamped to the
// display; set when it differs from the current device size.
void Room_SetDeviceSize();
void Room_DeviceSizeFor(const CRoom* room, int displayWidth, int displayHeight, int* width, int* height);

// The GUI matrix (16 floats), its inverse, the scales and offsets.
void GUI_BuildTransforms(float* matrix, float* inverse, float* scaleX, float* scaleY, float* offsetX, float* offsetY);
// Prepares drawing in GUI coordinates over the whole window and makes the GUI
// area seen in the window the current view rectangle.
void GUI_Setup();
// The GUI matrix as the view matrix, and the same rectangle. Both hand the
// window-to-GUI transform to the input layer (virtual keys, gestures and the
// device-to-GUI built-ins map window points through it).
void GUI_UpdateBounds();
