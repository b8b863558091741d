// Handlers of the graphics family's display, window, screen, colour, draw
// state and primitive built-ins, and the family's registrar. Each handler
// reads its arguments and calls the window code or the graphics back end;
// the family keeps only the few settings that nothing else owns (timing
// method, vector anti-aliasing). The registration tables' order fixes the
// built-in ids.
#include "Function/Function_Graphic.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/ColourRoutines.h"
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Function_GraphicArgs.h"
#include "Function/Function_GraphicTables.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_Vector.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "IO/Window_Ports.h"
#include "Javascript/RefArray.h"
#include "Option/Option_Main.h"
#include "Path/Path_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"

using namespace gfxargs;

// Builds a fresh array in result from the given numbers, in order from index 0: {1.5, 2} gives
// element 0 = 1.5 and element 1 = 2. The old value of result is freed first, so result must
// already hold a valid value on entry. An empty list gives an array with no elements. One scratch
// element is refilled for each number.
void RValue_MakeRealArray(RValue* result, std::initializer_list<double> values) {
  RValue_Free(result);
  RValue_MakeArray(result);
  RValue element;
  int32_t k = 0;
  for (double x : values) {
    RValue_MakeReal(&element, x);
    Array_SetElement(result, &element, k++);
  }
}

namespace {

// Gives each handler the signature that the registration tables store. The parameter names matter:
// the argument readers are written as I(argc, args, n), F(argc, args, n) and so on, so renaming a
// parameter here breaks every handler body.
#define HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
// Marks all five parameters as used, so that a handler which needs only some of them compiles
// without warnings. It does not stop a handler from using them afterwards. The closing semicolon
// comes from the place of use.
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

// ---- settings kept here ----------------------------------------------------------------------

int32_t g_TimingMethod = 1;

// ---- display ---------------------------------------------------------------------------------

HANDLER(F_DisplayGetWidth) { UNUSED_ARGS; SetReal(result, Display_GetWidth()); }
HANDLER(F_DisplayGetHeight) { UNUSED_ARGS; SetReal(result, Display_GetHeight()); }
// A constant, not a query: the depth asked for through display_set_colordepth does not change this
// answer.
HANDLER(F_DisplayGetColourDepth) { UNUSED_ARGS; SetReal(result, 32); }
// A constant like the colour depth, so a script reads 60 whatever the monitor runs at.
HANDLER(F_DisplayGetFrequency) { UNUSED_ARGS; SetReal(result, 60); }
// One window on a desktop: always landscape.
HANDLER(F_DisplayGetOrientation) { UNUSED_ARGS; SetReal(result, 0); }
// Display mode requests are accepted and not acted on; the display is reset at once.
HANDLER(F_DisplaySetSize) {
  UNUSED_ARGS;
  Display_SetSize(I(argc, args, 0), I(argc, args, 1));
  // The answer is 1 whatever became of the request. The four display setters share this pattern:
  // pass the request on, write the answer, then reset the display.
  SetReal(result, 1);
  Graphics_ResetDisplay();
}
HANDLER(F_DisplaySetColourDepth) {
  UNUSED_ARGS;
  Display_SetColourDepth(I(argc, args, 0));
  SetReal(result, 1);
  Graphics_ResetDisplay();
}
HANDLER(F_DisplaySetFrequency) {
  UNUSED_ARGS;
  Display_SetFrequency(I(argc, args, 0));
  SetReal(result, 1);
  Graphics_ResetDisplay();
}
HANDLER(F_DisplaySetAll) {
  UNUSED_ARGS;
  Display_SetMode(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3));
  SetReal(result, 1);
  Graphics_ResetDisplay();
}
// Says yes to every mode; the four arguments the table asks for are not read.
HANDLER(F_DisplayTestAll) { UNUSED_ARGS; SetReal(result, 1); }
// The setters above go through Graphics_ResetDisplay. This handler calls Display_Reset with the
// script's two arguments instead, and arms the shared resize countdown at 1.
HANDLER(F_DisplayReset) {
  UNUSED_ARGS;
  Display_Reset(I(argc, args, 0), B(argc, args, 1));
  g_ResizeCountdown = 1;
}
HANDLER(F_DisplayMouseGetX) { UNUSED_ARGS; SetReal(result, Display_MouseGetX()); }
HANDLER(F_DisplayMouseGetY) { UNUSED_ARGS; SetReal(result, Display_MouseGetY()); }
HANDLER(F_DisplayMouseSet) { UNUSED_ARGS; Display_MouseSet(I(argc, args, 0), I(argc, args, 1)); }
// Writes a flag that the graphics family does not own, so its effect reaches beyond the handlers
// here.
HANDLER(F_DrawEnableDrawEvent) { UNUSED_ARGS; g_DrawEnabled = B(argc, args, 0); }
// F_Zero, F_One and F_Nothing serve every table row whose built-in has nothing to do on this
// platform. The first two give the script a definite number; F_Nothing does not touch result, so
// the script sees whatever the caller put there before the call.
HANDLER(F_Zero) { UNUSED_ARGS; SetReal(result, 0); }
HANDLER(F_One) { UNUSED_ARGS; SetReal(result, 1); }
HANDLER(F_Nothing) { UNUSED_ARGS; }
HANDLER(F_DisplaySetTimingMethod) {
  UNUSED_ARGS;
  int32_t method = I(argc, args, 0);
  // A value other than 0 or 1 is dropped and the earlier setting stays: after a call with 2, the
  // getter still gives the starting value 1.
  if (method == 0 || method == 1) g_TimingMethod = method;
}
HANDLER(F_DisplayGetTimingMethod) { UNUSED_ARGS; SetReal(result, g_TimingMethod); }
HANDLER(F_DisplaySetSleepMargin) { UNUSED_ARGS; g_Options.sleepMargin = I(argc, args, 0); }
// The cast makes the margin read back as an unsigned number: a stored -1 comes back as 4294967295,
// not as -1.
HANDLER(F_DisplayGetSleepMargin) { UNUSED_ARGS; SetReal(result, static_cast<uint32_t>(g_Options.sleepMargin)); }

