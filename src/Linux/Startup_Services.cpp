// Registration of the services start-up owns, and the list of hooks that are
// still unregistered (see Startup_Services.h).
#include "Linux/Startup_Services.h"

#include <cstddef>
#include <set>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Code/Variable_Services.h"
#include "Debug/Debug_Link.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Services.h"
#include "Background/Background_Class.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Font/Font_Class.h"
#include "Function/Date_Routines.h"
#include "Function/Function_D3DModel.h"
#include "Function/Function_File.h"
#include "Function/Function_Http.h"
#include "Function/Function_Graphic.h"
#include "Function/Zarq_Callbacks.h"
#include "Function/Zarq_Functions.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Vector.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "IO/Window_Ports.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Embedded.h"
#include "Graphics/Graphics_ResourceServices.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_TextureGroups.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gesture_Main.h"
#include "IO/IO_Dialog.h"
#include "IO/IO_Main.h"
#include "IO/Linux/LoadSave_Http.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/Value_Services.h"
#include "Linux/Startup_Cameras.h"
#include "Linux/Startup_RunState.h"
#include "Linux/Startup_SaveState.h"
#include "Run/Run_SaveState.h"
#include "Room/Draw/Room_Draw.h"
#include "Room/Draw/Room_DrawHooks.h"
#include "Room/Draw/Room_Views.h"
#include "Animation/Skeleton_Sprite.h"
#include "Code/Code_Constant.h"
#include "Function/Function_Game.h"
#include "Linux/Tessarine.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Sound/Sound_Main.h"
#include "Run/Startup_State.h"
#include "Linux/TessarineM.h"
#include "Steam/Steam_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "Runner/GameData_State.h"
#include "Extension/Extension_Main.h"
#include "Animation/Skeleton_Main.h"
#include "Particle/Particle_Main.h"
#include "Physics/Physics_Main.h"
#include "Path/Path_Class.h"
#include "Room/Room_Layers.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Async.h"
#include "Sprite/Image_DecodeWork.h"
#include "Run/Run_Command.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Networking/Network_Builtins.h"
#include "Run/Run_Services.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Graphics/Graphics_RenderState.h"
#include "Function/Function_Data_Structures.h"
#include "Sound/Audio_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Sound/Audio_Group.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Graphics.h"
#include "Runner/GameData_Services.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine.h"
#include "game/Game_Record.h"

