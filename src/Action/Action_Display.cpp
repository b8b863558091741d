// The score, lives, health and caption actions, the drawing actions (which
// add the calling instance's position to every coordinate while the relative
// flag is set) and the settings actions. Conditions answer 1 or 0; the others
// leave the result as the caller set it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Action/Action_Internal.h"
#include "Action/Action_Main.h"
#include "Background/Background_Class.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Function_Math.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Text.h"
#include "IO/IO_Interaction.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Convert.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "Particle/Particle_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Score.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Environment.h"

namespace {

using actions::Args;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

// Relative amounts are added as the variables store a number: held at the ends
// of the 32-bit range (lives of 5 plus 2147483647 are 2147483647, not negative).
int32_t HeldSum(int32_t a, int32_t b) {
  // Both numbers are widened before the addition because overflow of a signed 32-bit sum is
  // undefined in C++. The clamp then makes the narrowing exact.
  return int32_t(std::clamp<int64_t>(int64_t(a) + int64_t(b), INT32_MIN, INT32_MAX));
}

// Kind 1 asks for less than, kind 2 for greater than, and other kinds, unknown ones included, for
// equality. Both operands must have one type, so the caller's choice of double or int32_t decides
// whether fractions count.
template <typename T>
bool Compare(T current, T value, int32_t kind) {
  if (kind == 1) return current < value;
  if (kind == 2) return current > value;
  return current == value;
}

// The caption's text ('#' as line breaks) with the number appended, drawn at
// the (relative) position.
void DrawCaptionAndNumber(const CInstance* self, Args args, int32_t firstSize, int32_t number) {
  // The position first: a valueOf that throws leaves the built-in, which
  // would lose the caption's block.
  float x = actions::F(args, 0), y = actions::F(args, 1);
  // firstSize is just a starting size. The formatter receives the addresses of cursor, block and
  // capacity so it can move to a larger block, which is why base and capacity are the values to
  // use afterwards.
  int32_t capacity = firstSize;
  char* base = static_cast<char*>(MemAlloc(size_t(capacity)));
  base[0] = '\0';
  char* cursor = base;
  RValue_FormatText(&cursor, &base, &capacity, &args[2]);
  Text_HashToNewline(base);
  // The longest number, -2147483648, needs 11 characters and a terminator, so 16 bytes hold every
  // int32_t.
  char digits[16];
  const int n = snprintf(digits, sizeof digits, "%d", number);
  const size_t used = std::strlen(base);
  // The extra byte is for the terminator. With a capacity of 16, a caption of 12 characters and
  // the number 120 need 16 and fit; a caption of 14 needs 18, so the block grows to 18.
  if (used + size_t(n) + 1 > size_t(capacity)) {
    capacity = int32_t(used) + n + 1;
    base = static_cast<char*>(MemRealloc(base, size_t(capacity)));
  }
  // Copying n + 1 bytes overwrites the caption's terminator and brings along the one snprintf
  // wrote.
  std::memcpy(base + used, digits, size_t(n) + 1);
  actions::RelativePoint(self, &x, &y);
  Text_Draw(base, -1, -1, x, y);
  MemFree(base);
}

// Relative adds the instance's x to both x coordinates and its y to both y.
void Corners(const CInstance* self, Args args, float* x1, float* y1, float* x2, float* y2) {
  *x1 = actions::F(args, 0);
  *y1 = actions::F(args, 1);
  *x2 = actions::F(args, 2);
  *y2 = actions::F(args, 3);
  // Each corner is moved by the same amount, so the size is kept. With the flag set and the
  // instance at (100, 50), corners (10, 10) and (30, 20) become (110, 60) and (130, 70).
  actions::RelativePoint(self, x1, y1);
  actions::RelativePoint(self, x2, y2);
}

// Serves both text actions. Here the text is argument 0 and the position arguments 1 and 2, while
// the caption actions put the position first and the text at 2.
void DrawText(const CInstance* self, Args args, bool transformed) {
  // The numbers first (see DrawCaptionAndNumber).
  float x = actions::F(args, 1), y = actions::F(args, 2);
  float xscale = 0, yscale = 0, angle = 0;
  // The scales and the angle are read only for the transformed form, so the plain action never
  // touches arguments 3 to 5.
  if (transformed) {
    xscale = actions::F(args, 3);
    yscale = actions::F(args, 4);
    angle = actions::F(args, 5);
  }
  int32_t capacity = 16;
  char* base = static_cast<char*>(MemAlloc(size_t(capacity)));
  base[0] = '\0';
  char* cursor = base;
  RValue_FormatText(&cursor, &base, &capacity, &args[0]);
  Text_HashToNewline(base);
  actions::RelativePoint(self, &x, &y);
  if (transformed)
    Text_DrawTransformed(base, -1, -1, x, y, xscale, yscale, angle);
  else
    Text_Draw(base, -1, -1, x, y);
  MemFree(base);
}

// Indexed directly by the background argument, 0 to 16. Entries 1 to 16 repeat kHealthBarSingle in
// the same order, so a colour added or moved in one table must be changed in the other as well.
constexpr uint32_t kHealthBackground[17] = {0,        0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                            0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                            0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
constexpr uint32_t kHealthBarSingle[16] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000,
                                           0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF, 0x00FF00,
                                           0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};

// Fills the three colours handed to the health bar. Bars 0 and 1 change colour along the way, 2 to
// 17 use one colour throughout, and other numbers give black. Bar 5 reads kHealthBarSingle[3],
// which is 0xFFFFFF, the same colour as background 4.
void BarColours(int32_t bar, uint32_t out[3]) {
  if (bar == 0) {
    out[0] = 0x0000FF, out[1] = 0x00FFFF, out[2] = 0x00FF00;
  } else if (bar == 1) {
    out[0] = 0x000000, out[1] = 0x808080, out[2] = 0xFFFFFF;
  } else {
    const uint32_t c = bar >= 2 && bar <= 17 ? kHealthBarSingle[bar - 2] : 0x000000;
    out[0] = out[1] = out[2] = c;
  }
}

// Replaces a caption that *kept owns. The new string exists before the old reference is released,
// and a value that S cannot turn into text gives an empty caption.
void SetCaption(RefString** kept, RValue* args, int n) {
  const char* text = actions::S(args, n);
  RefString* fresh = RefString_New(text != nullptr ? text : "");
  if (*kept != nullptr) RefString_Release(*kept);
  *kept = fresh;
}

}  // namespace