// ---- window ----------------------------------------------------------------------------------

HANDLER(F_WindowSetFullscreen) { UNUSED_ARGS; Window_SetFullscreen(B(argc, args, 0)); }
HANDLER(F_WindowGetFullscreen) { UNUSED_ARGS; SetBool(result, Window_GetFullscreen()); }
HANDLER(F_WindowSetCaption) {
  UNUSED_ARGS;
  const char* caption = S(argc, args, 0);
  Window_SetCaption(caption, false);
}
HANDLER(F_WindowGetCaption) {
  UNUSED_ARGS;
  const char* caption = Window_GetCaption();
  // The old value in result is released before the string is written over it, or whatever it held
  // would be leaked.
  RValue_Free(&result);
  // A window without a caption reads as an empty string, so the script gets a string in either
  // case.
  RValue_SetString(&result, caption != nullptr ? caption : "");
}
HANDLER(F_WindowSetCursor) { UNUSED_ARGS; Window_SetCursor(I(argc, args, 0)); }
HANDLER(F_WindowGetCursor) { UNUSED_ARGS; SetReal(result, Window_GetCursor()); }
HANDLER(F_WindowSetColour) { UNUSED_ARGS; Window_SetColour(U(argc, args, 0)); }
HANDLER(F_WindowGetColour) { UNUSED_ARGS; SetReal(result, Window_GetColour()); }
HANDLER(F_WindowSetMinWidth) { UNUSED_ARGS; Window_SetMinWidth(I(argc, args, 0)); }
HANDLER(F_WindowSetMaxWidth) { UNUSED_ARGS; Window_SetMaxWidth(I(argc, args, 0)); }
HANDLER(F_WindowSetMinHeight) { UNUSED_ARGS; Window_SetMinHeight(I(argc, args, 0)); }
HANDLER(F_WindowSetMaxHeight) { UNUSED_ARGS; Window_SetMaxHeight(I(argc, args, 0)); }
HANDLER(F_WindowSetPosition) { UNUSED_ARGS; Window_SetPosition(I(argc, args, 0), I(argc, args, 1)); }
HANDLER(F_WindowSetSize) { UNUSED_ARGS; Window_SetSize(I(argc, args, 0), I(argc, args, 1)); }
HANDLER(F_WindowSetRectangle) {
  UNUSED_ARGS;
  Window_SetRectangle(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3));
}
HANDLER(F_WindowCenter) { UNUSED_ARGS; Window_Centre(); }
HANDLER(F_WindowGetX) { UNUSED_ARGS; SetReal(result, Window_GetX()); }
HANDLER(F_WindowGetY) { UNUSED_ARGS; SetReal(result, Window_GetY()); }
HANDLER(F_WindowGetWidth) { UNUSED_ARGS; SetReal(result, Window_GetWidth()); }
HANDLER(F_WindowGetHeight) { UNUSED_ARGS; SetReal(result, Window_GetHeight()); }
// No window manager here reports covered parts of the window.
HANDLER(F_WindowGetVisibleRects) {
  // The answer is an array with no elements, which lets a script loop over it without a special
  // case. The four arguments are accepted and not read.
  UNUSED_ARGS;
  RValue_Free(&result);
  RValue_MakeArray(&result);
}
// The position comes from the input frame's record, entry 0, not from a fresh query to the window
// system. Reads within one frame's input therefore agree with each other.
HANDLER(F_WindowMouseGetX) { UNUSED_ARGS; SetReal(result, g_InputFrame.mouseX[0]); }
HANDLER(F_WindowMouseGetY) { UNUSED_ARGS; SetReal(result, g_InputFrame.mouseY[0]); }
HANDLER(F_WindowMouseSet) { UNUSED_ARGS; Window_WarpPointer(I(argc, args, 0), I(argc, args, 1)); }
// The two view handlers take a view number from the script; the two views handlers below take none
// and ask for the room position at index 0.
HANDLER(F_WindowViewMouseGetX) { UNUSED_ARGS; SetReal(result, Input_GetViewMouseX(I(argc, args, 0))); }
HANDLER(F_WindowViewMouseGetY) { UNUSED_ARGS; SetReal(result, Input_GetViewMouseY(I(argc, args, 0))); }
HANDLER(F_WindowViewsMouseGetX) { UNUSED_ARGS; SetReal(result, Input_GetMouseRoomX(0)); }
HANDLER(F_WindowViewsMouseGetY) { UNUSED_ARGS; SetReal(result, Input_GetMouseRoomY(0)); }

