// Background, view and input built-in variables: the current room's eight
// legacy background slots and eight views, the mouse and keyboard of device
// 0, the cursor sprite and the score display settings.
//
// Slot selection: an array index 0 .. 7 picks that slot; any other index, the
// no-index value included, picks slot 0. Without a current room the slot
// variables read 0 and refuse stores. Changes to a view's rectangle, port or
// angle mark the culling rectangle stale; its borders, speeds and the rest do
// not.
#include <cstring>

#include "Base/UTF8.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Game.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/RefString.h"

namespace {

int32_t Slot(int32_t index) { return index >= 0 && index < ROOM_SLOT_COUNT ? index : 0; }

bool Number(RValue* out, double x) {
  RValue_MakeReal(out, x);
  return true;
}

bool Text(RValue* out, const char* text) {
  out->flags = 0;
  RValue_InitString(out, text != nullptr ? text : "");
  return true;
}

RoomBackgroundSlot* Background(int32_t index) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return room != nullptr ? &room->backgrounds[Slot(index)] : nullptr;
}

RoomViewSlot* View(int32_t index) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return room != nullptr ? &room->views[Slot(index)] : nullptr;
}

void InvalidateCull() {
  if (GameLinks().invalidateCullBounds != nullptr) GameLinks().invalidateCullBounds();
}

bool Flag(const RValue* value) { return BuiltinArg_NearestEnd(value) > 0; }

// Getter and setter pairs of one field of a slot, by the conversion it takes.
#define SLOT_FIELD(Name, Find, field, Convert, after)                             \
  bool GV_##Name(CInstance*, int32_t index, RValue* out) {                        \
    auto* slot = Find(index);                                                     \
    return Number(out, slot != nullptr ? static_cast<double>(slot->field) : 0.0); \
  }                                                                               \
  bool SV_##Name(CInstance*, int32_t index, RValue* value) {                      \
    auto* slot = Find(index);                                                     \
    if (slot == nullptr) return false;                                            \
    slot->field = Convert(value);                                                 \
    after;                                                                        \
    return true;                                                                  \
  }

// ---- Room colour ------------------------------------------------------------------------

bool GV_BackgroundColour(CInstance*, int32_t, RValue* out) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return Number(out, room != nullptr ? room->colour : 0u);
}

bool SV_BackgroundColour(CInstance*, int32_t, RValue* value) {
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  room->colour = static_cast<uint32_t>(BuiltinArg_Nearest(value));
  return true;
}

bool GV_BackgroundShowColour(CInstance*, int32_t, RValue* out) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return Number(out, room != nullptr && room->showColour ? 1 : 0);
}

bool SV_BackgroundShowColour(CInstance*, int32_t, RValue* value) {
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  room->showColour = Flag(value);
  return true;
}

// ---- Legacy background slots --------------------------------------------------------------

SLOT_FIELD(BackgroundVisible, Background, visible, Flag, )
SLOT_FIELD(BackgroundForeground, Background, foreground, Flag, )
SLOT_FIELD(BackgroundIndex, Background, index, BuiltinArg_NearestEnd, )
SLOT_FIELD(BackgroundX, Background, x, BuiltinArg_Single, )
SLOT_FIELD(BackgroundY, Background, y, BuiltinArg_Single, )
SLOT_FIELD(BackgroundHTiled, Background, htiled, Flag, )
SLOT_FIELD(BackgroundVTiled, Background, vtiled, Flag, )
SLOT_FIELD(BackgroundXScale, Background, xscale, BuiltinArg_Single, )
SLOT_FIELD(BackgroundYScale, Background, yscale, BuiltinArg_Single, )
SLOT_FIELD(BackgroundHSpeed, Background, hspeed, BuiltinArg_Single, )
SLOT_FIELD(BackgroundVSpeed, Background, vspeed, BuiltinArg_Single, )
SLOT_FIELD(BackgroundBlend, Background, blend, BuiltinArg_Nearest, )
SLOT_FIELD(BackgroundAlpha, Background, alpha, BuiltinArg_Single, )

// The size of the slot's background, 0 when it names none.
bool BackgroundSize(int32_t index, bool height, RValue* out) {
  RoomBackgroundSlot* slot = Background(index);
  int32_t w = 0, h = 0;
  if (slot == nullptr || GameLinks().backgroundSize == nullptr || !GameLinks().backgroundSize(slot->index, &w, &h))
    w = h = 0;
  return Number(out, height ? h : w);
}

