// display_set_gui_size, display_get_gui_width, display_get_gui_height and
// tsl_release_mode, registered with the platform-service family.
#pragma once

void GuiSize_Register();