namespace {

// Each hook table below is listed field by field. When a table gains a
// field, the size check fails: add the field to the list (and register it
// where its service is built).
template <typename Table>
constexpr bool HasHooks(size_t count) {
  // With 8 byte pointers a table of 16 hooks takes 128 bytes; a seventeenth makes it 136 and the
  // build stops. The check compares sizes alone, so it fits tables made purely of function
  // pointers, and a hook swapped for another of the same size passes it. The list in
  // Startup_UnregisteredHooks then catches the swap, because it names each field.
  return sizeof(Table) == count * sizeof(void (*)());
}
// RunCommandHooks, SaveStateHooks, DebugOverlayLinks and g_GraphicsWindow are also looked at by
// Startup_UnregisteredHooks but have no size check here, so a new field in one of them does not
// stop the build and has to be added to the list by hand.
static_assert(HasHooks<CodeServiceHooks>(16), "CodeServiceHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<GameDataHooks>(14), "GameDataHooks changed: list its hooks in Startup_UnregisteredHooks");
// The resource finders form an array with one slot per resource kind, so the count is 29 single
// hooks plus the number of kinds. A new kind raises both sides of the comparison together and
// passes; the kResources names in Startup_UnregisteredHooks must then be extended by hand.
static_assert(HasHooks<GameLinkHooks>(29 + GAME_RESOURCE_KIND_COUNT),
              "GameLinkHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<VariableNameHooks>(3), "VariableNameHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<VariableTargetHooks>(3),
              "VariableTargetHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<ScriptObjectHooks>(4), "ScriptObjectHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<InstanceResourceHooks>(13),
              "InstanceResourceHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<InstanceRoomHooks>(10), "InstanceRoomHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<InstanceSkeletonHooks>(10),
              "InstanceSkeletonHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<InstancePhysicsHooks>(4),
              "InstancePhysicsHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<InstanceValueCodec>(2), "InstanceValueCodec changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<LayerServiceHooks>(6), "LayerServiceHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<SpriteGraphicsHooks>(20),
              "SpriteGraphicsHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<SpriteSkeletonHooks>(7),
              "SpriteSkeletonHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<GCRootHooks>(7), "GCRootHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<RunFrameHooks>(30), "RunFrameHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<RunParticleHooks>(5), "RunParticleHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<RunExtensionHooks>(2), "RunExtensionHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<RunStateHooks>(5), "RunStateHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<ResourceGraphics>(26), "ResourceGraphics changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<FontSpriteLink>(7), "FontSpriteLink changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<HttpLink>(7), "HttpLink changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<D3DModelBufferLink>(2),
              "D3DModelBufferLink changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<BackgroundWebLink>(4), "BackgroundWebLink changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<SpriteWebLink>(4), "SpriteWebLink changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<TextFontLink>(2), "TextFontLink changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<RoomDrawHooks>(3), "RoomDrawHooks changed: list its hooks in Startup_UnregisteredHooks");
static_assert(HasHooks<InstanceScriptHooks>(2),
              "InstanceScriptHooks changed: list its hooks in Startup_UnregisteredHooks");

// Reads the option at the moment of each error instead of copying it when the hook is registered,
// so a value loaded or changed later still counts.
bool ErrorAbortOption() { return g_Options.errorAbort; }

// "Init Graphics": the drawing device on the game window's context.
bool StartGraphics(int32_t width, int32_t height, uint32_t flags) {
  // Header flag bit 4 letterboxes the application surface; the pointer mapping
  // and the room draw both read it from the window placement.
  g_WindowPlacement.keepAspect = (flags & 0x10) != 0;
  // The placement is set first, so nothing that runs inside the device's start sees the letterbox
  // setting of an earlier game. For example flags 0x12 has bit 4 set and gives keepAspect true,
  // while 0x0F gives false. The whole flag word still goes on to the device.
  return GR_D3D_Init(g_Window.gameWindow, width, height, flags);
}

// A texture the data marks with an extra word is one to draw with mipmaps
// when the mipmap sampler state asks for marked textures only.
void MarkTextureForMipmaps(int32_t texture, uint32_t /*extra*/) {
  // The value of the extra word is not used; being called at all is the mark. An id without a GL
  // texture is passed over, and the flag is added with an or so that the texture's other flags
  // stay.
  CGLTexture* gl = Texture_GetGLTexture(texture);
  if (gl != nullptr) gl->flags |= kTexMarkedMip;
}

// The sound layer's preparation starts the mixer (the silent device when no
// output opens; nothing with "-noaudio") and the audio engine on it, then
// preloads the legacy sounds.
bool PrepareSounds() {
  // Both switches must be in place before SND_Init, which starts the mixer from them, and
  // Sound_Prepare must come last because it loads sounds into what SND_Init started. The result of
  // the whole step is that of Sound_Prepare.
  g_Audio.noAudio = g_CommandLine.noAudio;
  g_Audio.enabled = g_Options.newAudio;
  SND_Init();
  return Sound_Prepare();
}

// The reader's steps that call up into the game's subsystems.
void RegisterGameDataServices() {
  // This is a reference to the live table, so each assignment takes effect at once and no setter
  // follows. Fields not named here keep what they had; remapTextureGroups, for one, is filled in
  // by Startup_WireResourceGraphics.
  GameDataHooks& data = GameData_Hooks();
  data.registerBuiltins = InitTSLFunctions;
  data.initScriptGlobalFunctions = Startup_MakeResourceObject;
  data.setWindowColour = Window_SetColour;
  data.setDrawColour = Draw_SetColourAndAlpha;
  data.loadVirtualButtons = Input_LoadVirtualButtons;
  data.startGraphics = StartGraphics;
  data.createTexture = Texture_LoadFromChunk;
  data.setTextureExtra = MarkTextureForMipmaps;
  data.lockOrientation = OS_LockOrientation;
  // A game started by another that cannot be found ends as by game_end.
  data.requestGameEnd = [] { Builtin_GameEnd(0, nullptr); };
  // Rooms and sounds are installed as numbered preparation steps instead of table fields. Each
  // returns a bool, and the order in which the steps run comes from their numbers, not from the
  // order of these two calls.
  GameData_SetPrepareStep(kPrepareRooms, Room_Prepare);
  GameData_SetPrepareStep(kPrepareSounds, PrepareSounds);
}

// Vector sprites' frames and their bitmap and gradient textures.
bool VectorDrawFrame(CSprite* sprite, int32_t frame, uint32_t colour, float xo, float yo, float x, float y, float xs,
                     float ys, float angle, float alpha) {
  // False means that nothing was drawn because the sprite is missing or has no vector data. True
  // means the draw was handed on; it says nothing about whether the frame number was in range.
  if (sprite == nullptr || sprite->vector == nullptr) return false;
  Vector_DrawFrame(Vector_SourceOf(sprite), frame, colour, xo, yo, x, y, xs, ys, angle, alpha);
  return true;
}

// Sprites' textures, read-back, decoding, draws and cull state.
int32_t SpriteTextureCreate(const uint8_t* rgba, int32_t width, int32_t height, bool preload) {
  // The last argument is the size in bytes at four per pixel: a 64 by 32 image gives 8192. A
  // negative id means the texture could not be made; it skips the preload and is returned as it
  // is, so the caller must test for it.
  int id = Texture_CreateFromImage(width, height, rgba, width * height * 4);
  if (id >= 0 && preload) Texture_Preload(id);
  return id;
}
int32_t VectorTextureCreate(const uint8_t* rgba, int32_t width, int32_t height) {
  // Vector textures are made through the same path as sprite textures but with the preload fixed
  // on, since their hook has no parameter for it.
  return SpriteTextureCreate(rgba, width, height, true);
}

uint8_t* SpriteReadPixels(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height) {
  return CGLTexture::ReadPixels(Texture_GetGLTexture(page), x, y, width, height);
}

uint8_t* SpriteDecodeImage(const void* data, int32_t size, int32_t* width, int32_t* height) {
  return Image_DecodeStrip(data, size, width, height);
}

void SpriteCull(SpriteCullState* out) {
  // The bounds are worked out lazily: a change of view just marks them stale, and the first reader
  // refreshes them. Without this test a sprite drawn right after a view change would be culled
  // against the old rectangle.
  if (g_GraphicsView.cullStale) Graphics_UpdateCullBounds();
  out->left = g_GraphicsView.cullLeft;
  out->top = g_GraphicsView.cullTop;
  out->right = g_GraphicsView.cullRight;
  out->bottom = g_GraphicsView.cullBottom;
  out->cullingOff = g_CullingOff;
  out->mode3D = g_D3DMode;
  const CCamera* camera = g_CameraManager.GetActiveCamera();
  // Without an active camera this is false, so the missing camera is treated like a 2D one.
  out->cameraNot2D = camera != nullptr && !camera->Is2D();
}

}  // namespace

void Startup_RegisterSpriteGraphics() {
  // Every one of the table's twenty fields is set below, so the table that was installed before is
  // replaced as a whole and nothing of the copy survives. A new field would keep its old value
  // until it is given a line here.
  SpriteGraphicsHooks g = Sprite_Graphics();
  g.textureCreate = SpriteTextureCreate;
  g.textureFree = Texture_Free;
  g.entryFreed = TexturePageEntry_Forget;
  g.textureBegin = Texture_CreateInBands;
  g.textureRows = Texture_SendRows;
  g.readPixels = SpriteReadPixels;
  g.decodeImage = SpriteDecodeImage;
  g.entryDrawExt = TexturePageEntry_DrawExt;
  g.textureDrawExt = Texture_DrawExt;
  g.entryDrawSimple = TexturePageEntry_DrawSimple;
  g.textureDrawSimple = Texture_DrawSimple;
  g.entryDrawPart = TexturePageEntry_DrawPart;
  g.textureDrawPart = Texture_DrawPart;
  g.entryDrawGeneral = TexturePageEntry_DrawGeneral;
  g.textureDrawGeneral = Texture_DrawGeneral;
  g.entryDrawTiled = TexturePageEntry_DrawTiled;
  g.textureDrawTiled = Texture_DrawTiled;
  g.entryDrawCorners = TexturePageEntry_DrawCorners;
  g.cullState = SpriteCull;
  g.vectorDrawFrame = VectorDrawFrame;
  Sprite_SetGraphicsHooks(&g);
  // The table is static so that the pointer handed over on the next line stays valid after this
  // function returns. Vector textures are released with the same Texture_Free as sprite textures,
  // which fits their being made by SpriteTextureCreate.
  static const VectorTextureHooks vectorTextures{VectorTextureCreate, Texture_Free, Image_DecodeAny};
  Vector_SetTextureHooks(&vectorTextures);
}

namespace {

// The Image Loaded event's map of a finished background request.
int32_t MakeImageMap(const char* url, int index, int httpStatus, int status) {
  // The arguments after the count come in groups of three: key, number, string. A null string
  // marks a number entry, as for id and the two statuses, while filename carries its value in the
  // string. The count must equal the number of groups, here four.
  return DSMap_CreateFromArgs(4, "filename", 0.0, url, "id", static_cast<double>(index), nullptr, "http_status",
                              static_cast<double>(httpStatus), nullptr, "status", static_cast<double>(status), nullptr);
}

// The named embedded images, then the pictures that replace particle shapes.
bool LoadEmbeddedTextures(uint8_t* data, uint32_t length, uint8_t* image) {
  // The particle pictures are looked up among the textures just loaded, so the lookup has to
  // follow the load. When the load fails the lookup is skipped and the failure is passed to the
  // chunk reader.
  if (!EmbeddedTextures_Load(data, length, image, GameData_LoadingImageSize())) return false;
  ParticleShapes_FindEmbedded();
  return true;
}

bool LoadShaders(uint8_t* data, uint32_t length, uint8_t* image) {
  return Shaders_Load(data, length, image, GameData_LoadingImageSize());
}

int32_t FindShader(const char* name) { return Shader_Find(name); }

bool LoadTextureGroups(uint8_t* data, uint32_t length, uint8_t* image) {
  return TextureGroups_Load(data, length, image, GameData_LoadingImageSize());
}

// The game's shaders: their chunk, and their names for the resource lookups.
void RegisterShaderServices() {
  GameData_SetChunkLoader(ChunkTag("SHDR"), LoadShaders);
  // The table is copied, changed and handed back, which keeps the links other services have put in
  // it. Startup_RegisterServices does the same for executablePath earlier on; starting from an
  // empty table here would lose that link.
  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_SHADER] = FindShader;
  game.registerOSConstants = RegisterOSConstants;
  GameLinks_SetHooks(&game);
}

void RequestRoomChange(int32_t code) {
  // This just records the wanted code. Nothing is torn down here, so the caller carries on in the
  // current room until the code is acted on.
  g_RoomChangeCode = code;
}

// Web images (sprites and backgrounds alike) raise their Image Loaded events
// in the order they were asked for, whatever order their replies come in and
// their decodes end: a small image asked for after a large one never
// overtakes it, so the last request for a slot is the one it ends with. Each
// request takes a ticket when it is made; a finished reply, failed or
// decoded, waits until every earlier ticket has raised its event (a decode
// goes on meanwhile, only its finish waits), and a request dropped unanswered
// gives its ticket back.
class ImageOrder {
 public:
  // The counter is raised before use, so the first ticket is 1 and 0 is left free to mean no
  // ticket. AwaitDecode and g_replyTicket depend on that.
  uint64_t Take() {
    pending_.insert(++last_);
    return last_;
  }
  // The set is sorted, so its first element is the oldest ticket still open. With 1, 2 and 3 open
  // it is the turn of 1; if 2 is released early the turn stays with 1 and then passes straight to
  // 3. With nothing open it is nobody's turn.
  bool IsTurn(uint64_t ticket) const { return !pending_.empty() && *pending_.begin() == ticket; }
  // Releasing a ticket that is already gone, or ticket 0, changes nothing. The callers use this: a
  // decode releases its ticket when it completes and again when it is cleaned up.
  void Release(uint64_t ticket) { pending_.erase(ticket); }