bool GV_BackgroundWidth(CInstance*, int32_t index, RValue* out) { return BackgroundSize(index, false, out); }
bool GV_BackgroundHeight(CInstance*, int32_t index, RValue* out) { return BackgroundSize(index, true, out); }

// ---- Views -----------------------------------------------------------------------------------

bool GV_ViewEnabled(CInstance*, int32_t, RValue* out) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return Number(out, room != nullptr && room->viewsEnabled ? 1 : 0);
}

bool SV_ViewEnabled(CInstance*, int32_t, RValue* value) {
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  room->viewsEnabled = Flag(value);
  return true;
}

bool GV_ViewCurrent(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.viewCurrent); }

SLOT_FIELD(ViewXView, View, xview, BuiltinArg_Single, InvalidateCull())
SLOT_FIELD(ViewYView, View, yview, BuiltinArg_Single, InvalidateCull())
SLOT_FIELD(ViewWView, View, wview, BuiltinArg_Single, InvalidateCull())
SLOT_FIELD(ViewHView, View, hview, BuiltinArg_Single, InvalidateCull())
SLOT_FIELD(ViewXPort, View, xport, BuiltinArg_NearestEnd, InvalidateCull())
SLOT_FIELD(ViewYPort, View, yport, BuiltinArg_NearestEnd, InvalidateCull())
SLOT_FIELD(ViewWPort, View, wport, BuiltinArg_NearestEnd, InvalidateCull())
SLOT_FIELD(ViewHPort, View, hport, BuiltinArg_NearestEnd, InvalidateCull())
SLOT_FIELD(ViewAngle, View, angle, BuiltinArg_Single, InvalidateCull())
SLOT_FIELD(ViewHBorder, View, hborder, BuiltinArg_NearestEnd, )
SLOT_FIELD(ViewVBorder, View, vborder, BuiltinArg_NearestEnd, )
SLOT_FIELD(ViewHSpeed, View, hspeed, BuiltinArg_NearestEnd, )
SLOT_FIELD(ViewVSpeed, View, vspeed, BuiltinArg_NearestEnd, )
SLOT_FIELD(ViewObject, View, object, BuiltinArg_NearestEnd, )

#undef SLOT_FIELD

// ---- Mouse and keyboard ------------------------------------------------------------------

const GameLinkHooks& Input() { return GameLinks(); }

bool GV_MouseX(CInstance*, int32_t, RValue* out) {
  return Number(out, Input().mouseRoomX != nullptr ? Input().mouseRoomX(0) : 0);
}

bool GV_MouseY(CInstance*, int32_t, RValue* out) {
  return Number(out, Input().mouseRoomY != nullptr ? Input().mouseRoomY(0) : 0);
}

bool GV_MouseButton(CInstance*, int32_t, RValue* out) {
  return Number(out, Input().mouseButton != nullptr ? Input().mouseButton(0) : 0);
}

bool SV_MouseButton(CInstance*, int32_t, RValue* value) {
  if (Input().setMouseButton == nullptr) return false;
  Input().setMouseButton(BuiltinArg_Nearest(value), 0);
  return true;
}

bool GV_MouseLastButton(CInstance*, int32_t, RValue* out) {
  return Number(out, Input().lastButton != nullptr ? Input().lastButton(0) : 0);
}

bool SV_MouseLastButton(CInstance*, int32_t, RValue* value) {
  if (Input().setLastButton == nullptr) return false;
  Input().setLastButton(BuiltinArg_Nearest(value), 0);
  return true;
}

bool GV_KeyboardKey(CInstance*, int32_t, RValue* out) {
  return Number(out, Input().currentKey != nullptr ? Input().currentKey() : 0);
}

bool SV_KeyboardKey(CInstance*, int32_t, RValue* value) {
  if (Input().setCurrentKey == nullptr) return false;
  Input().setCurrentKey(BuiltinArg_Nearest(value));
  return true;
}

bool GV_KeyboardLastKey(CInstance*, int32_t, RValue* out) {
  return Number(out, Input().lastKey != nullptr ? Input().lastKey() : 0);
}

bool SV_KeyboardLastKey(CInstance*, int32_t, RValue* value) {
  if (Input().setLastKey == nullptr) return false;
  Input().setLastKey(BuiltinArg_Nearest(value));
  return true;
}

