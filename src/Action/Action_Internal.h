// What the files of the action family share: the handler shape, the argument
// readers, the relative flag and the result setter.
#pragma once

#include <cstdint>

#include "Code/Code_Args.h"
#include "Code/Code_Main.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"

namespace actions {

using Args = RValue*;

// Serves for both prototypes, followed by a semicolon, and definitions, followed by a body, so the
// parameter names result, self, other, argc and args are in scope in each handler. The table in
// Action_Register.cpp stores these functions as BuiltinHandler values, so a change of signature
// here has to fit that type too. self can be null, when code runs without an instance.
#define ACTION_HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)

// Asks for the flag afresh on each call and keeps no copy, so a change made through
// Action_SetRelative is seen by the next action that looks.
inline bool Relative() { return Code_GetArgumentRelative(); }

// The old value has to be freed before the number is written. In the other order whatever the
// result held would be lost and the fresh number would be freed instead.
inline void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
// A truth value goes back to the caller as the number 1.0 or 0.0, not as a kind of its own.
inline void SetBool(RValue& result, bool b) { SetReal(result, b ? 1.0 : 0.0); }

// Positions count from 0, and none of these readers compares n with argc. They rely on the count
// check that the Checked wrapper makes at registration, so a handler must not read past the count
// in its table row.
inline float F(Args args, int n) { return Arg_GetFloat(args, n); }
inline double D(Args args, int n) { return Arg_GetReal(args, n); }
inline int32_t I(Args args, int n) { return Arg_GetInt32(args, n); }
inline bool B(Args args, int n) { return Arg_GetBool(args, n); }
// A text argument: a string, or a number read as its text; null for a value
// of any other kind (undefined, an array, a pointer).
const char* S(Args args, int n);

// The point (x, y), moved by the instance's position while the relative flag
// is set (and there is an instance).
inline void RelativePoint(const CInstance* self, float* x, float* y) {
  // The point is changed in place, so both pointers must be valid. With the flag set and an
  // instance at (100, 50), the point (10, -5) becomes (110, 45); with the flag clear or no
  // instance it stays (10, -5).
  if (!Relative() || self == nullptr) return;
  *x += self->i_x;
  *y += self->i_y;
}

// Motion, paths, instances and sprites.
ACTION_HANDLER(F_Nothing);
ACTION_HANDLER(F_SetRelative);
ACTION_HANDLER(F_Move);
ACTION_HANDLER(F_SetMotion);
ACTION_HANDLER(F_SetHSpeed);
ACTION_HANDLER(F_SetVSpeed);
ACTION_HANDLER(F_SetGravity);
ACTION_HANDLER(F_SetFriction);
ACTION_HANDLER(F_MovePoint);
ACTION_HANDLER(F_MoveTo);
ACTION_HANDLER(F_MoveStart);
ACTION_HANDLER(F_MoveRandom);
ACTION_HANDLER(F_Snap);
ACTION_HANDLER(F_Wrap);
ACTION_HANDLER(F_ReverseXDir);
ACTION_HANDLER(F_ReverseYDir);
ACTION_HANDLER(F_MoveContact);
ACTION_HANDLER(F_Bounce);
ACTION_HANDLER(F_Path);
ACTION_HANDLER(F_PathEnd);
ACTION_HANDLER(F_PathPosition);
ACTION_HANDLER(F_PathSpeed);
ACTION_HANDLER(F_LinearStep);
ACTION_HANDLER(F_PotentialStep);
ACTION_HANDLER(F_KillObject);
ACTION_HANDLER(F_CreateObject);
ACTION_HANDLER(F_CreateObjectMotion);
ACTION_HANDLER(F_CreateObjectRandom);
ACTION_HANDLER(F_ChangeObject);
ACTION_HANDLER(F_KillPosition);
// Not to be confused with F_SetSprite: this one takes a sprite, a subimage and an animation speed,
// while F_SetSprite takes a sprite and one scale for both axes.
ACTION_HANDLER(F_SpriteSet);
ACTION_HANDLER(F_SpriteTransform);
ACTION_HANDLER(F_SpriteColour);
ACTION_HANDLER(F_SetSprite);

// Sound, rooms, timing, timelines, the game, questions and conditions.
ACTION_HANDLER(F_Sound);
ACTION_HANDLER(F_EndSound);
ACTION_HANDLER(F_IfSound);
ACTION_HANDLER(F_AnotherRoom);
ACTION_HANDLER(F_CurrentRoom);
ACTION_HANDLER(F_PreviousRoom);
ACTION_HANDLER(F_NextRoom);
ACTION_HANDLER(F_IfPreviousRoom);
ACTION_HANDLER(F_IfNextRoom);
ACTION_HANDLER(F_SetAlarm);
ACTION_HANDLER(F_Sleep);
// Registered with 2 arguments, while the similarly named F_TimelineSet takes 4; the two have
// separate names in the table and can't stand in for each other.
ACTION_HANDLER(F_SetTimeline);
ACTION_HANDLER(F_SetTimelinePosition);
ACTION_HANDLER(F_SetTimelineSpeed);
ACTION_HANDLER(F_TimelineSet);
ACTION_HANDLER(F_TimelineStart);
ACTION_HANDLER(F_TimelinePause);
ACTION_HANDLER(F_TimelineStop);
ACTION_HANDLER(F_Message);
ACTION_HANDLER(F_ShowInfo);
ACTION_HANDLER(F_ShowVideo);
ACTION_HANDLER(F_EndGame);
ACTION_HANDLER(F_RestartGame);
ACTION_HANDLER(F_SaveGame);
ACTION_HANDLER(F_LoadGame);
ACTION_HANDLER(F_ReplaceSprite);
ACTION_HANDLER(F_ReplaceSound);
ACTION_HANDLER(F_ReplaceBackground);
ACTION_HANDLER(F_IfEmpty);
ACTION_HANDLER(F_IfCollision);
ACTION_HANDLER(F_If);
ACTION_HANDLER(F_IfNumber);
ACTION_HANDLER(F_IfObject);
ACTION_HANDLER(F_IfQuestion);
ACTION_HANDLER(F_IfDice);
ACTION_HANDLER(F_IfMouse);
ACTION_HANDLER(F_IfAligned);
ACTION_HANDLER(F_ExecuteScript);
ACTION_HANDLER(F_Inherited);
ACTION_HANDLER(F_IfVariable);

// Score, lives, health, captions, drawing and settings.
ACTION_HANDLER(F_DrawVariable);
ACTION_HANDLER(F_SetScore);
ACTION_HANDLER(F_IfScore);
ACTION_HANDLER(F_DrawScore);
// Registered without the Checked wrapper although its row names 11 arguments, so the wrapper's
// count check does not run before it.
ACTION_HANDLER(F_HighscoreShow);
ACTION_HANDLER(F_HighscoreClear);
ACTION_HANDLER(F_SetLife);
ACTION_HANDLER(F_IfLife);
ACTION_HANDLER(F_DrawLife);
ACTION_HANDLER(F_DrawLifeImages);
ACTION_HANDLER(F_SetHealth);
ACTION_HANDLER(F_IfHealth);
ACTION_HANDLER(F_DrawHealth);
ACTION_HANDLER(F_SetCaption);
ACTION_HANDLER(F_CdPlay);
ACTION_HANDLER(F_CdPresent);
ACTION_HANDLER(F_CdPlaying);
ACTION_HANDLER(F_SetCursor);
ACTION_HANDLER(F_Webpage);
ACTION_HANDLER(F_DrawSprite);
ACTION_HANDLER(F_DrawBackground);
ACTION_HANDLER(F_DrawText);
ACTION_HANDLER(F_DrawTextTransformed);
ACTION_HANDLER(F_DrawRectangle);
ACTION_HANDLER(F_DrawGradientHor);
ACTION_HANDLER(F_DrawGradientVert);
ACTION_HANDLER(F_DrawEllipse);
ACTION_HANDLER(F_DrawEllipseGradient);
ACTION_HANDLER(F_DrawLine);
ACTION_HANDLER(F_DrawArrow);
// One handler behind two table rows, the two spellings of the word; F_SpriteColour and
// F_PartTypeColour are shared in the same way.
ACTION_HANDLER(F_Colour);
ACTION_HANDLER(F_Font);
ACTION_HANDLER(F_Fullscreen);
ACTION_HANDLER(F_Snapshot);
ACTION_HANDLER(F_Effect);

// Particles.
ACTION_HANDLER(F_PartSystCreate);
ACTION_HANDLER(F_PartSystDestroy);
ACTION_HANDLER(F_PartSystClear);
ACTION_HANDLER(F_PartTypeCreateOld);
ACTION_HANDLER(F_PartTypeCreate);
ACTION_HANDLER(F_PartTypeColour);
ACTION_HANDLER(F_PartTypeLife);
ACTION_HANDLER(F_PartTypeSpeed);
ACTION_HANDLER(F_PartTypeGravity);
ACTION_HANDLER(F_PartTypeSecondary);
ACTION_HANDLER(F_PartEmitCreate);
ACTION_HANDLER(F_PartEmitDestroy);
ACTION_HANDLER(F_PartEmitBurst);
ACTION_HANDLER(F_PartEmitStream);

}  // namespace actions