 private:
  std::set<uint64_t> pending_;
  uint64_t last_ = 0;
};
// Sprites and backgrounds share this one queue, which is what orders them against each other. It
// has no lock of its own, so tickets must be taken, tested and released on one thread; decode
// workers must not touch it.
ImageOrder g_imageOrder;
// The ticket of the reply being handed to its image's owner, for a decode
// that owner starts.
uint64_t g_replyTicket = 0;

// A finished reply whose event waits for its turn: the event and its map.
struct HeldImageEvent {
  uint64_t ticket;
  int32_t event;
  int32_t map;
};

// Turns the finished event into a request of its own that waits in the asynchronous queue. Say
// tickets 1 and 2 are open and 2 is answered first: its event and map are parked here, each poll
// finds that it is not yet the turn of 2, and once 1 is released the next poll finishes this
// request and the event goes out.
void HoldImageEvent(uint64_t ticket, int32_t event, int32_t map) {
  auto* context = new RequestContext;
  context->id = Request_NextId();
  context->userData = new HeldImageEvent{ticket, event, map};
  context->poll = [](RequestContext* c) {
    // The request stays unfinished until its turn comes. The lambdas capture nothing, so that they
    // can serve as plain function pointers; everything they need travels in userData.
    if (g_imageOrder.IsTurn(static_cast<HeldImageEvent*>(c->userData)->ticket)) c->state = REQUEST_FINISHED;
  };
  context->complete = [](RequestContext*, void* data, int32_t* map) {
    // The parked event and map are handed on unchanged. The ticket is kept for now, and the held
    // record must stay alive, because the cleanup still reads it.
    const auto* held = static_cast<HeldImageEvent*>(data);
    *map = held->map;
    return held->event;
  };
  context->cleanup = [](RequestContext* c) {
    auto* held = static_cast<HeldImageEvent*>(c->userData);
    // The ticket is given back in the cleanup, so a request that is dropped before its turn also
    // frees its place. If it were kept, every later image would wait for it without end. The
    // ticket has to be read before the record is deleted.
    g_imageOrder.Release(held->ticket);
    delete held;
  };
  Request_Append(context);
}

// Hands a finished reply of `ticket` to its owner: an event it raises is
// raised now on the ticket's turn, else held until then; a decode it starts
// carries the ticket on.
template <typename Reply>
int32_t OrderedReply(uint64_t ticket, int32_t* map, Reply reply) {
  // The ticket is passed through a global because the reply's owner starts its decode through a
  // hook that has no ticket parameter; AwaitDecode picks it up from here. It is cleared right
  // after the reply, so that a decode started at another time does not inherit it.
  g_replyTicket = ticket;
  const int32_t event = reply();
  g_replyTicket = 0;
  // Event 0 means there is nothing to raise now, and the ticket is then left open for the decode
  // that carries it. A reply that returns 0 must therefore have started such a decode, since no
  // other code on this path gives the ticket back. An event on its turn releases the ticket, which
  // lets the next image through.
  if (event == 0 || g_imageOrder.IsTurn(ticket)) {
    if (event != 0) g_imageOrder.Release(ticket);
    return event;
  }
  // The map now belongs to the held request. Setting the caller's map to -1 and returning 0 tells
  // it that there is no event and no map, so the same map is not raised or destroyed twice.
  HoldImageEvent(ticket, event, *map);
  *map = -1;
  return 0;
}

// A background image fetched from the web: the slot and the load flags ride
// with the request until its Image Loaded event.
struct BackgroundFetch {
  int index;
  int flags;
  uint64_t ticket;
  bool answered = false;  // its reply reached the background table
};

// Called with the reply, successful or not; the status goes on to the background table, which
// decides on the event. The fetch is only borrowed here and is deleted by the request's cleanup in
// BackgroundHttpGet.
int32_t BackgroundFetched(RequestContext* context, void* data, int32_t* map) {
  auto* fetch = static_cast<BackgroundFetch*>(data);
  // From here on the ticket is looked after by OrderedReply, the held event or the decode, so the
  // mark must be set before the reply is handed over. It stops the cleanup from releasing a ticket
  // that a running decode still needs to keep its place.
  fetch->answered = true;
  return OrderedReply(fetch->ticket, map, [&] {
    return Background_OnImageLoaded(context->url, fetch->index, fetch->flags, context->status, context->buffer,
                                    static_cast<size_t>(context->received), map);
  });
}

bool BackgroundHttpGet(const char* url, int index, int flags) {
  // The ticket is taken while the request is being made, so the order of the calls to this
  // function fixes the order of the events, however long each download takes.
  Http_Get(url, BackgroundFetched,
           [](RequestContext* context) {
             auto* fetch = static_cast<BackgroundFetch*>(context->userData);
             // An unanswered fetch was dropped, and its ticket would block all later images if it
             // stayed open. An answered one has passed its ticket on; releasing it here would let
             // a later small image overtake this one while it is still decoding.
             if (!fetch->answered) g_imageOrder.Release(fetch->ticket);
             delete fetch;
           },
           new BackgroundFetch{index, flags, g_imageOrder.Take()});
  return true;
}

// A sprite downloaded from the web: the download rides with the request.
struct SpriteFetch {
  SpriteDownload download;
  uint64_t ticket;
  bool answered = false;  // its reply reached the sprite table
};

// Works like BackgroundFetched, with the sprite table as the owner of the reply. The download
// record is passed on from the fetch, so the fetch must outlive this call; its cleanup in
// SpriteHttpGet deletes it afterwards.
int32_t SpriteFetched(RequestContext* context, void* data, int32_t* map) {
  auto* fetch = static_cast<SpriteFetch*>(data);
  fetch->answered = true;
  return OrderedReply(fetch->ticket, map, [&] {
    return Sprite_OnDownload(context->url, context->status, context->buffer, static_cast<size_t>(context->received),
                             fetch->download, map);
  });
}

// A downloaded image decoding on its worker: a request of its own that the
// asynchronous phase polls each frame and finishes once the decode is done
// and every image asked for before it has had its event.
template <typename Decode, bool (*Poll)(Decode*), int32_t (*Finish)(Decode*, int32_t*), void (*Discard)(Decode*)>
void AwaitDecode(Decode* decode) {
  struct Ordered {
    Decode* decode;
    uint64_t ticket;
  };
  auto* context = new RequestContext;
  context->id = Request_NextId();
  // Reads the ticket of the reply that is being handled at this moment, so this must run inside
  // that reply. For a decode started outside one the ticket is 0, and it then finishes as soon as
  // it is done, without waiting for others.
  context->userData = new Ordered{decode, g_replyTicket};
  // Until its turn only the worker runs: the textures are made (a bounded
  // amount a frame, one large image at a time) once the earlier ones are in.
  context->poll = [](RequestContext* c) {
    const auto* o = static_cast<Ordered*>(c->userData);
    // Returning early leaves Poll uncalled, so a waiting decode makes no textures yet. Ticket 0 is
    // tested first because IsTurn is false for it, and such a decode would otherwise wait for
    // ever.
    if (o->ticket != 0 && !g_imageOrder.IsTurn(o->ticket)) return;
    // The setting is raised just for this one Poll and put back straight after, so that it does
    // not carry over to the next decode polled in the same frame. It is raised for decodes that
    // hold a ticket, which at this point are on their turn.
    ImageDecode_SetAdmitAny(o->ticket != 0);
    const bool done = Poll(o->decode);
    ImageDecode_SetAdmitAny(false);
    if (done) c->state = REQUEST_FINISHED;
  };
  context->complete = [](RequestContext*, void* data, int32_t* map) {
    const auto* o = static_cast<Ordered*>(data);
    // The next image gets its turn as soon as this one completes. The decode and its wrapper are
    // not freed here, as the cleanup still uses both; Finish must leave the decode object for
    // Discard.
    g_imageOrder.Release(o->ticket);
    return Finish(o->decode, map);
  };
  context->cleanup = [](RequestContext* c) {
    auto* o = static_cast<Ordered*>(c->userData);
    // Covers a request dropped before it completed, and does nothing after a normal finish, when
    // the ticket is already gone. Discard comes before the wrapper is deleted because the pointer
    // to the decode is stored in it.
    g_imageOrder.Release(o->ticket);
    Discard(o->decode);
    delete o;
  };
  Request_Append(context);
}

bool SpriteHttpGet(const char* url, const SpriteDownload& download) {
  // The fetch keeps its own copy of the download description, since the caller's reference need
  // not last until the reply comes. Ticket, answered mark and cleanup follow the same rules as in
  // BackgroundHttpGet.
  Http_Get(url, SpriteFetched,
           [](RequestContext* context) {
             auto* fetch = static_cast<SpriteFetch*>(context->userData);
             if (!fetch->answered) g_imageOrder.Release(fetch->ticket);
             delete fetch;
           },
           new SpriteFetch{download, g_imageOrder.Take()});
  return true;
}

int32_t ProgressMap(int32_t id, const char* url, int32_t contentLength, int32_t received) {
  // Five groups of key, number and string, as in MakeImageMap. A null url is replaced, because a
  // null string would mark the entry as a number.
  return DSMap_CreateFromArgs(5, "id", double(id), nullptr, "status", 1.0, nullptr, "url", 0.0,
                              url != nullptr ? url : "", "contentLength", double(contentLength), nullptr,
                              "sizeDownloaded", double(received), nullptr);
}

// The room rectangle a camera shows: the clip-space corners through the
// inverse of its view and projection, taken where they meet the plane the
// room is drawn in (z 0). For an orthographic camera every depth gives the
// same corners; a perspective camera's clip depth 0 lies by its near plane,
// where it shows a few pixels round its centre. A corner whose line of sight
// never meets that plane in front of the camera keeps clip depth 0.
bool CameraCorners(int32_t id, float* corners) {
  // The camera is looked up by id on each call and its absence is reported as false, with the
  // corners left untouched. The caller must supply room for eight floats, an x and a y for each of
  // four corners.
  CCamera* camera = g_CameraManager.GetCamera(id);
  if (camera == nullptr) return false;
  // The update runs the camera's update script, which may destroy it.
  if (camera->IsViewDirty() && !camera->Update()) return false;
  float f[16];
  camera->GetInvViewProjMat(f);
  // The matrix is widened to double because the steps below subtract and divide numbers that can
  // lie close together, where float would lose digits.
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = f[i];
  // The room point of a clip point, false when it lies at infinity.
  auto unproject = [&m](double cx, double cy, double cz, double* out) {
    // The clip point is taken as a row vector times the matrix, with elements 12 to 14 holding the
    // translation. The result must be divided by w to become a room point; w is 1 for a plain
    // orthographic camera and varies across the screen for a perspective one.
    const double w = cx * m[3] + cy * m[7] + cz * m[11] + m[15];
    if (w == 0.0) return false;
    for (int r = 0; r < 3; ++r) out[r] = (cx * m[r] + cy * m[4 + r] + cz * m[8 + r] + m[12 + r]) / w;
    return true;
  };
  // The order runs round the rectangle, not row by row, and the output keeps it: the third corner,
  // clip (1, 1), lands in elements 4 and 5.
  const double clip[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k) {
    const double cx = clip[k][0], cy = clip[k][1];
    double at[3] = {0, 0, 0}, nearP[3], farP[3];
    bool found = false;
    // Both ends of the line of sight must exist and differ in z. Equal z means the line runs
    // parallel to the room's plane, and the division on the next line would be by zero.
    if (unproject(cx, cy, -1, nearP) && unproject(cx, cy, 1, farP) && nearP[2] != farP[2]) {
      // The share of the way from the near to the far point at which z becomes 0. With near z -10
      // and far z 30 it is 10 / 40 = 0.25, so the corner lies a quarter of the way along. With
      // -100 and -20 it is 1.25, beyond the far end, and the corner falls back to clip depth 0.
      const double t = -nearP[2] / (farP[2] - nearP[2]);
      if (t >= 0 && t <= 1) {
        for (int r = 0; r < 2; ++r) at[r] = nearP[r] + t * (farP[r] - nearP[r]);
        found = true;
      }
    }
    if (!found && !unproject(cx, cy, 0, at)) {
      // The last resort when even clip depth 0 lies at infinity: the same sums as in unproject
      // with depth 0, but without the division by w, which is zero here. The corner is then a
      // finite number but not a true room position.
      at[0] = cx * m[0] + cy * m[4] + m[12];
      at[1] = cx * m[1] + cy * m[5] + m[13];
    }
    corners[2 * k] = static_cast<float>(at[0]);
    corners[2 * k + 1] = static_cast<float>(at[1]);
  }
  return true;
}

// The device area of the back buffer, for the screen save of the run
// commands; nothing before the graphics device is up.
uint8_t* ReadScreen(int* width, int* height) {
  *width = g_DeviceWidth;
  *height = g_DeviceHeight;
  // The sizes are written before this test, so they can be set even when the result is null; the
  // caller has to go by the pointer. The size test also keeps an empty device area from being
  // read.
  if (!Graphics_DeviceReady() || *width <= 0 || *height <= 0) return nullptr;
  return Screen_ReadPixels(0, 0, *width, *height);
}

// The overlay's flags, pointer, shown size, game line and views of the
// other subsystems.
void RegisterDebugOverlay() {
  DebugOverlayLinks& overlay = DebugOverlay_Links();
  // The overlay gets the address of the flags, not their value, so switching a part of the panel
  // on or off needs no new registration. g_CommandLine is global, so the address stays valid.
  overlay.flags = &g_CommandLine.debugOverlayFlags;
  overlay.pointer = [](int* x, int* y) {
    *x = g_InputFrame.mouseX[0];
    *y = g_InputFrame.mouseY[0];
    return true;
  };
  overlay.leftReleased = [] { return g_InputFrame.buttonReleased[0][0] != 0; };
  // The room's size, or view 0's port where the room is seen through it; the
  // window's (left as it is) without a room.
  overlay.shownSize = [](int* width, int* height) {
    if (g_RunRoom == nullptr) return;
    // View 0 counts when views are enabled in the room and the view itself is visible. A room of
    // 1920 by 1080 seen through a port of 1280 by 720 gives 1280 by 720; with either switch off it
    // gives the room's own size.
    const RoomViewSlot& view = g_RunRoom->views[0];
    const bool throughView = g_RunRoom->viewsEnabled && view.visible;
    *width = throughView ? view.wport : g_RunRoom->width;
    *height = throughView ? view.hport : g_RunRoom->height;
  };
  // The header's game name with the version of the options' constants.
  overlay.gameInfo = [](int* major, int* minor) -> const char* {
    *major = g_Options.versionMajor;
    *minor = g_Options.versionMinor;
    return g_Header.gameName;
  };
  overlay.debuggerPaused = [] { return g_DebuggerPause; };
  overlay.audioDraw = Audio_DebugDraw;
  overlay.streamAudioDraw = Audio_DebugDrawOgg;
  // Tests the top bit of the marker word alone: 0x80000001 gives true and 0x7FFFFFFF gives false.
  overlay.loaderMarker = [] { return (g_ObjectMarkerWord & 0x80000000u) != 0; };
}

// The dialogs' modal pump and the maps of their Dialog events.
void RegisterDialogServices() {
  // Zeroed first, so a service that gets no assignment below is null and not a stray pointer.
  DialogServices dialogs = {};
  dialogs.modalPump = ModalDialogPump;
  dialogs.textMap = [](int32_t id, const char* result, double value, int32_t status) {
    return DSMap_CreateFromArgs(4, "id", static_cast<double>(id), nullptr, "result", 0.0, result, "value", value,
                                nullptr, "status", static_cast<double>(status), nullptr);
  };
  dialogs.loginMap = [](int32_t id, const char* username, const char* password, int32_t status) {
    return DSMap_CreateFromArgs(4, "id", static_cast<double>(id), nullptr, "username", 0.0, username, "password",
                                0.0, password, "status", static_cast<double>(status), nullptr);
  };
  dialogs.messageMap = [](int32_t id, int32_t status) {
    return DSMap_CreateFromArgs(2, "id", static_cast<double>(id), nullptr, "status", static_cast<double>(status),
                                static_cast<const char*>(nullptr));
  };
  dialogs.outsideRun = [] { return !g_Running; };
  Dialog_SetServices(&dialogs);
}

// The frame's links to the graphics back end, audio, input and the data
// structures; the latched input of the frame as the frame step reads it.
void RegisterFrameServices() {
  // Works on a copy of the installed table, so hooks that are not set here, such as physicsStep
  // and the profiler ones, keep whatever is registered for them. Run_SetFrameHooks must come after
  // the last assignment, since the copy has no effect before it.
  RunFrameHooks frame = Run_FrameHooks();
  frame.startFrame = Start_Frame;
  frame.resetDisplay = Graphics_ResetDisplay;
  frame.applyRenderStates = [] { RenderStateManager::ApplyAll(); };
  frame.endFrame = [](bool present) {
    // The result is kept aside because the frame rate has to be read after the frame has ended but
    // before returning. Reading it ahead of End_Frame would give the figure of the frame before.
    bool shown = End_Frame(present);
    g_GameRun.fpsReal = DebugOverlay_FpsReal();
    return shown;
  };
  frame.barBegin = DebugOverlay_BarBegin;
  frame.barEnd = DebugOverlay_BarEnd;
  frame.soundTick = SoundTick;
  frame.networkPoll = Network_Poll;
  frame.inputUpdate = Input_Update;
  frame.gestureStep = Gesture_Step;
  frame.drawVirtualKeys = VirtualKey_DrawAll;
  // Virtual keys are tied to the room that made them: they are all deleted when it ends, so none
  // stays on screen or takes presses in the next room.
  frame.roomEnded = VirtualKey_DeleteAll;
  frame.gameRestarted = Gamepad_PostDiscovered;
  frame.cameraCorners = CameraCorners;
  frame.dsLock = DsLock;
  frame.dsUnlock = DsUnlock;
  frame.progressMap = ProgressMap;
  frame.mapDestroy = DSMap_Destroy;
  frame.mapCreate = [] {
    // The scope holds the data structure lock until the new map's id is returned. DSMap_Create is
    // not called bare here, unlike the other map functions, which are registered directly.
    DsLockScope structures;
    return DSMap_Create();
  };
  frame.mapSerial = DSMap_Serial;
  frame.httpPoll = Http_Poll;
  frame.pauseFrameHook = PauseFrameHook;
  frame.scriptCallbacks = ScriptCallbacks_Process;
  frame.steamProcess = Steam_Process;
  frame.drawRoom = DrawRoom;
  Run_SetFrameHooks(&frame);
  // These two links are plain global function pointers and not fields of a table, so
  // Startup_UnregisteredHooks does not report them when they are missing.
  Surface_SetupGUIView = GUI_Setup;
  Graphics_ViewBoundsSet = RoomDraw_SetCurrentView;
  // draw_tilemap and draw_tile draw through the room draw, culled against
  // its current view.
  LayerServiceHooks layers = Layer_ServiceHooks();
  layers.tilemapDraw = [](CLayerTilemapElement* map, float x, float y, float depth) {
    // The current view is asked for at the time of each draw, so the same hook serves every view
    // of a frame. Capturing it at registration would cull against a view that no longer applies.
    Tilemap_Draw(RoomDraw_CurrentView(), nullptr, map, x, y, depth);
  };
  layers.tileDraw = [](int32_t tileset, uint32_t data, int32_t frame, float x, float y, float depth) {
    const ViewRect view = RoomDraw_CurrentView();
    Tile_DrawSingle(&view, tileset, data, static_cast<float>(frame), x, y, depth);
  };
  Layer_SetServiceHooks(&layers);

  Startup_RegisterCommandServices();

  // The view holds pointers into g_InputFrame, so the frame step reads the latest latched input
  // without copying it. This works because g_InputFrame is global and keeps its place. Mouse
  // buttons, wheel and position are taken from entry 0 of their arrays.
  RunInputView input = {};
  input.keyHeld = g_InputFrame.held;
  input.keyPressed = g_InputFrame.pressed;
  input.keyReleased = g_InputFrame.released;
  input.buttonHeld = g_InputFrame.buttonHeld[0];
  input.buttonPressed = g_InputFrame.buttonPressed[0];
  input.buttonReleased = g_InputFrame.buttonReleased[0];
  input.wheelUp = &g_InputFrame.wheelUp[0];
  input.wheelDown = &g_InputFrame.wheelDown[0];
  input.mouseX = &g_InputFrame.mouseX[0];
  input.mouseY = &g_InputFrame.mouseY[0];
  Run_SetInputView(&input);
}

}  // namespace