bool GV_KeyboardLastChar(CInstance*, int32_t, RValue* out) {
  char buffer[8] = {};
  char* cursor = buffer;
  int32_t c = Input().lastChar != nullptr ? Input().lastChar() : 0;
  if (c > 0) UTF8_WriteChar(&cursor, static_cast<uint32_t>(c));
  *cursor = '\0';
  return Text(out, buffer);
}

bool SV_KeyboardLastChar(CInstance*, int32_t, RValue* value) {
  const char* text = RValue_Kind(value) == VALUE_STRING ? RValue_StringText(value) : nullptr;
  if (text == nullptr) return true;
  if (Input().setLastChar == nullptr) return false;
  // The text's first character, not its first byte: a byte that begins a
  // longer UTF-8 character is negative as a signed number, and such a last
  // character read back as nothing ("é" gave "").
  Input().setLastChar(static_cast<int>(UTF8_PeekChar(text)));
  return true;
}

bool GV_KeyboardString(CInstance*, int32_t, RValue* out) {
  return Text(out, Input().keyboardString != nullptr ? Input().keyboardString() : "");
}

bool SV_KeyboardString(CInstance*, int32_t, RValue* value) {
  if (Input().setKeyboardString == nullptr) return false;
  Input().setKeyboardString(RValue_Kind(value) == VALUE_STRING ? RValue_StringText(value) : nullptr);
  return true;
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.cursorSprite); }

bool SV_CursorSprite(CInstance*, int32_t, RValue* value) {
  g_GameRun.cursorSprite = BuiltinArg_NearestEnd(value);
  return true;
}

// ---- Score display -------------------------------------------------------------------------

bool GV_ShowScore(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.showScore ? 1 : 0); }

bool SV_ShowScore(CInstance*, int32_t, RValue* value) {
  g_GameRun.showScore = Flag(value);
  g_GameRun.scoreDisplaySet = true;
  return true;
}

bool GV_ShowLives(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.showLives ? 1 : 0); }

bool SV_ShowLives(CInstance*, int32_t, RValue* value) {
  g_GameRun.showLives = Flag(value);
  return true;
}

bool GV_ShowHealth(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.showHealth ? 1 : 0); }

bool SV_ShowHealth(CInstance*, int32_t, RValue* value) {
  g_GameRun.showHealth = Flag(value);
  return true;
}

// Captions hold strings: a store of any other kind is refused.
bool GV_CaptionScore(CInstance*, int32_t, RValue* out) {
  return BuiltinResult_KeptString(out, g_GameRun.captionScore);
}
bool SV_CaptionScore(CInstance*, int32_t, RValue* value) {
  return BuiltinStore_KeepString(&g_GameRun.captionScore, value);
}
bool GV_CaptionLives(CInstance*, int32_t, RValue* out) {
  return BuiltinResult_KeptString(out, g_GameRun.captionLives);
}
bool SV_CaptionLives(CInstance*, int32_t, RValue* value) {
  return BuiltinStore_KeepString(&g_GameRun.captionLives, value);
}
bool GV_CaptionHealth(CInstance*, int32_t, RValue* out) {
  return BuiltinResult_KeptString(out, g_GameRun.captionHealth);
}
bool SV_CaptionHealth(CInstance*, int32_t, RValue* value) {
  return BuiltinStore_KeepString(&g_GameRun.captionHealth, value);
}

struct Binding {
  const char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;
};