// Kind 2 turns full screen on and kind 1 turns it off; other values switch to the opposite of the
// current state.
void Action_Fullscreen(int32_t kind) {
  if (kind == 2)
    Window_SetFullscreen(true);
  else if (kind == 1)
    Window_SetFullscreen(false);
  else
    Window_SetFullscreen(!Window_GetFullscreen());
}

namespace actions {

// ---- Score, lives and health ------------------------------------------------------------------------

ACTION_HANDLER(F_SetScore) {
  const int32_t value = I(args, 0);
  g_GameRun.score = Relative() ? HeldSum(g_GameRun.score, value) : value;
}

// The score is compared as a double, so a score of 10 is less than 10.5 and not equal to it.
ACTION_HANDLER(F_IfScore) { SetBool(result, Compare(double(g_GameRun.score), D(args, 0), I(args, 1))); }

ACTION_HANDLER(F_DrawScore) { DrawCaptionAndNumber(self, args, 64, g_GameRun.score); }

ACTION_HANDLER(F_HighscoreShow) {
  // The table is a box of 200 by 200 around the room's centre. A room of 640 by 480 gives the
  // centre (320, 240) and the box (220, 140) to (420, 340); without a room the centre is (0, 0).
  const int32_t cx = (g_RunRoom != nullptr ? g_RunRoom->width : 0) >> 1;
  const int32_t cy = (g_RunRoom != nullptr ? g_RunRoom->height : 0) >> 1;
  HighScore_Draw(cx - 100, cy - 100, cx + 100, cy + 100);
}

ACTION_HANDLER(F_HighscoreClear) { HighScore_Clear(); }

ACTION_HANDLER(F_SetLife) {
  const int32_t value = I(args, 0);
  // The old count is kept to detect the crossing. Going from 1 to 0 performs the event, but going
  // from 0 to -1 does not, so it fires once per loss of the last life. The new count is stored
  // first, so the event's code sees it.
  const int32_t before = g_GameRun.lives;
  g_GameRun.lives = Relative() ? HeldSum(before, value) : value;
  if (before > 0 && g_GameRun.lives <= 0) PerformEventAll(EVENT_OTHER, kOtherNoMoreLives);
}

ACTION_HANDLER(F_IfLife) {
  // Unlike the score test, the amount is read as an integer and compared with the lives as such.
  const int32_t value = I(args, 0), kind = I(args, 1);
  SetBool(result, Compare(g_GameRun.lives, value, kind));
}

ACTION_HANDLER(F_DrawLife) { DrawCaptionAndNumber(self, args, 16, g_GameRun.lives); }

ACTION_HANDLER(F_DrawLifeImages) {
  float x = F(args, 0), y = F(args, 1);
  CSprite* sprite = Sprite_Get(I(args, 2));
  // A missing sprite is passed over without an error report here, unlike in F_DrawSprite.
  if (sprite == nullptr || g_GameRun.lives < 1) return;
  RelativePoint(self, &x, &y);
  // Only the copies that can be seen are drawn: with two billion lives a draw
  // of every copy took most of a minute each frame.
  const int64_t lives = g_GameRun.lives;
  const double step = sprite->width;
  int64_t first = 0, end = lives;
  float left = 0, right = 0;
  // A width of 0 would divide by zero below. When it is 0, or the visible columns are not known,
  // the range stays at all the lives and the position check in the loop ends it.
  if (step > 0 && Sprite_VisibleColumns(&left, &right)) {
    // Copy i is drawn at x + i * width and reaches its bounding radius around it.
    const double r = sprite->boundingRadius;
    // With columns 0 to 640 visible, x 10, width 32 and radius 20, first is 0 and end is floor(650
    // / 32) + 1 = 21. Copy 20 at 650 still reaches back to 630, while copy 21 at 682 reaches only
    // 662. Clamping before the cast keeps huge quotients within int64_t.
    first = int64_t(std::clamp(std::ceil((double(left) - r - x) / step), 0.0, double(lives)));
    // The lower bound is first, so a row wholly outside the view gives an empty range instead of a
    // reversed one.
    end = int64_t(std::clamp(std::floor((double(right) + r - x) / step) + 1.0, double(first), double(lives)));
  }
  float previous = 0;
  for (int64_t i = first; i < end; ++i) {
    // The position is worked out from i in double, not added up in float, so rounding errors do
    // not build up along the row. With x 0 and width 1, copies 16777216 and 16777217 round to the
    // same float, which ends the loop.
    const float at = float(double(x) + double(i) * step);
    // Under the game's own projection nothing bounds the row but the
    // precision of a position: once copies land on one place, no more are seen.
    if (i > first && at == previous) break;
    previous = at;
    SpriteDraw(sprite, kWhite, 0.0f, at, y, 1.0f, 1.0f, 0.0f, 1.0f);
  }
}

ACTION_HANDLER(F_SetHealth) {
  const double value = D(args, 0);
  const double before = g_GameRun.health;
  // Health is a double and is not limited here: it may go below 0 or above 100. The event below
  // follows the same crossing rule as the lives.
  g_GameRun.health = Relative() ? before + value : value;
  if (before > 0 && g_GameRun.health <= 0) PerformEventAll(EVENT_OTHER, kOtherNoMoreHealth);
}

ACTION_HANDLER(F_IfHealth) { SetBool(result, Compare(g_GameRun.health, D(args, 0), I(args, 1))); }

ACTION_HANDLER(F_DrawHealth) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  const int32_t background = I(args, 4), bar = I(args, 5);
  // The range check guards the table read; a number outside 0 to 16 gives black.
  const uint32_t back = background >= 0 && background <= 16 ? kHealthBackground[background] : 0x000000;
  uint32_t colours[3];
  BarColours(bar, colours);
  // Argument 4 is used twice: as a number it chose the colour above, and as a truth value it is
  // passed on here, so 0 means no background.
  Draw_Healthbar(back, colours[0], colours[1], colours[2], 0, B(args, 4), x1, y1, x2, y2, float(g_GameRun.health),
                 true);
}

