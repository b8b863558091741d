// Where the game-wide built-in variables, the constants lookup and the script
// table reach the parts of the runner above script execution: rooms and the
// runner core, resources, backgrounds, views and culling, input, audio, the
// date settings, the platform constants and the debugger link.
//
// Two kinds of link:
// - Published state. GameRunState and GameHeaderInfo are plain records that
//   the runner core and the game data reader write and the variables read
//   and write; they belong to those layers, which keep them here because
//   script execution sits below them. They start at the game-start values.
// - Services. GameLinkHooks is a table of entry points that each owning
//   layer registers at start-up. Until one is registered its fallback gives
//   the plain "not there" answer: no current room (room variables read 0 and
//   refuse stores), no rooms, no resources, no background, no mouse or keys
//   (0), no typed text. Nothing here pretends that a missing layer ran.
#pragma once

#include <cstdint>
#include <ctime>

struct RefString;

constexpr int32_t ROOM_SLOT_COUNT = 8;

// One of a room's eight legacy background slots.
struct RoomBackgroundSlot {
  bool visible;
  bool foreground;
  int32_t index;  // background resource, -1 for none
  float x;
  float y;
  bool htiled;
  bool vtiled;
  float hspeed;
  float vspeed;
  float xscale;
  float yscale;
  int32_t blend;
  float alpha;
};

// One of a room's eight views.
struct RoomViewSlot {
  bool visible;
  float xview;
  float yview;
  float wview;
  float hview;
  int32_t xport;
  int32_t yport;
  int32_t wport;
  int32_t hport;
  float angle;
  int32_t hborder;
  int32_t vborder;
  int32_t hspeed;
  int32_t vspeed;
  int32_t object;
  int32_t surfaceId;
  int32_t cameraId;
};

// The fields of a room that the built-in variables read and write. The room
// layer keeps one per room and hands out the current one.
struct RoomVariables {
  char* caption;  // memory-manager text owned by the room, null for none
  int32_t speed;
  int32_t width;
  int32_t height;
  bool persistent;
  bool showColour;
  uint32_t colour;
  RoomBackgroundSlot backgrounds[ROOM_SLOT_COUNT];
  bool viewsEnabled;
  RoomViewSlot views[ROOM_SLOT_COUNT];
};

// Frame values and score settings, owned by the runner core.
struct GameRunState {
  int32_t roomIndex;  // the current room, -1 before the first
  int32_t transitionKind;
  int32_t score;
  int32_t lives;
  double health;
  bool showScore;
  bool showLives;
  bool showHealth;
  bool scoreDisplaySet;     // show_score was assigned (kept by saved games)
  RefString* captionScore;  // counted references, null for none
  RefString* captionLives;
  RefString* captionHealth;
  int32_t cursorSprite;
  int32_t fps;          // frames counted in the last second
  float fpsReal;        // measured by the graphics back end
  int64_t deltaTime;    // microseconds between the last two steps
  int32_t viewCurrent;  // the view being drawn
  int32_t applicationSurface;
  int32_t asyncLoad;  // map of the asynchronous event being run
  int32_t eventData;  // map of the animation or gesture event being run
  int32_t fontTexturePageSize;
};
extern GameRunState g_GameRun;

// The game-start values (score 0, lives -1, health 100, score shown, no
// captions ...); releases captions held before.
void GameRun_Reset();

// Header fields of the loaded game, filled by the game data reader. Texts
// point into the loaded game data.
struct GameHeaderInfo {
  bool debuggerOff;  // bit 0 of the header's first byte
  int32_t gameId;
  const char* displayName;
  const char* projectName;
};
extern GameHeaderInfo g_GameHeader;

// Resource tables searched by name, in the order asset lookups try them
// (scripts sit between timelines and rooms and are searched directly).
enum GameResourceKind {
  GAME_RESOURCE_SPRITE,
  GAME_RESOURCE_SOUND,  // the legacy sound table
  GAME_RESOURCE_OBJECT,
  GAME_RESOURCE_AUDIO,  // the audio engine's sounds (the last match)
  GAME_RESOURCE_BACKGROUND,
  GAME_RESOURCE_PATH,
  GAME_RESOURCE_FONT,
  GAME_RESOURCE_TIMELINE,
  GAME_RESOURCE_ROOM,
  GAME_RESOURCE_SHADER,
  GAME_RESOURCE_KIND_COUNT
};

struct GameLinkHooks {
  // Rooms. The current room's record, null when there is none.
  RoomVariables* (*currentRoom)();
  int32_t (*roomFirst)();  // fallback -1
  int32_t (*roomLast)();   // fallback -1
  // Queues the change to a room; a room that does not exist is reported there.
  void (*roomGoto)(int32_t room, int32_t transitionKind);
  // Runs an event on every active instance of the current room.
  void (*performEventAll)(int32_t type, int32_t number);

  // Resources: index by exact name, -1 when none.
  int32_t (*findResource[GAME_RESOURCE_KIND_COUNT])(const char* name);
  // Size of an existing background; false when the index names none.
  bool (*backgroundSize)(int32_t index, int32_t* width, int32_t* height);

  // Graphics: marks the culling rectangle stale after a view changed.
  void (*invalidateCullBounds)();

  // Input of device `device` (0 for the built-ins).
  int32_t (*mouseRoomX)(int32_t device);
  int32_t (*mouseRoomY)(int32_t device);
  int32_t (*mouseButton)(int32_t device);
  int32_t (*lastButton)(int32_t device);
  void (*setMouseButton)(int32_t button, int32_t device);
  void (*setLastButton)(int32_t button, int32_t device);
  int32_t (*currentKey)();
  int32_t (*lastKey)();
  void (*setCurrentKey)(int32_t key);
  void (*setLastKey)(int32_t key);
  int32_t (*lastChar)();
  void (*setLastChar)(int32_t character);
  const char* (*keyboardString)();              // UTF-8
  void (*setKeyboardString)(const char* text);  // null: no text

  // The current time broken down by the date time-zone setting (the date
  // built-ins register it). Unregistered: all fields 0.
  void (*currentDate)(struct tm* out);
  // The executable's path. Fallback: read from "/proc/self/exe".
  const char* (*executablePath)();
  // The platform families of constants, added last by Code_Constant_Init.
  void (*registerOSConstants)();

  // The debugger link: whether it holds the start (wait-at-start set, or the
  // breakpoint list not yet arrived), and one step of the link.
  bool (*debuggerHoldsStart)();
  void (*debuggerTick)();
  // The bracket of a modal dialog: while a debugger is connected, the link is
  // served by its own thread until the dialog closes. The start queues
  // `message` (when not null) for the debugger and returns whether the
  // thread was started; the end stops it.
  bool (*debuggerDialogStart)(const char* message);
  void (*debuggerDialogEnd)();
  // Queues a message of a kind for the debugger (with newer game data whose
  // debugging aids are on, and a link).
  void (*debuggerQueueMessage)(int kind, const char* text);
};

// Copies the table (null clears it).
void GameLinks_SetHooks(const GameLinkHooks* hooks);
const GameLinkHooks& GameLinks();

// Calls through the table with the fallbacks above.
RoomVariables* GameLinks_CurrentRoom();
int32_t GameLinks_FindResource(GameResourceKind kind, const char* name);
void GameLinks_CurrentDate(struct tm* out);
// A copy of the executable's folder (memory-manager text), "" when unknown.
char* GameLinks_ProgramDirectory();