const Binding kBindings[] = {
    {"background_color", GV_BackgroundColour, SV_BackgroundColour},
    {"background_showcolor", GV_BackgroundShowColour, SV_BackgroundShowColour},
    {"background_colour", GV_BackgroundColour, SV_BackgroundColour},
    {"background_showcolour", GV_BackgroundShowColour, SV_BackgroundShowColour},
    {"background_visible", GV_BackgroundVisible, SV_BackgroundVisible},
    {"background_foreground", GV_BackgroundForeground, SV_BackgroundForeground},
    {"background_index", GV_BackgroundIndex, SV_BackgroundIndex},
    {"background_x", GV_BackgroundX, SV_BackgroundX},
    {"background_y", GV_BackgroundY, SV_BackgroundY},
    {"background_width", GV_BackgroundWidth, nullptr},
    {"background_height", GV_BackgroundHeight, nullptr},
    {"background_htiled", GV_BackgroundHTiled, SV_BackgroundHTiled},
    {"background_vtiled", GV_BackgroundVTiled, SV_BackgroundVTiled},
    {"background_xscale", GV_BackgroundXScale, SV_BackgroundXScale},
    {"background_yscale", GV_BackgroundYScale, SV_BackgroundYScale},
    {"background_hspeed", GV_BackgroundHSpeed, SV_BackgroundHSpeed},
    {"background_vspeed", GV_BackgroundVSpeed, SV_BackgroundVSpeed},
    {"background_blend", GV_BackgroundBlend, SV_BackgroundBlend},
    {"background_alpha", GV_BackgroundAlpha, SV_BackgroundAlpha},
    {"view_enabled", GV_ViewEnabled, SV_ViewEnabled},
    {"view_current", GV_ViewCurrent, nullptr},
    {"view_visible", GV_ViewVisible, SV_ViewVisible},
    {"view_xview", GV_ViewXView, SV_ViewXView},
    {"view_yview", GV_ViewYView, SV_ViewYView},
    {"view_wview", GV_ViewWView, SV_ViewWView},
    {"view_hview", GV_ViewHView, SV_ViewHView},
    {"view_xport", GV_ViewXPort, SV_ViewXPort},
    {"view_yport", GV_ViewYPort, SV_ViewYPort},
    {"view_wport", GV_ViewWPort, SV_ViewWPort},
    {"view_hport", GV_ViewHPort, SV_ViewHPort},
    {"view_angle", GV_ViewAngle, SV_ViewAngle},
    {"view_hborder", GV_ViewHBorder, SV_ViewHBorder},
    {"view_vborder", GV_ViewVBorder, SV_ViewVBorder},
    {"view_hspeed", GV_ViewHSpeed, SV_ViewHSpeed},
    {"view_vspeed", GV_ViewVSpeed, SV_ViewVSpeed},
    {"view_object", GV_ViewObject, SV_ViewObject},
    {"view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId},
    {"view_camera", GV_ViewCamera, SV_ViewCamera},
    {"mouse_x", GV_MouseX, nullptr},
    {"mouse_y", GV_MouseY, nullptr},
    {"mouse_button", GV_MouseButton, SV_MouseButton},
    {"mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton},
    {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
    {"keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey},
    {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", GV_CursorSprite, SV_CursorSprite},
    {"show_score", GV_ShowScore, SV_ShowScore},
    {"show_lives", GV_ShowLives, SV_ShowLives},
    {"show_health", GV_ShowHealth, SV_ShowHealth},
    {"caption_score", GV_CaptionScore, SV_CaptionScore},
    {"caption_lives", GV_CaptionLives, SV_CaptionLives},
    {"caption_health", GV_CaptionHealth, SV_CaptionHealth},
};

}  // namespace

// The view slots that the view built-in functions reach directly.
bool GV_ViewVisible(CInstance*, int32_t index, RValue* out) {
  RoomViewSlot* view = View(index);
  return Number(out, view != nullptr && view->visible ? 1 : 0);
}

bool SV_ViewVisible(CInstance*, int32_t index, RValue* value) {
  RoomViewSlot* view = View(index);
  if (view == nullptr) return false;
  view->visible = Flag(value);
  return true;
}

bool GV_ViewSurfaceId(CInstance*, int32_t index, RValue* out) {
  RoomViewSlot* view = View(index);
  return Number(out, view != nullptr ? view->surfaceId : 0);
}

bool SV_ViewSurfaceId(CInstance*, int32_t index, RValue* value) {
  RoomViewSlot* view = View(index);
  if (view == nullptr) return false;
  view->surfaceId = BuiltinArg_NearestEnd(value);
  return true;
}

bool GV_ViewCamera(CInstance*, int32_t index, RValue* out) {
  RoomViewSlot* view = View(index);
  return Number(out, view != nullptr ? view->cameraId : 0);
}

bool SV_ViewCamera(CInstance*, int32_t index, RValue* value) {
  RoomViewSlot* view = View(index);
  if (view == nullptr) return false;
  view->cameraId = BuiltinArg_NearestEnd(value);
  return true;
}

bool Variable_View_Bind() {
  bool all = true;
  for (const Binding& b : kBindings) all = Variable_BuiltIn_Bind(b.name, b.getter, b.setter) && all;
  return all;
}
