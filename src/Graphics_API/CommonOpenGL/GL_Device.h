// The GL layer's lifecycle on the context that the window code created:
// device set-up and capability detection, the frame's scene, the viewport and
// scissor, shutdown, and reading pixels back from the screen and textures.
// Almost every GL-layer operation does nothing before the device is set up.
#pragma once

#include <cstdint>

struct GLCapabilities {
  int major = 1, minor = 0;
  bool bufferObjects = true;
  bool npotTextures = true;
  bool depth24 = true;
  bool packedDepthStencil = true;
  bool stencil8 = false;
  bool mapBufferRange = false;  // glMapBufferRange (GL 3.0 or GL_ARB_map_buffer_range)
  char glslVersion[64] = "0";
};
extern GLCapabilities g_GLCaps;

extern bool Graphics_PresentFlag;

bool Graphics_Started();
bool Graphics_InitDevice(unsigned long window, int width, int height, int flags);
bool Graphics_ResetDevice();
void Graphics_ShutdownGL();
void Graphics_BeginScene();
void Graphics_EndScene();
bool Graphics_InScene();
void Graphics_SetViewportGL(int x, int y, int width, int height);
void Graphics_GetViewportGL(int* x, int* y, int* width, int* height);
void Graphics_DetectCaps();
// The detection rules on given strings (exposed for tests).
void Graphics_DetectCapsFrom(const char* version, const char* extensions);
int Graphics_DeviceFlags();
bool Graphics_ShadersSupported();
void Graphics_BeforeDialog();
void Graphics_DebugOverlayInit();

// New memory-manager block of width x height RGBA pixels, top row first.
uint8_t* Screen_ReadPixels(int x, int y, int width, int height);
