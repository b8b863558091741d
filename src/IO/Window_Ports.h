// Where the room lies in the window. Each room draw records, per visible
// view, the view's rectangle in the room and its port (the rectangle of the
// back buffer it is drawn into), with the view's angle, its target surface
// and its camera; the pointer's window position turns into room coordinates
// through them, and room coordinates back into window pixels. The
// application surface may sit letterboxed in the window to keep its aspect
// ratio; every mapping first removes that margin.
//
// Mappings describe the last drawn frame. An index outside 0..31, an inactive
// mapping or a port (or view) of zero size produces no mapping: the callers
// keep their defaults. With cameras in use, the mapping goes through the
// view's camera's matrices; otherwise through the view rectangle and angle.
#pragma once

#include <cstdint>

constexpr int kPortMappings = 32;

struct PortMapping {
  bool active;
  float viewX, viewY, viewW, viewH;
  float portX, portY, portW, portH;
  float angle;
  int32_t surfaceId;
  int32_t cameraId;
};

extern PortMapping g_PortMappings[kPortMappings];
// The application surface over the span of all visible ports (1 after room
// preparation).
extern float g_PortScaleX, g_PortScaleY;

// The window values the mapping reads, kept here.
struct WindowPlacement {
  bool applicationSurfaceEnabled = true;  // application_surface_enable
  bool applicationSurfaceInUse = true;    // copied from the enabled flag by each room draw
  bool keepAspect = false;                // header flag bit 4
  int32_t applicationWidth = 0;           // the application surface's size (room draw)
  int32_t applicationHeight = 0;
  bool applicationSurfaceDraw = true;     // application_surface_draw_enable
  int32_t restoreWidth = -1;              // the size it gets back when enabled again
  int32_t restoreHeight = -1;
  // Stored by window_set_min_width and its siblings; nothing applies them.
  int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
};
extern WindowPlacement g_WindowPlacement;

void Window_InitPorts();
void PortMapping_Set(int index, int32_t surfaceId, int32_t cameraId, float portX, float portY, float portW,
                     float portH, float viewX, float viewY, float viewW, float viewH, float angle);
void PortMapping_Remove(int index);
bool PortMapping_WindowToRoom(int index, int wx, int wy, int* rx, int* ry);
void PortMapping_RoomToWindow(int index, int* wx, int* wy, float rx, float ry);
int PortMapping_FindView(int wx, int wy);
void Window_ToRoom(int wx, int wy, int* rx, int* ry);
void Window_GetApplicationPosition(int* x0, int* y0, int* x1, int* y1);

// mouse_x and its kin: the frame pointer of a device (0..9) in the room.
int Input_GetMouseRoomX(int device);
int Input_GetMouseRoomY(int device);
// window_view_mouse_get_x/y: device 0's pointer through one view; its window
// position itself when the view has no mapping.
int Input_GetViewMouseX(int view);
int Input_GetViewMouseY(int view);
void Window_SetMinWidth(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxHeight(int32_t value);

// Colour packing for the drawing code: an alpha 0..1 as a byte (clamped,
// truncated); (d << 24) | a << 16 | b << 8 | c from the low bytes; a colour's
// low 24 bits under an alpha byte.
uint8_t Colour_AlphaToByte(float alpha);
uint32_t Colour_MakeARGB(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alpha);

// window_view_mouse_set: moves the pointer to a room position seen through a view.
void Window_SetViewMouse(int view, float rx, float ry);