// Many steps copy a table, change some fields and store it back, so later ones build on earlier
// ones. The subsystem's own registration comes first and start-up's additions follow, as with
// Sprite_RegisterServices before Startup_RegisterSpriteGraphics and Game_RegisterServices before
// the executable path. When moving a step, check that no later store brings back an older copy of
// the same table.
void Startup_RegisterServices() {
  Object_RegisterServices();
  Run_RegisterServices();
  Path_RegisterServices();
  TimeLine_RegisterServices();
  Sprite_RegisterServices();
  Startup_RegisterSpriteGraphics();
  Audio_RegisterServices();
  CodeServiceHooks code = Code_Services();
  code.everyErrorFatal = ErrorAbortOption;
  code.requestRoomChange = RequestRoomChange;
  code.gameEnd = Builtin_GameEnd;
  Code_SetServiceHooks(&code);
  Startup_RegisterCameraServices();
  Startup_RegisterSaveStateServices();
  Startup_RegisterRunStateServices();
  RegisterGameDataServices();
  Input_RegisterServices();
  RegisterFrameServices();
  RegisterDebugOverlay();
  Debug_RegisterServices();
  Debug_SetMessagePump(ProcessMessages);
  RegisterDialogServices();
  // The functions are matched to the fields by position, so they must stay in the order in which
  // the struct declares them. The lambda wraps DSMap_AddRealChecked to give it the shape of the
  // field and drops any result it has.
  GestureServices gestures = {DSMap_Create,
                              [](int32_t map, const char* key, double value) { DSMap_AddRealChecked(map, key, value); },
                              DSMap_Destroy, DSMap_Serial};
  Gesture_SetServices(&gestures);
  Game_RegisterServices();
  GameLinkHooks game = GameLinks();
  game.executablePath = GetExecutablePath;
  GameLinks_SetHooks(&game);
  Date_RegisterServices();
  Particle_RegisterServices();
  Animation_RegisterServices();
  Extension_RegisterServices();
  Physics_RegisterServices();
  // The layer table is copied afresh, so it holds the tile draws that RegisterFrameServices
  // stored. The handlers are written straight into the copy through the two addresses, and the
  // store after that makes them current.
  LayerServiceHooks layers = Layer_ServiceHooks();
  Graphic_TilesetHandlers(&layers.tilesetTexture, &layers.tilesetUvs);
  Layer_SetServiceHooks(&layers);
  Process_SetBeforeExit(Runner_BeforeExit);
  Startup_WireResourceGraphics();
  Startup_WireHttp();
}

