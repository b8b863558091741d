// The drag-and-drop action built-ins (names beginning with action_): thin
// layers over the game, drawing, sound and particle built-ins that read their
// coordinates and amounts relative to the calling instance while the relative
// flag is set (action_set_relative; the event runner clears it around every
// event's code). Action_Register adds them in their fixed order, which fixes
// the built-in ids of this family.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

void Action_Register();

// The names Action_Register adds, in order, with their argument counts (for
// the registration test).
int32_t Action_RegisteredCount();
const char* Action_RegisteredName(int32_t n);
int32_t Action_RegisteredArgCount(int32_t n);

// ---- Direct forms for compiled code ------------------------------------------------------------

void Action_SetRelative(bool flag);
void Action_SetGravity(CInstance* instance, float direction, float gravity);
void Action_MovePoint(CInstance* instance, float x, float y, float speed);
void Action_ReverseX(CInstance* instance);
void Action_ReverseY(CInstance* instance);
void Action_Path(CInstance* instance, int32_t path, int32_t endAction, bool absolute, float speed);
void Action_LinearStep(CInstance* instance, bool checkAll, float x, float y, float stepSize);
void Action_ChangeObject(CInstance* instance, int32_t object, bool performEvents);
// Destroy, then Clean Up, once: a second call while it is under way does nothing.
void Action_KillObject(CInstance* instance);
// A text of nine '0'/'1' characters: a random one of the chosen directions
// (the middle one stops the instance); a text of another length is reported.
void Action_MoveDirections(CInstance* instance, const char* directions, float speed);
// The new instance, or null (an object that does not exist is reported).
CInstance* Action_CreateObject(CInstance* instance, int32_t object, float x, float y);
CInstance* Action_CreateObjectMotion(CInstance* instance, int32_t object, float x, float y, float speed,
                                     float direction);

void Action_Sound(int32_t sound, bool loop);
void Action_EndSound(int32_t sound);
void Action_NextRoom();
void Action_SetAlarm(CInstance* instance, int32_t steps, int32_t alarm);
void Action_EndGame();
void Action_RestartGame();
// Kinds: 1 less than, 2 greater than, anything else equal.
bool Action_IfNumber(int32_t object, int32_t kind, double number);
// Kinds: 1 <, 2 >, 3 <=, 4 >=, anything else equal (within the comparison epsilon).
bool Action_IfVariable(const RValue* first, const RValue* second, int32_t kind);

// 2 full screen, 1 window, anything else toggles.
void Action_Fullscreen(int32_t kind);

// ---- The action particle system (for tests and the room end) ----------------------------------

constexpr int32_t kActionParticleSlots = 16;
int32_t ActionParticles_System();
int32_t ActionParticles_Type(int32_t slot);
int32_t ActionParticles_Emitter(int32_t slot);
