// The interaction built-ins: dialogs, the high-score table, splash and show
// screens, file-name dialogs, keyboard, mouse and input clearing, and names
// kept so that games made for other platforms still run.
#pragma once

#include <cstdint>

// Copies the window caption for the dialogs' titles and registers the family.
void Interaction_Register();

// The values the family stores and nothing else reads (the splash layer and
// the high-score display take no settings on this platform).
struct SplashSettings {
  char* caption;
  bool fullscreen, border, adapt, top, main, cursor, interrupt, stopKey, stopMouse;
  int32_t width, height, colour;
  double scale;
};
struct HighScoreDisplaySettings {
  int32_t background;
  bool border;
  int32_t colour1, colour2, colour3;
  int32_t fontSize;
};
const SplashSettings& Interaction_Splash();
const HighScoreDisplaySettings& Interaction_HighScoreDisplay();
bool Interaction_DoubleClick();
// The high-score table drawn in the box: names on the left, scores right-aligned.
void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The caption copy the dialogs are titled with.
const char* Interaction_Caption();