void Startup_RegisterCommandServices() {
  // Sets two fields and leaves debuggerMessage as it stands. RegisterFrameServices already calls
  // this during start-up; calling it again puts in the same two functions and does no harm to the
  // rest.
  RunCommandHooks commands = Run_CommandHooks();
  commands.readScreen = ReadScreen;
  commands.writePng = write_png_file;
  Run_SetCommandHooks(&commands);
}

void Startup_WireHttp() {
  // The table is reached by reference and filled in place, so there is no store at the end and
  // each link works from its own line on.
  HttpLink& http = Http_Link();
  http.get = Http_Get;
  http.post = Http_Post;
  http.request = Http_Request;
  http.getFile = Http_GetFile;
  http.finishFile = Http_FinishFile;
  http.setMessages = Http_SetMessages;
  // Gives the buffer together with its generation, both looked up from the same id in one call, so
  // a caller that keeps the id can hold the generation beside it.
  http.buffer = [](int32_t id, uint32_t* generation) -> BufferCore* {
    *generation = Buffer_Generation(id);
    return Buffer_Get(id);
  };
  D3DModelBufferLink& models = D3DModel_BufferLink();
  models.buffer = [](int32_t id) -> BufferCore* { return Buffer_Get(id); };
  // Gives false for an id without a buffer as well as for a write that did not end in BUFFER_OK,
  // so a caller cannot tell the two apart.
  models.writeString = [](int32_t id, const char* text) {
    IBuffer* b = Buffer_Get(id);
    return b != nullptr && b->WriteString(text) == BUFFER_OK;
  };
}

void Startup_WireResourceGraphics() {
  // Fills the shared graphics table that game resources draw and load through. It goes first, so
  // the font, sprite and background registrations below find it filled.
  Graphics_FillResourceServices(&GameData_Graphics());
  Bitmap_RegisterStreamLoader();
  Font_RegisterServices();
  Sprite_RegisterFontLink();
  Background_RegisterServices();
  BackgroundWebLink& web = Background_WebLink();
  web.makeImageMap = MakeImageMap;
  web.httpGet = BackgroundHttpGet;
  web.setProgressLogging = Http_SetMessages;
  // Each use of the template gets its own poll, finish and discard functions, while the ticket
  // queue stays shared. That is how a background and a sprite decode wait for each other.
  web.awaitDecode = AwaitDecode<BackgroundDecode, Background_PollDecode, Background_FinishDecode,
                                Background_DiscardDecode>;
  SpriteWebLink& spriteWeb = Sprite_WebLink();
  spriteWeb.makeImageMap = MakeImageMap;
  spriteWeb.httpGet = SpriteHttpGet;
  spriteWeb.awaitDecode = AwaitDecode<SpriteDecode, Sprite_PollDecode, Sprite_FinishDecode, Sprite_DiscardDecode>;
  spriteWeb.setProgressLogging = Http_SetMessages;
  Font_FillTextLink(&Text_FontLink());
  // These loaders must be registered before the game data is read, since the reader looks them up
  // by chunk tag. The tags are matched exactly, four letters each.
  GameData_SetChunkLoader(ChunkTag("EMBI"), LoadEmbeddedTextures);
  GameData_SetChunkLoader(ChunkTag("TGIN"), LoadTextureGroups);
  GameData_Hooks().remapTextureGroups = TextureGroups_RemapTextures;
  RegisterShaderServices();
}

