// Connects the run state's start and end of a game to the graphics back end,
// the window and audio. The draw colour a run starts with carries its own
// alpha byte, so the draw alpha follows it.
#include "Linux/Startup_RunState.h"

#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Text.h"
#include "IO/Linux/Window_Main.h"
#include "Run/Run_Services.h"
#include "Sound/Audio_Main.h"

void Startup_RegisterRunStateServices() {
  RunStateHooks state = Run_StateHooks();
  state.setDrawColour = Draw_SetColourAndAlpha;
  state.setCursor = [](int32_t cursor) { Window_SetCursor(cursor); };
  state.setTextureInterpolation = [](bool on) { Graphics_SetTextureInterpolation(on); };
  // Sync groups are no voices: they are stopped too, or the ended game's
  // music would play on into the next one.
  state.stopAllSounds = [] {
    Audio_StopAll(true);
    Audio_StopAllSyncGroups();
  };
  // The next run starts drawing as a fresh start does: in 2D, with the
  // built-in programs, the table's states and the start-up's own settings on
  // top (textures clamped, blending on), not with 3D drawing, a shader or
  // sampler settings the ended game left.
  state.resetGraphics = [] {
    Text_Reset();
    Shader_Reset();
    D3D_SetMode(false);
    RenderStateManager::Reset();
    Graphics_SetDefaultStates();
  };
  Run_SetStateHooks(&state);
}
