// Storage and defaults of the graphics back end's links to the parts of the
// runner it does not link (see Graphics_Links.h). Every hook here is either a
// value its owner sets or an operation that does nothing until its owner
// registers the real one.
#include "Graphics/Graphics_Links.h"

#include "Graphics_API/CommonOpenGL/GL_Textures.h"

int g_WindowWidth = 0, g_WindowHeight = 0;
int g_ClientWidth = 0, g_ClientHeight = 0;
int g_DeviceWidth = 0, g_DeviceHeight = 0;
int g_RealDeviceWidth = 0, g_RealDeviceHeight = 0;
int g_NewWindowWidth = -1, g_NewWindowHeight = -1;
GraphicsWindowLink g_GraphicsWindow;

bool g_OptionIntelClear = false;

int g_TextureGlobalScale = 1;

void (*Graphics_ReleaseVertexBuffers)() = nullptr;
