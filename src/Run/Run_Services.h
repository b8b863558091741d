// What the frame tick and the frame step (runner core, subsystem 5) reach in
// the subsystems above it, which the core's library does not link: the
// graphics back end's frame brackets and render states (6), the window's
// latched input and gestures (7), the room drawing (7b), the data-structure
// lock and maps of the asynchronous phase (8), HTTP, sockets and the profiler
// (9), audio (11), particles (13), physics (14), extensions, platform
// services and Steam (15). Each table is filled by the one start-up place,
// Startup_RegisterServices (src/Linux/Startup_Services.cpp: RegisterFrameServices,
// Startup_RegisterRunStateServices) and the owners' registrations it calls
// (Particle_RegisterServices, Extension_RegisterServices, Input_RegisterServices).
//
// Until an entry is registered its phase does nothing: no frame is begun or
// shown, nothing is heard, no key or button is down, no collision events run
// and nothing is drawn. The clock defaults to the runner's monotonic clock and
// its sleep, so only tests replace it.
#pragma once

#include <cstdint>

struct RunFrameHooks {
  // Graphics back end.
  bool (*startFrame)();
  bool (*endFrame)(bool present);
  bool (*resetDisplay)();
  void (*applyRenderStates)();
  // Debug-overlay timing bar around each phase of the step.
  void (*barBegin)(uint32_t colour, const char* label);
  void (*barEnd)();
  // Audio: once per tick.
  void (*soundTick)();
  // Window and input: latch the input of the frame.
  void (*inputUpdate)();
  // The touch gestures of the frame, first in the mouse phase.
  void (*gestureStep)();
  // The on-screen virtual keys: drawn after the frame step, freed at room end.
  void (*drawVirtualKeys)();
  void (*roomEnded)();
  // The game restarted: devices announce themselves to it again.
  void (*gameRestarted)();
  // The network poll of every frame step: socket and server events become
  // asynchronous events.
  void (*networkPoll)();
  // The room drawing of the frame step.
  void (*drawRoom)();
  // One step of the current room's physics world at a rate; false when the
  // room has no world (its instances then move by their speeds).
  bool (*physicsStep)(int32_t rate, bool anyPath);
  // The four corners (x, y pairs) of what a camera shows, in room
  // coordinates; false when there is no camera of that id.
  bool (*cameraCorners)(int32_t camera, float* corners);
  // The data-structure lock ("DsMutex") and the maps of asynchronous events.
  void (*dsLock)();
  void (*dsUnlock)();
  // A new map with the five HTTP progress entries; its index, -1 when none.
  int32_t (*progressMap)(int32_t id, const char* url, int32_t contentLength, int32_t received);
  void (*mapDestroy)(int32_t index);
  // A new empty map (it takes "DsMutex" itself); its index, -1 when none.
  int32_t (*mapCreate)();
  // The serial of the map in a slot (0 when the slot is empty): a map made
  // later in the same slot has another serial, so a map handed to an event is
  // freed only while the slot still holds it.
  uint64_t (*mapSerial)(int32_t index);
  // One step of the HTTP transfer, before the asynchronous phase walks the
  // request list.
  void (*httpPoll)();
  // The frame profiler: the frame's first and last steps (the first gives
  // back the profiler's own time in the previous frame, which the tick takes
  // off the measured duration) and the bracket around the frame step.
  int64_t (*profilerBeginFrame)();
  void (*profilerEndFrame)();
  void (*profilerBeginStep)();
  void (*profilerEndStep)();
  // The platform services: their per-frame hook right after the input is
  // latched, and the script callbacks, run first in the asynchronous phase.
  void (*pauseFrameHook)();
  void (*scriptCallbacks)();
  // The Steam link's callbacks, after the network poll.
  void (*steamProcess)();
};
void Run_SetFrameHooks(const RunFrameHooks* hooks);
const RunFrameHooks& Run_FrameHooks();

// The particle engine: one step of every automatically updated system after
// the End Step events, and its systems across room changes (the effects'
// particles cleared and the systems' layer elements dropped at room end and
// attached again at room start). Until it registers, no system exists.
// A load that replaces the room detaches every system from the room going
// (destroying none) and attaches them to the loaded room as a room start does.
struct RunParticleHooks {
  void (*updateAll)();
  void (*clearEffects)();
  void (*roomStart)();
  void (*roomEnd)();
  void (*roomReplacing)();
};
void Run_SetParticleHooks(const RunParticleHooks* hooks);
const RunParticleHooks& Run_ParticleHooks();

// The extension packages: their initialisation functions as the game starts
// (false stops the start before the first room) and their finalisation
// functions as it ends. Until they register, there are none to run.
struct RunExtensionHooks {
  bool (*runInit)();
  bool (*runFinal)();
};
void Run_SetExtensionHooks(const RunExtensionHooks* hooks);
const RunExtensionHooks& Run_ExtensionHooks();

// What starting and ending a game reset above the runner core. At the start:
// the draw colour the options give (second-generation games), the window's
// cursor (0 shown, -1 hidden) and the game's texture interpolation (all
// sampler stages). At the end: every sound stops at once and the draw state
// (font, alignments, colour, render states) goes back to its defaults. Until
// they register, nothing above the core is reset.
struct RunStateHooks {
  void (*setDrawColour)(uint32_t colour);
  void (*setCursor)(int32_t cursor);
  void (*stopAllSounds)();
  void (*resetGraphics)();
  void (*setTextureInterpolation)(bool on);
};
void Run_SetStateHooks(const RunStateHooks* hooks);
const RunStateHooks& Run_StateHooks();

// The input latched for the frame (device 0), as the window keeps it: key
// tables of 256 entries, three buttons, the wheel and the pointer position in
// window pixels. Null tables read as "nothing down".
struct RunInputView {
  const uint8_t* keyHeld;
  const uint8_t* keyPressed;
  const uint8_t* keyReleased;
  const uint8_t* buttonHeld;
  const uint8_t* buttonPressed;
  const uint8_t* buttonReleased;
  const uint8_t* wheelUp;
  const uint8_t* wheelDown;
  const int32_t* mouseX;
  const int32_t* mouseY;
};
void Run_SetInputView(const RunInputView* view);
const RunInputView& Run_InputView();

// The clock of the frame tick: monotonic microseconds and the frame wait.
struct RunClock {
  int64_t (*now)();
  void (*sleep)(int64_t microseconds);
};
// Null puts the runner's own clock back.
void Run_SetClock(const RunClock* clock);
const RunClock& Run_Clock();