// ---- screen read-back ------------------------------------------------------------------------

// Reads a rectangle of the back buffer, makes it opaque and writes it as a PNG.
void SaveScreenRect(const char* name, int x, int y, int width, int height) {
  // This test is what lets callers pass a rectangle that clipping has emptied: F_ScreenSavePart
  // may arrive with a zero or negative size, and no file is written then.
  if (width < 1 || height < 1) return;
  uint8_t* pixels = Screen_ReadPixels(x, y, width, height);
  if (pixels == nullptr) return;
  // The product is taken in 64 bits because two int sizes can exceed an int: 65536 by 65536 is
  // 4294967296 pixels.
  const int64_t count = int64_t(width) * height;
  // Pixels are four bytes each with alpha last, so byte i * 4 + 3 is the alpha of pixel i. Without
  // this step the PNG would carry whatever alpha drawing left in the back buffer and could look
  // see-through.
  for (int64_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
  write_png_file(name, pixels, width, height);
  // The buffer from Screen_ReadPixels belongs to this function once it is returned, so it has to
  // be freed here after the file is written.
  MemoryManager_Free(pixels);
}

// Saves the part of the window that the application surface covers. The position comes back as two
// corners, so the size is their difference: corners (80, 0) and (720, 480) save 640 by 480 pixels.
// If the corners stay at zero, the size is 0 by 0 and nothing is written.
HANDLER(F_ScreenSave) {
  UNUSED_ARGS;
  const char* name = S(argc, args, 0);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Window_GetApplicationPosition(&x0, &y0, &x1, &y1);
  SaveScreenRect(name, x0, y0, x1 - x0, y1 - y0);
}

HANDLER(F_ScreenSavePart) {
  UNUSED_ARGS;
  const char* name = S(argc, args, 0);
  // In 64 bits: a part that starts far to the left or above the window loses
  // as much of its size, whatever the two numbers.
  int64_t x = I(argc, args, 1), y = I(argc, args, 2), w = I(argc, args, 3), h = I(argc, args, 4);
  // Clipping at the left edge must shrink the width as well as move x, or the saved part would
  // reach too far right: x = -10 with w = 100 becomes x = 0 with w = 90. The top edge works the
  // same way.
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  // Clips at the right and bottom edges: in a window 640 wide, x = 600 with w = 100 leaves 40, and
  // x = 700 leaves -60, which SaveScreenRect rejects. The lower bound INT32_MIN protects the
  // narrowing below: a width of -4294967246 cast straight to int would turn into 50 and pass as a
  // real size.
  w = std::max<int64_t>(std::min<int64_t>(w, Window_GetWidth() - x), INT32_MIN);
  h = std::max<int64_t>(std::min<int64_t>(h, Window_GetHeight() - y), INT32_MIN);
  SaveScreenRect(name, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

// Reads the window pixel under a room position, for both draw_getpixel handlers. The position is
// first scaled if no active port mapping covers the current view, then turned into window
// coordinates by PortMapping_RoomToWindow, and the pixel there is fetched.
uint32_t PixelAtRoom(int argc, Args args) {
  float rx = F(argc, args, 0), ry = F(argc, args, 1);
  const int view = g_GameRun.viewCurrent;
  // The range tests come before the array access, so a view number below 0 or past the last
  // mapping counts as not mapped and never indexes the table.
  const bool mapped = view >= 0 && view < kPortMappings && g_PortMappings[view].active;
  // Without a view the room is stretched over the whole application surface.
  if (!mapped && g_RunRoom != nullptr && g_RunRoom->width > 0 && g_RunRoom->height > 0 &&
      g_WindowPlacement.applicationWidth > 0 && g_WindowPlacement.applicationHeight > 0) {
    // With a room 320 wide on an application surface 640 wide, x = 100 becomes 200. The conditions
    // above rule out a division by zero, and when any of them fails the position goes on unscaled.
    rx *= static_cast<float>(g_WindowPlacement.applicationWidth) / static_cast<float>(g_RunRoom->width);
    ry *= static_cast<float>(g_WindowPlacement.applicationHeight) / static_cast<float>(g_RunRoom->height);
  }
  int wx = 0, wy = 0;
  PortMapping_RoomToWindow(view, &wx, &wy, rx, ry);
  return Screen_GetPixel(wx, wy);
}
// The plain form drops the top byte and keeps the 24 colour bits; the ext form below returns all
// 32. A pixel of 0xFF0000FF reads as 255 here and as 4278190335 there.
HANDLER(F_DrawGetPixel) { UNUSED_ARGS; SetReal(result, PixelAtRoom(argc, args) & 0xFFFFFFu); }
HANDLER(F_DrawGetPixelExt) { UNUSED_ARGS; SetReal(result, PixelAtRoom(argc, args)); }

// ---- colours and draw state ----------------------------------------------------------------

HANDLER(F_DrawSetColour) { UNUSED_ARGS; Draw_SetColour(U(argc, args, 0)); }
HANDLER(F_DrawSetAlpha) { UNUSED_ARGS; Draw_SetAlpha(F(argc, args, 0)); }
// The current colour may carry a top byte, which is masked off so that a script can compare the
// answer with a plain 24-bit colour.
HANDLER(F_DrawGetColour) { UNUSED_ARGS; SetReal(result, Draw_GetColour() & 0xFFFFFFu); }
HANDLER(F_DrawGetAlpha) { UNUSED_ARGS; SetReal(result, Draw_GetAlpha()); }
HANDLER(F_MakeColourRGB) {
  UNUSED_ARGS;
  SetReal(result, Builtin_MakeColourRGB(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2)));
}
HANDLER(F_MakeColourHSV) {
  UNUSED_ARGS;
  // The three inputs are brought into range before the conversion, so Colour_FromHSV gets the
  // clamped values and not the script's own.
  ColourHSV c = Colour_ClampHSV(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2));
  SetReal(result, Colour_FromHSV(c.h, c.s, c.v));
}
// Red is the lowest byte, green the next and blue the third, matching Builtin_MakeColourRGB. For
// 33023, which is 0x80FF, the three handlers give 255, 128 and 0.
HANDLER(F_ColourGetRed) { UNUSED_ARGS; SetReal(result, U(argc, args, 0) & 0xFFu); }
HANDLER(F_ColourGetGreen) { UNUSED_ARGS; SetReal(result, (U(argc, args, 0) >> 8) & 0xFFu); }
HANDLER(F_ColourGetBlue) { UNUSED_ARGS; SetReal(result, (U(argc, args, 0) >> 16) & 0xFFu); }
HANDLER(F_ColourGetHue) { UNUSED_ARGS; SetReal(result, Colour_ToHSV(U(argc, args, 0)).h); }
HANDLER(F_ColourGetSaturation) { UNUSED_ARGS; SetReal(result, Colour_ToHSV(U(argc, args, 0)).s); }
HANDLER(F_ColourGetValue) { UNUSED_ARGS; SetReal(result, Colour_ToHSV(U(argc, args, 0)).v); }
HANDLER(F_MergeColour) {
  UNUSED_ARGS;
  SetReal(result, Colour_Merge(U(argc, args, 0), U(argc, args, 1), F(argc, args, 2)));
}
HANDLER(F_DrawSetBlendMode) { UNUSED_ARGS; Graphics_SetBlendMode(I(argc, args, 0)); }
HANDLER(F_DrawSetBlendModeExt) { UNUSED_ARGS; Graphics_SetBlendModeExt(I(argc, args, 0), I(argc, args, 1)); }
HANDLER(F_DrawSetColourWriteEnable) {
  UNUSED_ARGS;
  Graphics_SetColourWriteEnable(B(argc, args, 0), B(argc, args, 1), B(argc, args, 2), B(argc, args, 3));
}
HANDLER(F_DrawSetAlphaTest) { UNUSED_ARGS; Graphics_SetAlphaTest(B(argc, args, 0)); }
HANDLER(F_DrawSetAlphaTestRef) { UNUSED_ARGS; Graphics_SetAlphaRef(I(argc, args, 0)); }
HANDLER(F_DrawGetAlphaTest) { UNUSED_ARGS; SetBool(result, Graphics_GetAlphaTest()); }
HANDLER(F_DrawGetAlphaTestRef) {
  UNUSED_ARGS;
  // Cast to unsigned like the sleep margin, so a negative reference would read back as a large
  // positive number.
  SetReal(result, static_cast<uint32_t>(Graphics_GetAlphaRef()));
}
// The top byte is forced to 255, so this form clears to full opacity whatever the script's colour
// holds there.
HANDLER(F_DrawClear) { UNUSED_ARGS; Draw_Clear(U(argc, args, 0) | 0xFF000000u); }
HANDLER(F_DrawClearAlpha) {
  UNUSED_ARGS;
  // The colour's own top byte is kept: draw_clear_alpha(-1, 0) clears opaque white.
  Draw_Clear(U(argc, args, 0) | uint32_t(Colour_AlphaByte(F(argc, args, 1))) << 24);
}
HANDLER(F_DrawEnableSwfAA) { UNUSED_ARGS; g_SwfAntiAlias = B(argc, args, 0); }
// Levels are clamped on the way in, so 1.5 is kept as 1 and -0.2 as 0. Graphic_GetSwfAALevel hands
// out the same variable to native callers.
HANDLER(F_DrawSetSwfAALevel) { UNUSED_ARGS; g_SwfAntiAliasLevel = std::clamp(F(argc, args, 0), 0.0f, 1.0f); }
HANDLER(F_DrawGetSwfAALevel) { UNUSED_ARGS; SetReal(result, g_SwfAntiAliasLevel); }

// ---- primitives ----------------------------------------------------------------------------

HANDLER(F_DrawPoint) { UNUSED_ARGS; Draw_Point(F(argc, args, 0), F(argc, args, 1)); }
// Scripts give coordinates first, then colours, then the flag, while the Draw functions take
// colours and flag before the coordinates. The indices in these handlers do that reordering, so a
// changed argument list has to be followed both here and in the argument count in kPrimitives.
HANDLER(F_DrawPointColour) { UNUSED_ARGS; Draw_PointColour(U(argc, args, 2), F(argc, args, 0), F(argc, args, 1)); }
HANDLER(F_DrawLine) {
  UNUSED_ARGS;
  Draw_Line(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawLineWidth) {
  UNUSED_ARGS;
  Draw_LineWidth(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}
HANDLER(F_DrawLineColour) {
  UNUSED_ARGS;
  Draw_LineColour(U(argc, args, 4), U(argc, args, 5), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2),
                  F(argc, args, 3));
}
HANDLER(F_DrawLineWidthColour) {
  UNUSED_ARGS;
  Draw_LineWidthColour(U(argc, args, 5), U(argc, args, 6), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2),
                       F(argc, args, 3), F(argc, args, 4));
}
HANDLER(F_DrawRectangle) {
  UNUSED_ARGS;
  Draw_Rectangle(B(argc, args, 4), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawRectangleColour) {
  UNUSED_ARGS;
  Draw_RectangleColour(U(argc, args, 4), U(argc, args, 5), U(argc, args, 6), U(argc, args, 7), B(argc, args, 8),
                       F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawRoundRect) {
  UNUSED_ARGS;
  // The corner size is fixed at 10 by 10. The ext form takes it from arguments 4 and 5, which
  // pushes its flag back to argument 6.
  Draw_RoundRect(B(argc, args, 4), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), 10, 10);
}
HANDLER(F_DrawRoundRectExt) {
  UNUSED_ARGS;
  // The flag is read as a number and compared with zero, not through B as in the other round
  // rectangle handlers: 0.25 counts as true and -1 as false. F_DrawTriangle does the same.
  Draw_RoundRect(F(argc, args, 6) > 0, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                 F(argc, args, 4), F(argc, args, 5));
}
HANDLER(F_DrawRoundRectColour) {
  UNUSED_ARGS;
  Draw_RoundRectColour(U(argc, args, 4), U(argc, args, 5), B(argc, args, 6), F(argc, args, 0), F(argc, args, 1),
                       F(argc, args, 2), F(argc, args, 3), 10, 10);
}
HANDLER(F_DrawRoundRectColourExt) {
  UNUSED_ARGS;
  Draw_RoundRectColour(U(argc, args, 6), U(argc, args, 7), B(argc, args, 8), F(argc, args, 0), F(argc, args, 1),
                       F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5));
}
HANDLER(F_DrawTriangle) {
  UNUSED_ARGS;
  Draw_Triangle(F(argc, args, 6) > 0, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                F(argc, args, 4), F(argc, args, 5));
}
HANDLER(F_DrawTriangleColour) {
  UNUSED_ARGS;
  Draw_TriangleColour(U(argc, args, 6), U(argc, args, 7), U(argc, args, 8), B(argc, args, 9), F(argc, args, 0),
                      F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5));
}
HANDLER(F_DrawCircle) {
  UNUSED_ARGS;
  Draw_Circle(B(argc, args, 3), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2));
}
HANDLER(F_DrawCircleColour) {
  UNUSED_ARGS;
  Draw_CircleColour(U(argc, args, 3), U(argc, args, 4), B(argc, args, 5), F(argc, args, 0), F(argc, args, 1),
                    F(argc, args, 2));
}
HANDLER(F_DrawEllipse) {
  UNUSED_ARGS;
  Draw_Ellipse(B(argc, args, 4), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawEllipseColour) {
  UNUSED_ARGS;
  Draw_EllipseColour(U(argc, args, 4), U(argc, args, 5), B(argc, args, 6), F(argc, args, 0), F(argc, args, 1),
                     F(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawArrow) {
  UNUSED_ARGS;
  Draw_Arrow(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));
}
HANDLER(F_DrawButton) {
  UNUSED_ARGS;
  Draw_Button(B(argc, args, 4), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawHealthbar) {
  UNUSED_ARGS;
  const uint32_t minColour = U(argc, args, 6), maxColour = U(argc, args, 7);
  // The back end wants three bar colours but the script gives two, so the middle one is mixed half
  // and half from the minimum and maximum colours.
  Draw_Healthbar(U(argc, args, 5), minColour, Colour_Merge(minColour, maxColour, 0.5), maxColour, I(argc, args, 8),
                 B(argc, args, 9), F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                 F(argc, args, 4), B(argc, args, 10));
}
HANDLER(F_DrawPath) {
  UNUSED_ARGS;
  // Its numbers are settled before the path is looked up: a valueOf may
  // delete the path.
  const ArgNumbers settled(argc, args);
  CPath* path = Path_Get(I(argc, args, 0));
  if (path == nullptr) {
    Error_Report("Trying to drawn non-existing path.", false);
    return;
  }
  // A line strip through positions a quarter of the length in pixels apart;
  // a closed path returns to its start (its positions k / n, k = 0 .. n, so
  // the strip closes without a gap).
  const double steps = std::nearbyint(static_cast<double>(path->GetLength()) / 4.0);
  // Lengths are rounded to whole steps of 4 pixels: 400 gives 100 steps, while a length of 1 gives
  // 0 and nothing is drawn. Written as a negated test, it also returns when the length is not a
  // number, which steps < 1.0 would let through.
  if (!(steps >= 1.0)) return;
  const bool closed = path->GetClosed();
  // A path longer than one batch request's vertices at that spacing gets that
  // many vertices spread evenly up to where the strip ends (an open one still
  // one step of 4 pixels short of its end), so that the call's work does not
  // grow with the length: a path of 1e8 pixels would stall the game for
  // minutes.
  const double maxVertices = Graphics_GetMaxBatchVerts();
  // A closed path needs one more vertex than it has steps, to get back to its start, so that
  // vertex counts towards the limit too.
  const bool spread = steps + (closed ? 1.0 : 0.0) > maxVertices;
  // The step count is cast to long only when it is within the limit. A huge or infinite count
  // takes the other branch, where the cast would otherwise be undefined.
  const long vertices = spread ? static_cast<long>(maxVertices) : static_cast<long>(steps) + (closed ? 1 : 0);
  // An open path of 100 steps has vertices k = 0 to 99, so its strip ends at 0.99; a closed one
  // runs to k = 100 and ends at 1. Infinite steps are sent to 1 as well, since infinity over
  // infinity is not a number.
  const double end = closed || !std::isfinite(steps) ? 1.0 : (steps - 1.0) / steps;
  // Maps vertex k to a place on the path from 0 to 1. In the spread case the divisor is vertices -
  // 1, so the last vertex lands exactly on end; otherwise it is k / steps, so vertex 25 of 100
  // steps sits at 0.25. It is called from k = 1 on, so vertices is at least 2 and the divisor is
  // not zero.
  auto position = [&](long k) {
    return spread ? static_cast<float>(end * static_cast<double>(k) / static_cast<double>(vertices - 1))
                  : static_cast<float>(k) / static_cast<float>(steps);
  };
  float px = 0, py = 0, speed = 0;
  // The position at 0 serves twice: as the anchor for the offset below and as the starting point
  // of the first line.
  path->GetPosition(0.0f, &px, &py, &speed);
  // Not absolute: the path's start (its position at 0, which a smooth path
  // need not share with its first point) goes to (x, y).
  float dx = 0, dy = 0;
  // For a path starting at (50, 60) drawn at (100, 100), the offset is (50, 40). When the flag is
  // set the offset stays zero, the path keeps its own coordinates and arguments 1 and 2 have no
  // effect.
  if (!B(argc, args, 3)) {
    dx = F(argc, args, 1) - px;
    dy = F(argc, args, 2) - py;
  }
  // Each step is a line of its own, not one strip through the primitive
  // builder: the builder keeps at most 1001 vertices, and a path longer than
  // 4000 pixels has more steps than that.
  for (long k = 1; k < vertices; ++k) {
    float x = 0, y = 0;
    path->GetPosition(position(k), &x, &y, &speed);
    // The offset is added only while drawing. px and py keep the path's own coordinates, so the
    // offset is not added a second time when they become the start of the next line.
    Draw_Line(px + dx, py + dy, x + dx, y + dy);
    px = x;
    py = y;
  }
}
HANDLER(F_DrawGetCirclePrecision) { UNUSED_ARGS; SetReal(result, Draw_GetCirclePrecision()); }
HANDLER(F_DrawSetCirclePrecision) { UNUSED_ARGS; Draw_SetCirclePrecision(I(argc, args, 0)); }
// There is no texture argument in this form, so -1 is passed in the place where the textured form
// passes the script's texture.
HANDLER(F_DrawPrimitiveBegin) { UNUSED_ARGS; Draw_PrimitiveBegin(I(argc, args, 0), -1); }
HANDLER(F_DrawPrimitiveBeginTexture) { UNUSED_ARGS; Draw_PrimitiveBegin(I(argc, args, 0), T(argc, args, 1)); }
// Begin, vertex and end calls are separate built-ins that share the primitive builder's state, so
// a script has to call them in that order for its vertices to end up in one primitive.
HANDLER(F_DrawPrimitiveEnd) { UNUSED_ARGS; Draw_PrimitiveEnd(); }
HANDLER(F_DrawVertex) { UNUSED_ARGS; Draw_PrimitiveVertex(F(argc, args, 0), F(argc, args, 1)); }
HANDLER(F_DrawVertexColour) {
  UNUSED_ARGS;
  Draw_PrimitiveVertexColour(F(argc, args, 0), F(argc, args, 1), U(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawVertexTexture) {
  UNUSED_ARGS;
  Draw_PrimitiveVertexTexture(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
HANDLER(F_DrawVertexTextureColour) {
  UNUSED_ARGS;
  Draw_PrimitiveVertexTextureColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                    U(argc, args, 4), F(argc, args, 5));
}

// Each row holds the script name, the handler and the argument count. Several window setters do
// nothing here, and their getters answer a constant to match: visible gives 1, while showborder,
// showicons, stayontop and sizeable give 0.
const GraphicEntry kDisplay[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"display_get_windows_vertex_buffer_method", F_Zero, 0},
    {"display_get_windows_alternate_sync", F_Zero, 0},
    {"display_set_windows_vertex_buffer_method", F_Zero, 1},
    {"display_set_windows_alternate_sync", F_Zero, 1},
    {"display_set_ui_visibility", F_Zero, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_set_visible", F_Nothing, 1},
    {"window_get_visible", F_One, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", F_Nothing, 1},
    {"window_get_showborder", F_Zero, 0},
    {"window_set_showicons", F_Nothing, 1},
    {"window_get_showicons", F_Zero, 0},
    {"window_set_stayontop", F_Nothing, 1},
    {"window_get_stayontop", F_Zero, 0},
    {"window_set_sizeable", F_Nothing, 1},
    {"window_get_sizeable", F_Zero, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetMinWidth, 1},
    {"window_set_max_width", F_WindowSetMaxWidth, 1},
    {"window_set_min_height", F_WindowSetMinHeight, 1},
    {"window_set_max_height", F_WindowSetMaxHeight, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_Nothing, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", F_Nothing, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", F_Nothing, 2},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
};
// Catches a row added or dropped by accident, which would shift the id of every built-in
// registered after it. Two swapped rows keep the count at 71 and pass, so the order needs care by
// hand.
static_assert(std::size(kDisplay) == 71, "display, window and screen names");

// The color and colour spellings are separate rows with one handler, so each has its own id but
// they behave alike. make_color and make_color_rgb are likewise two names for F_MakeColourRGB.
const GraphicEntry kColours[] = {
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color", F_MakeColourRGB, 3},
    {"make_colour", F_MakeColourRGB, 3},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRef, 1},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRef, 0},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
};
static_assert(std::size(kColours) == 36, "colour and draw-state names");

// The argument count has to cover the highest index the handler reads: draw_healthbar reads
// arguments 0 to 10 and is listed with 11, and draw_triangle_color reads 0 to 9 and is listed with
// 10.
const GraphicEntry kPrimitives[] = {
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
};
static_assert(std::size(kPrimitives) == 42, "primitive names");

// Kept apart from the colour table because these three names are registered last, after the
// skeleton functions.
const GraphicEntry kSwf[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
};

}  // namespace

// Registers the rows one by one from the first, so a table's order becomes the order of
// registration. It takes a pointer and a count because the tables differ in length, and a count of
// 0 adds nothing.
void GraphicTable_Add(const GraphicEntry* first, size_t count) {
  for (size_t i = 0; i < count; ++i) Function_Add(first[i].name, first[i].handler, first[i].argCount, -1);
}

// Registers the whole family in one fixed sequence, mixing the tables above with the image, text,
// sprite and surface groups. Moving a call moves the ids of everything between its old and new
// place. The three callbacks in links are optional: a null one is skipped, and the built-ins after
// it then take earlier places in the sequence.
void Graphic_Register(const GraphicFamilyLinks& links) {
  GraphicTable_Add(kDisplay, std::size(kDisplay));
  GraphicTable_Add(kColours, std::size(kColours));
  GraphicTable_Add(kPrimitives, std::size(kPrimitives));
  GraphicImages_RegisterTextures();
  if (links.textureGroups != nullptr) links.textureGroups();
  GraphicImages_RegisterText();
  GraphicImages_RegisterSprites();
  GraphicImages_RegisterCornerId();
  if (links.tiles != nullptr) links.tiles();
  GraphicImages_RegisterSurfaces();
  if (links.skeletons != nullptr) links.skeletons();
  GraphicTable_Add(kSwf, std::size(kSwf));
}

// Entry point for native code, passing the same false flag as window_set_caption. A null text
// becomes an empty caption.
void Builtin_WindowSetCaption(const char* text) { Window_SetCaption(text != nullptr ? text : "", false); }

// Packs red into the lowest byte, green into the next and blue into the third: (255, 128, 0) gives
// 255 + 32768 = 33023. The sum is done unsigned, so large or negative inputs wrap and do not
// overflow a signed int. Components are not clamped: a red of 256 gives the same colour as a green
// of 1.
int32_t Builtin_MakeColourRGB(int32_t red, int32_t green, int32_t blue) {
  return static_cast<int32_t>(static_cast<uint32_t>(red) + static_cast<uint32_t>(green) * 256u +
                              static_cast<uint32_t>(blue) * 65536u);
}

// Lets native code read the level that draw_set_swf_aa_level stores; values set through that
// built-in lie between 0 and 1.
float Graphic_GetSwfAALevel() { return g_SwfAntiAliasLevel; }
