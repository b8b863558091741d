// Surfaces: off-screen render targets that scripts create, draw into and draw
// from. A surface is a render-target texture page plus a small record under
// an integer id. Ids count up and are never reused below the counter, so a
// script holding the id of a freed surface never reaches a newer one.
//
// The surface stack redirects drawing: setting slot 0's target pushes the
// viewport, the view area (or the active camera's rectangle and matrices), the
// culling-off flag and the four current targets; resetting pops them. It holds
// at most 17 entries; every set of slot 0 pushes, even the set of the surface
// that already is the target, so every set needs its reset. Slots 1..3 change
// a colour attachment of the current framebuffer and push nothing.
//
// A missing id is never an error of the table: lookups give null or -1 and
// draws draw nothing; the calls that the scripts' mistakes reach raise or
// report the messages their callers rely on.
#pragma once

#include <cstdint>

struct SurfaceRecord {
  int32_t id;
  int32_t texture;  // texture page index, -1 after the texture was released
  int32_t width, height;
};

constexpr int kSurfaceStackSize = 17;
constexpr int kSurfaceSlots = 4;
// The application surface id while there is none.
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEADu);

extern int32_t g_ApplicationSurface;
// A size asked for the application surface (surface_resize); whoever owns the
// application surface applies it at its next opportunity and clears `pending`.
struct ApplicationSurfaceResize {
  bool pending = false;
  int32_t width = 0, height = 0;
};
extern ApplicationSurfaceResize g_ApplicationSurfaceResize;
// Set by script projections: culling is off while they are in force.
extern bool g_CullingOff;
// Set by the room draw while it runs the GUI events: an emptied stack then
// gets the GUI view back instead of the saved view.
extern bool g_DrawingGUI;
// The room draw's GUI view set-up; null: the saved view is restored.
extern void (*Surface_SetupGUIView)();

SurfaceRecord* Surface_Get(int32_t id);
bool Surface_Exists(int32_t id);
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
// Creates a surface that becomes the application surface.
int32_t Surface_CreateApplication(int32_t width, int32_t height);
int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t formatKind);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t slot);
bool Surface_IsOnStack(int32_t id);
int Surface_StackDepth();
void Surface_Free(int32_t id, bool force);
SurfaceRecord* Surface_FreeTexture(int32_t id);
bool Surface_ReleaseTexture(int32_t id);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
void Surface_FreeAll();
int32_t Surface_Count();

bool Surface_DrawSimple(int32_t id, float x, float y);
bool Surface_DrawExt(int32_t id, uint32_t colour, float x, float y, float xs, float ys, float degrees, float alpha);
bool Surface_DrawStretched(int32_t id, uint32_t colour, float x, float y, float w, float h, float alpha);
bool Surface_DrawPart(int32_t id, uint32_t colour, float left, float top, float w, float h, float x, float y,
                      float xs, float ys, float alpha);
bool Surface_DrawGeneral(int32_t id, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                         float w, float h, float x, float y, float xs, float ys, float degrees, float alpha);
bool Surface_DrawTiled(int32_t id, bool horizontal, bool vertical, uint32_t colour, float x, float y, float xs,
                       float ys, float left, float top, float w, float h, float alpha);

// The w x h RGBA pixels (top row first) of a rectangle of the surface, as a
// memory-manager block the caller frees; the part outside the surface reads
// as zeros (with a note on the release console). Null without a device, a
// surface or a positive size.
uint8_t* Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);
// Uploads w x h RGBA pixels (top row first, rows of w x 4 bytes) into the
// surface's texture at (x, y), clipped to the surface; nothing without a
// device or a surface.
void Surface_WritePixels(int32_t id, const uint8_t* pixels, int32_t x, int32_t y, int32_t w, int32_t h);
// The RGBA of one surface pixel (0 outside or for a missing surface).
uint32_t Surface_GetPixel(int32_t id, int32_t x, int32_t y);