// The name has to be a string literal, because it is joined to the dot by the compiler, and the
// field is turned into text: code, "Code", gameEnd yields Code.gameEnd. It appends to a local
// called out and expands to a bare if, so use it as a statement of its own and not in front of an
// else.
#define ZQ_HOOK(table, name, field) \
  if ((table).field == nullptr) out.push_back(std::string(name ".") + #field)

// Looks for null fields and does not call or change anything, so it can run at any time; before
// Startup_RegisterServices it simply reports more. An empty result means that each hook named here
// is set, not that its service works.
std::vector<std::string> Startup_UnregisteredHooks() {
  std::vector<std::string> out;

  const CodeServiceHooks& code = Code_Services();
  ZQ_HOOK(code, "Code", extensionFind);
  ZQ_HOOK(code, "Code", extensionArgCount);
  ZQ_HOOK(code, "Code", extensionCall);
  ZQ_HOOK(code, "Code", gameEnd);
  ZQ_HOOK(code, "Code", requestRoomChange);
  ZQ_HOOK(code, "Code", inputClearAll);
  ZQ_HOOK(code, "Code", eventName);
  ZQ_HOOK(code, "Code", objectName);
  ZQ_HOOK(code, "Code", roomName);
  ZQ_HOOK(code, "Code", timelineName);
  ZQ_HOOK(code, "Code", everyErrorFatal);
  ZQ_HOOK(code, "Code", debuggerConnected);
  ZQ_HOOK(code, "Code", debuggerShowError);
  ZQ_HOOK(code, "Code", profilerOn);
  ZQ_HOOK(code, "Code", profilerPush);
  ZQ_HOOK(code, "Code", profilerPop);

  const GameDataHooks& data = GameData_Hooks();
  ZQ_HOOK(data, "GameData", compiledGameInfo);
  ZQ_HOOK(data, "GameData", registerBuiltins);
  ZQ_HOOK(data, "GameData", initScriptGlobalFunctions);
  ZQ_HOOK(data, "GameData", setDisplayName);
  ZQ_HOOK(data, "GameData", setWindowColour);
  ZQ_HOOK(data, "GameData", setDrawColour);
  ZQ_HOOK(data, "GameData", loadVirtualButtons);
  ZQ_HOOK(data, "GameData", lockOrientation);
  ZQ_HOOK(data, "GameData", installPhysicsAssertHandler);
  ZQ_HOOK(data, "GameData", requestGameEnd);
  ZQ_HOOK(data, "GameData", createTexture);
  ZQ_HOOK(data, "GameData", setTextureExtra);
  ZQ_HOOK(data, "GameData", remapTextureGroups);
  ZQ_HOOK(data, "GameData", startGraphics);
  // The overlay's links may stay null (that part of the panel is then not
  // drawn); these two are what the game data gives it.
  const DebugOverlayLinks& overlay = DebugOverlay_Links();
  ZQ_HOOK(overlay, "DebugOverlay", gameInfo);
  ZQ_HOOK(overlay, "DebugOverlay", loaderMarker);
  // The names are matched to the tables by index, so they must follow the order of GameDataTable.
  // Should kTableCount grow without a new name here, the missing entries would be null, and a null
  // cannot be appended to a string.
  static const char* const kTables[kTableCount] = {"sounds",    "sprites", "backgrounds", "paths", "scripts",
                                                   "fonts",     "timelines", "objects",   "rooms", "cameras",
                                                   "extensions"};
  for (int t = 0; t < kTableCount; ++t)
    if (GameData_GetTableReset(static_cast<GameDataTable>(t)) == nullptr)
      out.push_back(std::string("GameData.reset.") + kTables[t]);
  // Loaders are asked for by tag and not by field, so a missing one is reported under its tag, in
  // the form GameData.loader.EMBI.
  for (const auto& tag : kGameDataLoaderChunks)
    if (GameData_GetChunkLoader(ChunkTag(tag)) == nullptr) out.push_back(std::string("GameData.loader.") + tag);

  const GameLinkHooks& game = GameLinks();
  ZQ_HOOK(game, "Game", currentRoom);
  ZQ_HOOK(game, "Game", roomFirst);
  ZQ_HOOK(game, "Game", roomLast);
  ZQ_HOOK(game, "Game", roomGoto);
  ZQ_HOOK(game, "Game", performEventAll);
  // One name per resource kind, in the order of the enum that indexes findResource. A name in the
  // wrong place would report the wrong kind as missing, and a new kind needs its name added at the
  // end of the list.
  static const char* const kResources[GAME_RESOURCE_KIND_COUNT] = {
      "sprite", "sound", "object", "audio", "background", "path", "font", "timeline", "room", "shader"};
  for (int k = 0; k < GAME_RESOURCE_KIND_COUNT; ++k)
    if (game.findResource[k] == nullptr) out.push_back(std::string("Game.findResource.") + kResources[k]);
  ZQ_HOOK(game, "Game", backgroundSize);
  ZQ_HOOK(game, "Game", invalidateCullBounds);
  ZQ_HOOK(game, "Game", mouseRoomX);
  ZQ_HOOK(game, "Game", mouseRoomY);
  ZQ_HOOK(game, "Game", mouseButton);
  ZQ_HOOK(game, "Game", lastButton);
  ZQ_HOOK(game, "Game", setMouseButton);
  ZQ_HOOK(game, "Game", setLastButton);
  ZQ_HOOK(game, "Game", currentKey);
  ZQ_HOOK(game, "Game", lastKey);
  ZQ_HOOK(game, "Game", setCurrentKey);
  ZQ_HOOK(game, "Game", setLastKey);
  ZQ_HOOK(game, "Game", lastChar);
  ZQ_HOOK(game, "Game", setLastChar);
  ZQ_HOOK(game, "Game", keyboardString);
  ZQ_HOOK(game, "Game", setKeyboardString);
  ZQ_HOOK(game, "Game", currentDate);
  ZQ_HOOK(game, "Game", executablePath);
  ZQ_HOOK(game, "Game", registerOSConstants);
  ZQ_HOOK(game, "Game", debuggerHoldsStart);
  ZQ_HOOK(game, "Game", debuggerTick);
  ZQ_HOOK(game, "Game", debuggerDialogStart);
  ZQ_HOOK(game, "Game", debuggerDialogEnd);
  ZQ_HOOK(game, "Game", debuggerQueueMessage);

  // The error handler is a single function behind a getter and not part of a table, so the macro
  // does not fit and its name is written out. The same goes for the pending list and audio poster
  // checks further down.
  if (Value_GetErrorHandler() == nullptr) out.push_back("Value.errorHandler");
  const VariableNameHooks& names = Value_GetVariableNameHooks();
  ZQ_HOOK(names, "Value", findSlot);
  ZQ_HOOK(names, "Value", findOrAddSlot);
  ZQ_HOOK(names, "Value", instanceVariableCount);
  // This getter returns a pointer, unlike its neighbours, and it is followed at once, so it must
  // not be null when the list is taken.
  const VariableTargetHooks& target = *Value_GetVariableTargetHooks();
  ZQ_HOOK(target, "Value", getValueOnTarget);
  ZQ_HOOK(target, "Value", accessFailed);
  ZQ_HOOK(target, "Value", objectName);
  const ScriptObjectHooks& objects = Value_GetScriptObjectHooks();
  ZQ_HOOK(objects, "Value", getProperty);
  ZQ_HOOK(objects, "Value", getPropertyAtLevel);
  ZQ_HOOK(objects, "Value", isCallable);
  ZQ_HOOK(objects, "Value", callValue);

  const InstanceResourceHooks& resources = Instance_Resources();
  ZQ_HOOK(resources, "Instance", objectGet);
  ZQ_HOOK(resources, "Instance", objectInfo);
  ZQ_HOOK(resources, "Instance", objectAddInstance);
  ZQ_HOOK(resources, "Instance", objectRemoveInstance);
  ZQ_HOOK(resources, "Instance", objectPhysicsShape);
  ZQ_HOOK(resources, "Instance", objectForEachInstance);
  ZQ_HOOK(resources, "Instance", spriteGet);
  ZQ_HOOK(resources, "Instance", spriteName);
  ZQ_HOOK(resources, "Instance", precisePoint);
  ZQ_HOOK(resources, "Instance", preciseShape);
  ZQ_HOOK(resources, "Instance", preciseCollision);
  ZQ_HOOK(resources, "Instance", pathLength);
  ZQ_HOOK(resources, "Instance", pathPosition);
  const InstanceRoomHooks& room = Instance_Room();
  ZQ_HOOK(room, "InstanceRoom", activeList);
  ZQ_HOOK(room, "InstanceRoom", unlinkPending);
  ZQ_HOOK(room, "InstanceRoom", collisionMarkDirty);
  ZQ_HOOK(room, "InstanceRoom", collisionRemove);
  ZQ_HOOK(room, "InstanceRoom", collisionMove);
  ZQ_HOOK(room, "InstanceRoom", allInstancesInTree);
  ZQ_HOOK(room, "InstanceRoom", requestListRebuild);
  ZQ_HOOK(room, "InstanceRoom", layerFind);
  ZQ_HOOK(room, "InstanceRoom", layerAdd);
  ZQ_HOOK(room, "InstanceRoom", layerRemove);
  const InstanceSkeletonHooks& skeleton = Instance_Skeleton();
  ZQ_HOOK(skeleton, "InstanceSkeleton", create);
  ZQ_HOOK(skeleton, "InstanceSkeleton", destroy);
  ZQ_HOOK(skeleton, "InstanceSkeleton", copy);
  ZQ_HOOK(skeleton, "InstanceSkeleton", animationFrames);
  ZQ_HOOK(skeleton, "InstanceSkeleton", getFrame);
  ZQ_HOOK(skeleton, "InstanceSkeleton", setFrame);
  ZQ_HOOK(skeleton, "InstanceSkeleton", boundingBox);
  ZQ_HOOK(skeleton, "InstanceSkeleton", collisionShape);
  ZQ_HOOK(skeleton, "InstanceSkeleton", collisionSkeleton);
  ZQ_HOOK(skeleton, "InstanceSkeleton", collisionSprite);
  const InstancePhysicsHooks& physics = Instance_Physics();
  ZQ_HOOK(physics, "InstancePhysics", worldPixelScale);
  ZQ_HOOK(physics, "InstancePhysics", createBody);
  ZQ_HOOK(physics, "InstancePhysics", destroyBody);
  ZQ_HOOK(physics, "InstancePhysics", showError);
  const InstanceValueCodec& codec = Instance_ValueCodec();
  ZQ_HOOK(codec, "InstanceCodec", serialise);
  ZQ_HOOK(codec, "InstanceCodec", deserialise);
  const InstanceScriptHooks& script = Instance_Script();
  ZQ_HOOK(script, "InstanceScript", addBuiltinAccessors);
  ZQ_HOOK(script, "InstanceScript", variableName);

  const LayerServiceHooks& layers = Layer_ServiceHooks();
  ZQ_HOOK(layers, "Layer", destroyInstances);
  // The run command checks stand between those of the layers. The position affects nothing but the
  // order of names in the result.
  const RunCommandHooks& commands = Run_CommandHooks();
  ZQ_HOOK(commands, "RunCommand", readScreen);
  ZQ_HOOK(commands, "RunCommand", writePng);
  ZQ_HOOK(commands, "RunCommand", debuggerMessage);
  ZQ_HOOK(layers, "Layer", tilesetAnimation);
  ZQ_HOOK(layers, "Layer", tilemapDraw);
  ZQ_HOOK(layers, "Layer", tileDraw);
  ZQ_HOOK(layers, "Layer", tilesetTexture);
  ZQ_HOOK(layers, "Layer", tilesetUvs);
  const SpriteGraphicsHooks& sprites = Sprite_Graphics();
  ZQ_HOOK(sprites, "SpriteGraphics", textureCreate);
  ZQ_HOOK(sprites, "SpriteGraphics", textureFree);
  ZQ_HOOK(sprites, "SpriteGraphics", entryFreed);
  ZQ_HOOK(sprites, "SpriteGraphics", textureBegin);
  ZQ_HOOK(sprites, "SpriteGraphics", textureRows);
  ZQ_HOOK(sprites, "SpriteGraphics", readPixels);
  ZQ_HOOK(sprites, "SpriteGraphics", decodeImage);
  ZQ_HOOK(sprites, "SpriteGraphics", entryDrawExt);
  ZQ_HOOK(sprites, "SpriteGraphics", textureDrawExt);
  ZQ_HOOK(sprites, "SpriteGraphics", entryDrawSimple);
  ZQ_HOOK(sprites, "SpriteGraphics", textureDrawSimple);
  ZQ_HOOK(sprites, "SpriteGraphics", entryDrawPart);
  ZQ_HOOK(sprites, "SpriteGraphics", textureDrawPart);
  ZQ_HOOK(sprites, "SpriteGraphics", entryDrawGeneral);
  ZQ_HOOK(sprites, "SpriteGraphics", textureDrawGeneral);
  ZQ_HOOK(sprites, "SpriteGraphics", entryDrawTiled);
  ZQ_HOOK(sprites, "SpriteGraphics", textureDrawTiled);
  ZQ_HOOK(sprites, "SpriteGraphics", entryDrawCorners);
  ZQ_HOOK(sprites, "SpriteGraphics", cullState);
  ZQ_HOOK(sprites, "SpriteGraphics", vectorDrawFrame);
  const SpriteSkeletonHooks& spriteSkeleton = Sprite_Skeleton();
  ZQ_HOOK(spriteSkeleton, "SpriteSkeleton", createFromChunk);
  ZQ_HOOK(spriteSkeleton, "SpriteSkeleton", createFromFiles);
  ZQ_HOOK(spriteSkeleton, "SpriteSkeleton", isValid);
  ZQ_HOOK(spriteSkeleton, "SpriteSkeleton", destroy);
  ZQ_HOOK(spriteSkeleton, "SpriteSkeleton", draw);
  ZQ_HOOK(spriteSkeleton, "SpriteSkeleton", errorText);
  ZQ_HOOK(spriteSkeleton, "SpriteSkeleton", setErrorText);

  // No size check guards this table, so a hook added to SaveStateHooks goes unreported until it
  // gets a line here.
  const SaveStateHooks& saves = SaveState_Hooks();
  ZQ_HOOK(saves, "SaveState", writeCameras);
  ZQ_HOOK(saves, "SaveState", checkCameras);
  ZQ_HOOK(saves, "SaveState", readCameras);
  ZQ_HOOK(saves, "SaveState", writeVirtualKeys);
  ZQ_HOOK(saves, "SaveState", readVirtualKeys);
  ZQ_HOOK(saves, "SaveState", bufferExists);
  ZQ_HOOK(saves, "SaveState", bufferAlign);
  ZQ_HOOK(saves, "SaveState", bufferWrite);
  ZQ_HOOK(saves, "SaveState", bufferBytes);
  ZQ_HOOK(saves, "SaveState", bufferSkip);
  ZQ_HOOK(saves, "SaveState", setupRoomDisplay);

  const GCRootHooks& roots = GC_RootHooks();
  ZQ_HOOK(roots, "GCRoots", roomCurrent);
  ZQ_HOOK(roots, "GCRoots", pushRoomRoots);
  ZQ_HOOK(roots, "GCRoots", markRoomRoots);
  ZQ_HOOK(roots, "GCRoots", pushDataStructures);
  ZQ_HOOK(roots, "GCRoots", markDataStructures);
  ZQ_HOOK(roots, "GCRoots", pushScriptStacks);
  ZQ_HOOK(roots, "GCRoots", markScriptStacks);

  const RunFrameHooks& frame = Run_FrameHooks();
  ZQ_HOOK(frame, "Frame", startFrame);
  ZQ_HOOK(frame, "Frame", endFrame);
  ZQ_HOOK(frame, "Frame", resetDisplay);
  ZQ_HOOK(frame, "Frame", applyRenderStates);
  ZQ_HOOK(frame, "Frame", barBegin);
  ZQ_HOOK(frame, "Frame", barEnd);
  ZQ_HOOK(frame, "Frame", soundTick);
  ZQ_HOOK(frame, "Frame", inputUpdate);
  ZQ_HOOK(frame, "Frame", gestureStep);
  ZQ_HOOK(frame, "Frame", drawVirtualKeys);
  ZQ_HOOK(frame, "Frame", roomEnded);
  ZQ_HOOK(frame, "Frame", gameRestarted);
  ZQ_HOOK(frame, "Frame", networkPoll);
  ZQ_HOOK(frame, "Frame", drawRoom);
  ZQ_HOOK(frame, "Frame", physicsStep);
  ZQ_HOOK(frame, "Frame", cameraCorners);
  ZQ_HOOK(frame, "Frame", dsLock);
  ZQ_HOOK(frame, "Frame", dsUnlock);
  ZQ_HOOK(frame, "Frame", progressMap);
  ZQ_HOOK(frame, "Frame", mapDestroy);
  ZQ_HOOK(frame, "Frame", mapCreate);
  const RunParticleHooks& particles = Run_ParticleHooks();
  ZQ_HOOK(particles, "Particles", updateAll);
  ZQ_HOOK(particles, "Particles", clearEffects);
  ZQ_HOOK(particles, "Particles", roomStart);
  ZQ_HOOK(particles, "Particles", roomEnd);
  ZQ_HOOK(particles, "Particles", roomReplacing);
  const RunExtensionHooks& extensions = Run_ExtensionHooks();
  ZQ_HOOK(extensions, "Extensions", runInit);
  ZQ_HOOK(extensions, "Extensions", runFinal);
  const RunStateHooks& runState = Run_StateHooks();
  ZQ_HOOK(runState, "RunState", setDrawColour);
  ZQ_HOOK(runState, "RunState", setCursor);
  ZQ_HOOK(runState, "RunState", stopAllSounds);
  ZQ_HOOK(runState, "RunState", resetGraphics);
  ZQ_HOOK(runState, "RunState", setTextureInterpolation);
  if (PendingLists_Hooks().particleApplyDepth == nullptr) out.push_back("Pending.particleApplyDepth");
  // The rest of the frame table; together with the earlier Frame lines it makes up the thirty
  // hooks of the size check.
  ZQ_HOOK(frame, "Frame", mapSerial);
  ZQ_HOOK(frame, "Frame", httpPoll);
  ZQ_HOOK(frame, "Frame", profilerBeginFrame);
  ZQ_HOOK(frame, "Frame", profilerEndFrame);
  ZQ_HOOK(frame, "Frame", profilerBeginStep);
  ZQ_HOOK(frame, "Frame", profilerEndStep);
  ZQ_HOOK(frame, "Frame", pauseFrameHook);
  ZQ_HOOK(frame, "Frame", scriptCallbacks);
  ZQ_HOOK(frame, "Frame", steamProcess);
  const RoomDrawHooks& roomDraw = RoomDraw_Hooks();
  ZQ_HOOK(roomDraw, "RoomDraw", particleSystemDraw);
  ZQ_HOOK(roomDraw, "RoomDraw", particleNextDepth);
  ZQ_HOOK(roomDraw, "RoomDraw", particleDrawDepth);
  if (Audio_GetAsyncPoster() == nullptr) out.push_back("Audio.postAsyncEvent");
  const ResourceGraphics& gfx = GameData_Graphics();
  ZQ_HOOK(gfx, "ResourceGraphics", allocTriangles);
  ZQ_HOOK(gfx, "ResourceGraphics", flush);
  ZQ_HOOK(gfx, "ResourceGraphics", frameCounter);
  ZQ_HOOK(gfx, "ResourceGraphics", drawDepth);
  ZQ_HOOK(gfx, "ResourceGraphics", corners);
  ZQ_HOOK(gfx, "ResourceGraphics", pageTexel);
  ZQ_HOOK(gfx, "ResourceGraphics", textureCreate);
  ZQ_HOOK(gfx, "ResourceGraphics", texturePixels);
  ZQ_HOOK(gfx, "ResourceGraphics", textureUpdateRect);
  ZQ_HOOK(gfx, "ResourceGraphics", textureFree);
  ZQ_HOOK(gfx, "ResourceGraphics", entryFreed);
  ZQ_HOOK(gfx, "ResourceGraphics", textureBegin);
  ZQ_HOOK(gfx, "ResourceGraphics", textureRows);
  ZQ_HOOK(gfx, "ResourceGraphics", textureFromEncoded);
  ZQ_HOOK(gfx, "ResourceGraphics", textureFromBitmap);
  ZQ_HOOK(gfx, "ResourceGraphics", texturePreload);
  ZQ_HOOK(gfx, "ResourceGraphics", readPixels);
  ZQ_HOOK(gfx, "ResourceGraphics", maxTextureSize);
  ZQ_HOOK(gfx, "ResourceGraphics", textureFromAlpha8);
  ZQ_HOOK(gfx, "ResourceGraphics", decodeImage);
  ZQ_HOOK(gfx, "ResourceGraphics", debugFontPage);
  ZQ_HOOK(gfx, "ResourceGraphics", drawSimple);
  ZQ_HOOK(gfx, "ResourceGraphics", drawExt);
  ZQ_HOOK(gfx, "ResourceGraphics", drawPart);
  ZQ_HOOK(gfx, "ResourceGraphics", drawGeneral);
  ZQ_HOOK(gfx, "ResourceGraphics", drawTiled);
  const FontSpriteLink& fontSprites = Font_SpriteLink();
  ZQ_HOOK(fontSprites, "FontSprite", usable);
  ZQ_HOOK(fontSprites, "FontSprite", frameCount);
  ZQ_HOOK(fontSprites, "FontSprite", width);
  ZQ_HOOK(fontSprites, "FontSprite", height);
  ZQ_HOOK(fontSprites, "FontSprite", frameExtent);
  ZQ_HOOK(fontSprites, "FontSprite", drawFrame);
  ZQ_HOOK(fontSprites, "FontSprite", drawPart);
  const BackgroundWebLink& web = Background_WebLink();
  ZQ_HOOK(web, "BackgroundWeb", httpGet);
  ZQ_HOOK(web, "BackgroundWeb", setProgressLogging);
  ZQ_HOOK(web, "BackgroundWeb", makeImageMap);
  ZQ_HOOK(web, "BackgroundWeb", awaitDecode);
  const SpriteWebLink& spriteWeb = Sprite_WebLink();
  ZQ_HOOK(spriteWeb, "SpriteWeb", httpGet);
  ZQ_HOOK(spriteWeb, "SpriteWeb", setProgressLogging);
  ZQ_HOOK(spriteWeb, "SpriteWeb", makeImageMap);
  ZQ_HOOK(spriteWeb, "SpriteWeb", awaitDecode);
  const HttpLink& http = Http_Link();
  ZQ_HOOK(http, "Http", get);
  ZQ_HOOK(http, "Http", post);
  ZQ_HOOK(http, "Http", request);
  ZQ_HOOK(http, "Http", getFile);
  ZQ_HOOK(http, "Http", finishFile);
  ZQ_HOOK(http, "Http", setMessages);
  ZQ_HOOK(http, "Http", buffer);
  const D3DModelBufferLink& models = D3DModel_BufferLink();
  ZQ_HOOK(models, "D3DModelBuffer", buffer);
  ZQ_HOOK(models, "D3DModelBuffer", writeString);
  const TextFontLink& text = Text_FontLink();
  ZQ_HOOK(text, "TextFont", get);
  ZQ_HOOK(text, "TextFont", makeDefault);

  // These hooks are fields of a global object and not of a table behind a getter; the macro works
  // on it just the same.
  ZQ_HOOK(g_GraphicsWindow, "GraphicsWindow", createBlankCursor);
  ZQ_HOOK(g_GraphicsWindow, "GraphicsWindow", freeCursors);
  ZQ_HOOK(g_GraphicsWindow, "GraphicsWindow", reapply);
  ZQ_HOOK(g_GraphicsWindow, "GraphicsWindow", setVSync);
  return out;
}

#undef ZQ_HOOK

void Startup_LogUnregisteredHooks() {
  std::vector<std::string> names = Startup_UnregisteredHooks();
  std::string line;
  // Each name brings its own leading space, which is why the format below has none after the
  // colon. Two missing hooks print as Unregistered hooks (2): Code.gameEnd Http.get, and with none
  // missing the line ends at the colon.
  for (const std::string& name : names) line += " " + name;
  // The count is cast because the format reads an int, while size() gives a wider type on 64 bit
  // platforms.
  DebugConsole.Output("Unregistered hooks (%d):%s\n", static_cast<int>(names.size()), line.c_str());
}
