// The GUI-size and release-mode built-ins of the platform services: the
// size the GUI layer is laid out in (display_set_gui_size and its two
// getters) and tsl_release_mode, the switch between the bounds-checking and
// the quiet handlers of the grid cell access.
#include "Function/Function_GuiSize.h"

#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/Value_Convert.h"
#include "Room/Draw/Room_Views.h"

namespace {

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 2) return;
  g_GUISettings.width = static_cast<float>(RValue_ToInt32(&args[0]));
  g_GUISettings.height = static_cast<float>(RValue_ToInt32(&args[1]));
  g_GUISettings.maximise = false;
  g_GUISettings.maximiseScaleX = g_GUISettings.maximiseScaleY = 1.0f;
  g_GUISettings.maximiseOffsetX = g_GUISettings.maximiseOffsetY = 0.0f;
  // The GUI transform is built from these when the GUI layer is next drawn.
  RValue_MakeReal(&result, 0.0);
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue_MakeReal(&result, g_GUISettings.width >= 0.0f ? g_GUISettings.width : OS_GetWindowWidth());
}

void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue_MakeReal(&result, g_GUISettings.height >= 0.0f ? g_GUISettings.height : OS_GetWindowHeight());
}

// Below 0.5 selects the checked handlers; the result is left untouched.
void F_ReleaseMode(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) return;
  DSGrid_SetBoundsChecking(RValue_ToReal(&args[0]) < 0.5);
}

}  // namespace

void GuiSize_Register() {
  Function_Add("display_set_gui_size", F_DisplaySetGuiSize, 2, -1);
  Function_Add("display_get_gui_width", F_DisplayGetGuiWidth, 0, -1);
  Function_Add("display_get_gui_height", F_DisplayGetGuiHeight, 0, -1);
  Function_Add("tsl_release_mode", F_ReleaseMode, 1, -1);
}