ACTION_HANDLER(F_SetCaption) {
  // The arguments come in pairs of a flag and a caption: 0 and 1 for the score, 2 and 3 for the
  // lives, 4 and 5 for the health.
  g_GameRun.scoreDisplaySet = true;
  g_GameRun.showScore = B(args, 0);
  g_GameRun.showLives = B(args, 2);
  g_GameRun.showHealth = B(args, 4);
  SetCaption(&g_GameRun.captionScore, args, 1);
  SetCaption(&g_GameRun.captionLives, args, 3);
  SetCaption(&g_GameRun.captionHealth, args, 5);
}

// ---- The CD stubs (no drive on this platform) ------------------------------------------------------

ACTION_HANDLER(F_CdPlay) {
  (void)I(args, 0);
  (void)I(args, 1);
}
ACTION_HANDLER(F_CdPresent) { SetReal(result, 1); }
ACTION_HANDLER(F_CdPlaying) { SetReal(result, 0); }

// ---- Settings ---------------------------------------------------------------------------------------

ACTION_HANDLER(F_SetCursor) {
  // Both read first: a valueOf that throws leaves the cursor as it was.
  const int32_t sprite = I(args, 0);
  const bool show = I(args, 1) > 0;
  g_GameRun.cursorSprite = sprite;
  g_Options.cursor = show;
  // Cursor 0 is the default pointer and -1 is none. This concerns the window's own cursor and is
  // independent of the cursor sprite stored above.
  Window_SetCursor(show ? 0 : -1);
}

