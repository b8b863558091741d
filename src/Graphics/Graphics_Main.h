// Graphics start-up and the frame: GR_D3D_Init brings the drawing device up on
// the window's context at "Init Graphics"; Start_Frame and End_Frame bracket
// every frame. Beside them the device area, the viewport, the view area (the
// world rectangle shown, with its rotation) and the matrices that follow from
// it, the visible and cull rectangles, the white texture page, the screen
// read-back and the clear of the current target. Everything here does nothing
// before the device is ready.
#pragma once

#include <cstdint>

class CGLTexture;

struct GraphicsViewState {
  int deviceWidth = 0, deviceHeight = 0;
  int viewportX = 0, viewportY = 0, viewportW = 0, viewportH = 0;
  float areaX = 0, areaY = 0, areaW = 0, areaH = 0, areaAngle = 0;
  int viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;  // the visible world rectangle
  int cullLeft = 0, cullTop = 0, cullRight = 0, cullBottom = 0;
  bool cullStale = true;
  bool orthographic = true;
  float nearZ = 1.0f, farZ = 32000.0f;
  int whiteTexture = -1;
  int64_t lastPresentMicros = 0;
};
extern GraphicsViewState g_GraphicsView;

bool GR_D3D_Init(unsigned long window, int width, int height, uint32_t flags);
bool Graphics_DeviceReady();
void Graphics_SetDefaultStates();
void Graphics_SetViewPort(int x, int y, int width, int height);
void Graphics_SetViewArea(float x, float y, float width, float height, float angle);
void Graphics_SetViewBounds(float x, float y, float width, float height, float angle);
// The room draw's own view rectangle follows every visible rectangle set
// here (a view, a camera, a surface made the target): called with the new
// one; null until the room draw registers it.
extern void (*Graphics_ViewBoundsSet)(int left, int top, int right, int bottom);
void Graphics_InvalidateCullBounds();
void Graphics_UpdateCullBounds();
void Graphics_SetDeviceSize(int width, int height);
void Graphics_GetDeviceSize(int* width, int* height);
bool Graphics_ResetDisplay();
void Graphics_ShutdownDevice();
// Frames ended so far; glyph caches compare it with a cell's last use.
extern int g_GraphicsFrameCounter;
bool Start_Frame();
bool End_Frame(bool present);
bool Graphics_RenderEmptyFrame();
// 32-bit RGBA of a back-buffer pixel (top-left origin); 0 when outside.
uint32_t Screen_GetPixel(int x, int y);
// A new 32-bit bitmap holding a rectangle of the back buffer (rows top first).
// The rectangle starts at 0 at the least and is cut to the view area; null when
// nothing of it is left. The bitmap comes back even when the read failed.
class IBitmap;
IBitmap* Screen_CreateBitmap(int x, int y, int width, int height);
IBitmap* Screen_CreateBitmapAll();
void Draw_Clear(uint32_t colour);
void Draw_ClearAlpha(uint32_t colour, float alpha);
int Texture_CreateWhite();
void Texture_FreeWhite();
// The white texture's GL record (bound for untextured shapes); null before start-up.
CGLTexture* Graphics_WhiteTexture();
