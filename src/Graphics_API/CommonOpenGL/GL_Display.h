// The display and the back buffer: the display size measured through XRandR,
// the device size that frames are drawn into, a window size that the game
// asked for (applied at the next graphics reset), and the back ends of the
// display built-ins, most of which accept any request without changing the
// display on this platform.
#pragma once

// Measures the display through XRandR (first CRTC of the game window's screen;
// the screen size when the server reports no CRTC). `display` is an X Display*.
void Display_QuerySize(void* display, unsigned long window);
// Logs the video-mode extension's version; skipped when the server has none.
bool Display_QueryVideoModeExtension(void* display);
// The device area: the size drawing is set up for (the window-to-room mapping
// reads it); the header's window size at window creation.
extern int g_DeviceAreaWidth, g_DeviceAreaHeight;
int Display_GetWidth();
int Display_GetHeight();

bool Graphics_CreateScreen(int width, int height);
void GraphicsResetM();
void Graphics_ReleaseScreen();

int Display_GetFrequency();
int Display_GetColourDepth();
bool Display_TestAll();
bool Display_SetMode(int width, int height, int frequency, int depth);
bool Display_SetSize(int width, int height);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int depth);
void Display_Reset(int antialiasing, bool vsync);
bool Display_GetVSync();
int Display_MouseGetX();
int Display_MouseGetY();
void Display_MouseSet(int x, int y);