ACTION_HANDLER(F_Webpage) {
  const char* address = S(args, 0);
  // The tests run from left to right, so a null or empty address never reaches the system call. A
  // return of 0 counts as failure and gives the same report.
  if (address == nullptr || address[0] == '\0' || OS_ShellExecute(address, nullptr) == 0)
    Error_Report("Failed to open the webpage.", false);
}

ACTION_HANDLER(F_Fullscreen) { Action_Fullscreen(I(args, 0)); }

ACTION_HANDLER(F_Snapshot) {
  const char* file = S(args, 0);
  if (file == nullptr) {
    Error_Report("action_snapshot: the file name must be a string or a number.", false);
    return;
  }
  Command_ScreenSave(file);
}

ACTION_HANDLER(F_Effect) {
  const int32_t kind = I(args, 0);
  float x = F(args, 1), y = F(args, 2);
  const int32_t size = I(args, 3), colour = I(args, 4);
  const bool below = B(args, 5);
  RelativePoint(self, &x, &y);
  Effect_Create(below, kind, size, colour, x, y);
}

// ---- Drawing ----------------------------------------------------------------------------------------

ACTION_HANDLER(F_DrawVariable) {
  char* text = RValue_ToNewString(&args[0]);
  float x = F(args, 1), y = F(args, 2);
  RelativePoint(self, &x, &y);
  // This text does not go through Text_HashToNewline, as the text of F_DrawText does.
  Text_Draw(text != nullptr ? text : "", -1, -1, x, y);
  MemFree(text);
}

