// Connects the run state's start and end of a game to the graphics back end,
// the window and audio. The draw colour a run starts with carries its own
// alpha byte, so the draw alpha follows it.
#include "Linux/Startup_RunState.h"

#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Text.h"
#include "IO/Linux/Window_Main.h"
#include "Run/Run_Services.h"
#include "Sound/Audio_Main.h"

void Startup_RegisterRunStateServices() {
  RunStateHooks state = Run_StateHooks();
  state.setDrawColour = Draw_SetColourAndAlpha;
  state.setCursor = [](int32_t cursor) { Window_SetCursor(cursor); };
  state.setTextureInterpolation = [](bool on) { Graphics_SetTextureInterpolation(on); };
  state.stopAllSounds = [] { Audio_StopAll(true); };
  state.resetGraphics = [] {
    Text_Reset();
    RenderStateManager::Reset();
  };
  Run_SetStateHooks(&state);
}