ACTION_HANDLER(F_DrawSprite) {
  const int32_t index = I(args, 0);
  float x = F(args, 1), y = F(args, 2);
  int32_t subimage = I(args, 3);
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) {
    Error_Report("Trying to draw a non-existing sprite.", false);
    return;
  }
  // A negative subimage asks for the frame the instance is showing now; without an instance it is
  // frame 0.
  if (subimage < 0) subimage = self != nullptr ? sprite->FrameOfIndex(self->i_imageindex) : 0;
  RelativePoint(self, &x, &y);
  SpriteDraw(sprite, kWhite, float(subimage), x, y, 1.0f, 1.0f, 0.0f, 1.0f);
}

ACTION_HANDLER(F_DrawBackground) {
  const int32_t index = I(args, 0);
  float x = F(args, 1), y = F(args, 2);
  const int32_t tiled = I(args, 3);
  CBackground* background = Background_Get(index);
  if (background == nullptr) {
    Error_Report("Trying to draw a non-existing background.", false);
    return;
  }
  RelativePoint(self, &x, &y);
  if (tiled > 0) {
    // The tiled form is given the room's size as its area, with x and y as the offset of the
    // pattern. Without a room the area is empty.
    const float w = g_RunRoom != nullptr ? float(g_RunRoom->width) : 0.0f;
    const float h = g_RunRoom != nullptr ? float(g_RunRoom->height) : 0.0f;
    background->DrawTiled(true, true, kWhite, x, y, 1.0f, 1.0f, 0.0f, 0.0f, w, h, 1.0f);
  } else {
    background->DrawExt(kWhite, x, y, 1.0f, 1.0f, 0.0f, 1.0f);
  }
}

ACTION_HANDLER(F_DrawText) { DrawText(self, args, false); }
ACTION_HANDLER(F_DrawTextTransformed) { DrawText(self, args, true); }

ACTION_HANDLER(F_DrawRectangle) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  Draw_Rectangle(I(args, 4) > 0, x1, y1, x2, y2);
}

ACTION_HANDLER(F_DrawGradientHor) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  const uint32_t c1 = uint32_t(I(args, 4)), c2 = uint32_t(I(args, 5));
  // The colours go round the corners from top left through top right and bottom right to bottom
  // left. The order c1, c2, c2, c1 therefore puts c1 on the left side and c2 on the right.
  Draw_RectangleColour(c1, c2, c2, c1, false, x1, y1, x2, y2);
}

ACTION_HANDLER(F_DrawGradientVert) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  const uint32_t c1 = uint32_t(I(args, 4)), c2 = uint32_t(I(args, 5));
  // In the same corner order, c1 fills both top corners and c2 both bottom ones.
  Draw_RectangleColour(c1, c1, c2, c2, false, x1, y1, x2, y2);
}

ACTION_HANDLER(F_DrawEllipse) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  Draw_Ellipse(B(args, 4), x1, y1, x2, y2);
}

ACTION_HANDLER(F_DrawEllipseGradient) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  // The first colour is the centre's and the second the edge's.
  Draw_EllipseColour(uint32_t(I(args, 4)), uint32_t(I(args, 5)), false, x1, y1, x2, y2);
}

ACTION_HANDLER(F_DrawLine) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  Draw_Line(x1, y1, x2, y2);
}

ACTION_HANDLER(F_DrawArrow) {
  float x1, y1, x2, y2;
  Corners(self, args, &x1, &y1, &x2, &y2);
  // The arrow points at the second corner; argument 4 is the size of its head and is not affected
  // by the relative flag.
  Draw_Arrow(x1, y1, x2, y2, F(args, 4));
}

ACTION_HANDLER(F_Colour) { Draw_SetColour(uint32_t(I(args, 0))); }

ACTION_HANDLER(F_Font) {
  // Both are read before either is applied, so a valueOf that throws changes neither the font nor
  // the alignment.
  const int32_t font = I(args, 0), align = I(args, 1);
  Text_SetFont(font);
  Text_SetHAlign(align);
}

}  // namespace actions
