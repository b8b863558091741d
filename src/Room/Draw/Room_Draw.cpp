// The room draw of every frame (see Room_Draw.h).
#include "Room/Draw/Room_Draw.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "Background/Background_Class.h"
#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "IO/Window_Ports.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Room/Draw/Room_DrawHooks.h"
#include "Room/Draw/Room_Views.h"
#include "Room/Room_Main.h"
#include "Run/Run_Step.h"
#include "Runner/GameData_State.h"
#include "Script/Script_Main.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kHidden = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED;
constexpr int kClearDepthStencil = 2;  // Graphics_Clear's flag bit 1

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Adds the time of its life to the frame's clear time.
class ClearTimer {
 public:
  ClearTimer() : start_(NowMicros()) {}
  ~ClearTimer() { g_RoomDraw.clearTime += NowMicros() - start_; }
  ClearTimer(const ClearTimer&) = delete;
  ClearTimer& operator=(const ClearTimer&) = delete;

 private:
  int64_t start_;
};

void SetViewRect(const ViewRect& view) {
  RoomDraw_SetCurrentView(view.left, view.top, view.right, view.bottom);
  g_CullingOff = false;  // a projection the game set in the last view is gone
  Graphics_InvalidateCullBounds();
}

bool Drawable(const CInstance* instance) {
  return (instance->instanceFlags & (INSTANCE_VISIBLE | kHidden)) == INSTANCE_VISIBLE;
}

float LayerDepth(const CLayer* layer) {
  return Layer_IsDrawDepthForced() ? Layer_ForcedDrawDepth() : static_cast<float>(layer->depth);
}

void ShaderSet(int32_t shader) {
  if (shader != -1) Shader_SetForLayer(shader);
}

void ShaderReset(int32_t shader) {
  if (shader != -1) Shader_Reset();
}

// Runs the event over the room's instances in drawing order. `setDepth`
// sets the drawing depth of each layer; `clearFirst` clears the target with
// the window colour just before the first event performed (and is then
// cleared itself).
class DrawEventRun {
 public:
  DrawEventRun(int32_t type, int32_t subtype, bool setDepth, bool clearFirst)
      : type_(type), subtype_(subtype), setDepth_(setDepth), clear_(clearFirst) {}

  bool cleared() const { return cleared_; }

  void Perform(CInstance* instance) {
    if (clear_) {
      clear_ = false;
      cleared_ = true;
      Draw_Clear(Window_GetColour() | kOpaque);
    }
    PerformEventInstance(instance, instance, type_, subtype_);
  }

  void Run(CRoom* room) {
    if (room->layers.count == 0 && room->layers.head == nullptr) {
      // The active list is in ascending depth: from its tail, the deepest
      // instance first, as the room's drawing goes. An instance made
      // meanwhile joins the list at once, perhaps ahead of the walk; it waits
      // for the next one, as in the event passes.
      const uint64_t start = EventPass_Begin();
      for (CInstance* i = room->active.tail; i != nullptr;) {
        CInstance* previous = i->prevInRoom;
        if (Drawable(i) && i->createdStamp <= start && i->object != nullptr && i->object->HasEvent(type_, subtype_))
          Perform(i);
        i = previous;
      }
      return;
    }
    if (Layer_ScriptInstance() == nullptr && !NeedsLayerWalk(room)) return;
    WalkLayers(room);
  }

 private:
  // The event lists decide: no object answers, or one instance does (drawn
  // here directly); false when nothing more is to be done.
  bool NeedsLayerWalk(CRoom* room) {
    if (type_ < 0 || type_ >= EVENT_LIST_TYPES || subtype_ < 0 || subtype_ >= EVENT_LIST_SUBTYPES) return false;
    const EventList& list = g_EventLists[type_][subtype_];
    if (list.count == 0) return false;
    if (list.count > 1) {
      for (int32_t k = 0; k < list.count; ++k) {
        CObjectDef* object = Object_Get(list.objects[k]);
        if (object != nullptr && object->instances.head != nullptr) return true;
      }
      return false;
    }
    CObjectDef* object = Object_Get(list.objects[0]);
    if (object == nullptr || object->instances.head == nullptr) return false;
    if (object->instances.head->next != nullptr) return true;
    CInstance* instance = object->instances.head->item;
    if (instance == nullptr) return false;
    CLayer* layer = Layer_FindById(room, instance->layerId);
    if (layer == nullptr || !layer->visible) return false;
    // The script and the event may destroy the layer: it is looked up again,
    // and the shader set here is reset.
    const int32_t id = layer->id, shader = layer->shader;
    ShaderSet(shader);
    Layer_RunScript(id, layer->beginScript, type_, subtype_);
    layer = Layer_FindById(room, id);
    if (layer != nullptr && Drawable(instance) && instance->object != nullptr &&
        instance->object->HasEvent(type_, subtype_)) {
      if (setDepth_) D3D_SetDepth(LayerDepth(layer));
      Perform(instance);
    }
    if (CLayer* still = Layer_FindById(room, id)) Layer_RunScript(id, still->endScript, type_, subtype_);
    ShaderReset(shader);
    return false;
  }

  // The walk performs the event on the instances that were on the layers
  // when it began and are still there, each once (see LayerWalk), and on no
  // element that is not an instance: a layer merged into another brings its
  // instances after the other's sprites and particle systems.
  void WalkLayers(CRoom* room) {
    LayerWalk walk(room);
    while (CLayer* layer = walk.NextLayer()) {
      if (!layer->visible) continue;
      const int32_t shader = layer->shader;
      ShaderSet(shader);
      Layer_RunScript(layer->id, layer->beginScript, type_, subtype_);
      if (setDepth_ && walk.Current() != nullptr) D3D_SetDepth(LayerDepth(walk.Current()));
      LayerWalk::Visit e;
      while (walk.NextElement(&e)) {
        CInstance* instance = e.instance;
        if (instance != nullptr && Drawable(instance) && instance->object != nullptr &&
            instance->object->HasEvent(type_, subtype_))
          Perform(instance);
      }
      if (CLayer* still = walk.Current()) Layer_RunScript(still->id, still->endScript, type_, subtype_);
      ShaderReset(shader);
    }
  }

  int32_t type_, subtype_;
  bool setDepth_;
  bool clear_;
  bool cleared_ = false;
};

bool UseLayers() { return Layer_SystemActive(); }

// The legacy backgrounds of one kind (foreground or not) tiled over the view.
void DrawLegacyBackgrounds(const CRoom* room, const ViewRect& view, bool foreground) {
  for (const RoomBackgroundSlot& slot : room->backgrounds) {
    if (!slot.visible || slot.foreground != foreground) continue;
    CBackground* background = Background_Get(slot.index);
    if (background == nullptr) continue;
    background->DrawTiled(slot.htiled, slot.vtiled, static_cast<uint32_t>(slot.blend), slot.x, slot.y, slot.xscale,
                          slot.yscale, static_cast<float>(view.left), static_cast<float>(view.top),
                          static_cast<float>(view.right - view.left), static_cast<float>(view.bottom - view.top),
                          slot.alpha);
  }
}

void DrawLegacyTile(const RoomTile& t, const ViewRect& view) {
  D3D_SetDepth(std::fmin(t.depth, 11000.0f));
  CBackground* background = Background_Get(t.background);
  if (background == nullptr) return;
  float left = t.x, right = t.x + static_cast<float>(t.width) * t.xscale;
  float top = t.y, bottom = t.y + static_cast<float>(t.height) * t.yscale;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (left > static_cast<float>(view.right) || right < static_cast<float>(view.left) ||
      top > static_cast<float>(view.bottom) || bottom < static_cast<float>(view.top))
    return;
  background->DrawPart(static_cast<float>(t.left), static_cast<float>(t.top), static_cast<float>(t.width),
                       static_cast<float>(t.height), t.x, t.y, t.xscale, t.yscale, t.blend, t.alpha);
}

}  // namespace

ViewRect RoomDraw_CurrentView() {
  return ViewRect{g_RoomDraw.viewLeft, g_RoomDraw.viewTop, g_RoomDraw.viewRight, g_RoomDraw.viewBottom};
}

void RoomDraw_SetCurrentView(int left, int top, int right, int bottom) {
  g_RoomDraw.viewLeft = left;
  g_RoomDraw.viewTop = top;
  g_RoomDraw.viewRight = right;
  g_RoomDraw.viewBottom = bottom;
}

void Layer_RunScript(int32_t layerId, int32_t script, int32_t eventType, int32_t eventSubtype) {
  if (script == -1) return;
  const CurrentEventState saved = g_CurrentEvent;
  g_CurrentEvent.objectIndex = layerId;
  g_CurrentEvent.type = eventType;
  g_CurrentEvent.subtype = eventSubtype;
  RValue result;
  RValue_InitUnset(&result);
  if (g_Header.scriptObjects && GlobalScopeChain != nullptr) {
    // With script objects a layer script runs where room creation code runs:
    // on the global object.
    auto* global = reinterpret_cast<CInstance*>(GlobalScopeChain);
    Script_Perform(script, global, global, 0, &result, nullptr);
  } else {
    Layer_EnsureScriptInstance();
    CInstance* self = Layer_ScriptInstance();
    self->instanceFlags |= INSTANCE_ON_LAYER;
    self->layerId = layerId;
    Script_Perform(script, self, self, 0, &result, nullptr);
    // The script may have ended the room and the instance with it.
    if (CInstance* after = Layer_ScriptInstance()) {
      after->instanceFlags &= ~INSTANCE_ON_LAYER;
      after->layerId = -1;
    }
  }
  RValue_Free(&result);
  g_CurrentEvent = saved;
}

void Room_PerformDrawEvent(const ViewRect& view, int32_t type, int32_t subtype) {
  SetViewRect(view);
  if (g_RunRoom == nullptr) return;
  DrawEventRun run(type, subtype, true, false);
  run.Run(g_RunRoom);
}

bool Room_PerformPreDraw(const ViewRect& view, int32_t type, int32_t subtype, bool clearFirst) {
  SetViewRect(view);
  if (g_RunRoom == nullptr) return false;
  DrawEventRun run(type, subtype, false, clearFirst);
  run.Run(g_RunRoom);
  return run.cleared();
}

namespace {

// The legacy tiles of the room in the order they stood when a draw began, by
// id. A Draw event run between two tiles may delete tiles (which moves the
// later ones down the array), add some or grow the array: the walk goes on
// with the next tile it started with that still exists, found where it was
// unless game code moved it, and draws no tile added meanwhile.
class TileWalk {
 public:
  explicit TileWalk(CRoom* room) : room_(room), ids_(busy_ ? own_ : kept_), outer_(!busy_) {
    busy_ = true;
    ids_.clear();
    for (int32_t i = 0; i < room->tileCount; ++i) ids_.push_back(room->tiles[i].id);
  }
  ~TileWalk() {
    if (outer_) busy_ = false;
  }
  TileWalk(const TileWalk&) = delete;
  TileWalk& operator=(const TileWalk&) = delete;

  // The next visible tile of the walk, null once none is left.
  const RoomTile* Current() {
    while (next_ < ids_.size()) {
      if (at_ < 0 || at_ >= room_->tileCount || room_->tiles[at_].id != ids_[next_]) at_ = Find(ids_[next_]);
      if (at_ >= 0 && room_->tiles[at_].visible) return &room_->tiles[at_];
      Advance();
    }
    return nullptr;
  }
  void Advance() {
    ++next_;
    if (at_ >= 0) ++at_;
  }

 private:
  int32_t Find(int32_t id) const {
    for (int32_t i = 0; i < room_->tileCount; ++i)
      if (room_->tiles[i].id == id) return i;
    return -1;
  }

  // Reused from frame to frame; a walk inside a walk (a Draw event that
  // draws the room again) has its own.
  static inline std::vector<int32_t> kept_;
  static inline bool busy_ = false;
  CRoom* room_;
  std::vector<int32_t> own_;
  std::vector<int32_t>& ids_;
  bool outer_;
  size_t next_ = 0;
  int32_t at_ = 0;
};

}  // namespace

void Room_DrawLegacyByDepth(const ViewRect& view) {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  const RoomDrawHooks& hooks = RoomDraw_Hooks();
  // The active list is in ascending depth: the deepest instance is its tail.
  // An instance made by a Draw event meanwhile waits for the next draw.
  const uint64_t start = EventPass_Begin();
  CInstance* instance = room->active.tail;
  auto nextInstance = [&]() {
    while (instance != nullptr && (!Drawable(instance) || instance->createdStamp > start))
      instance = instance->prevInRoom;
  };
  TileWalk tiles(room);
  const float kNone = -1e8f;
  float particles = hooks.particleNextDepth != nullptr ? hooks.particleNextDepth(INFINITY) : kNone;
  nextInstance();
  for (;;) {
    const RoomTile* tile = tiles.Current();
    const bool haveInstance = instance != nullptr, haveTile = tile != nullptr;
    const bool haveParticles = particles > kNone;
    if (!haveInstance && !haveTile && !haveParticles) break;
    if (haveParticles && (!haveInstance || particles > instance->i_depth) &&
        (!haveTile || particles >= tile->depth)) {
      D3D_SetDepth(std::fmin(particles, 11000.0f));
      if (hooks.particleDrawDepth != nullptr) hooks.particleDrawDepth(particles);
      particles = hooks.particleNextDepth != nullptr ? hooks.particleNextDepth(particles) : kNone;
      continue;
    }
    if (haveTile && (!haveInstance || tile->depth > instance->i_depth)) {
      DrawLegacyTile(*tile, view);
      tiles.Advance();
      continue;
    }
    CInstance* drawn = instance;
    instance = instance->prevInRoom;
    D3D_SetDepth(std::fmin(drawn->i_depth, 11000.0f));
    Layer_DrawInstance(drawn);
    nextInstance();
  }
}

void DrawTheRoom(const ViewRect& view) {
  EngineStepScope mark(MARK_DRAW_THE_ROOM);
  SetViewRect(view);
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  {
    ClearTimer timer;
    if (room->showColour)
      Graphics_Clear((room->colour & 0xFFFFFFu) | kOpaque, 0, 7, 1.0f);
    else if (UseLayers() || g_D3DMode)
      Graphics_Clear(0, 0, 6, 1.0f);
  }
  Room_PerformDrawEvent(view, EVENT_DRAW, 72);
  if (room->layers.head != nullptr) {
    Room_DrawLayers(view);
  } else {
    D3D_SetDepth(12000.0f);
    DrawLegacyBackgrounds(room, view, false);
    Room_DrawLegacyByDepth(view);
    D3D_SetDepth(-12000.0f);
    DrawLegacyBackgrounds(room, view, true);
    D3D_SetDepth(-13000.0f);
  }
  Room_PerformDrawEvent(view, EVENT_DRAW, 73);
}

void Room_FitAspect(float surfaceW, float surfaceH, float* x, float* y, float* width, float* height) {
  if (surfaceW <= 0.0f || surfaceH <= 0.0f || *width <= 0.0f || *height <= 0.0f) return;
  const float rectRatio = *height / *width, surfaceRatio = surfaceH / surfaceW;
  if (rectRatio > surfaceRatio) {
    const float band = *width * surfaceRatio;
    *y += (*height - band) / 2.0f;
    *height = band;
  } else if (rectRatio < surfaceRatio) {
    const float band = *height * (surfaceW / surfaceH);
    *x += (*width - band) / 2.0f;
    *width = band;
  }
}

namespace {

// The surface a window rectangle shows, when its texture exists.
const SurfaceRecord* ShownSurface(int32_t surface) {
  const SurfaceRecord* record = Surface_Get(surface);
  if (record == nullptr || record->texture < 0 || Texture_GetGLTexture(record->texture) == nullptr) return nullptr;
  return record;
}

// Whether the application surface, drawn as the frame draws it next (over
// the whole window, one world unit a pixel, with blending, alpha test, depth
// and stencil tests and culling off), gives every pixel of the window its
// colour: its band is the whole window, every colour channel is written and
// no game shader is set (one could discard pixels).
bool SurfaceHidesWindow(int32_t surface, int windowW, int windowH, bool keepAspect) {
  const SurfaceRecord* record = ShownSurface(surface);
  if (record == nullptr || windowW <= 0 || windowH <= 0) return false;
  float x = 0, y = 0, width = static_cast<float>(windowW), height = static_cast<float>(windowH);
  if (keepAspect)
    Room_FitAspect(static_cast<float>(record->width), static_cast<float>(record->height), &x, &y, &width, &height);
  return x == 0 && y == 0 && width == static_cast<float>(windowW) && height == static_cast<float>(windowH) &&
         RenderStateManager::GetRenderState(RS_ColourWriteEnable) == 15 && Shader_Pending() == nullptr;
}

// Whether the post-draw event would run nothing at all: no object answers it
// and no layer script runs in the walk.
bool PostDrawRunsNothing(const CRoom* room) {
  if (g_EventLists[EVENT_DRAW][77].count != 0) return false;
  return room->layers.head == nullptr || Layer_ScriptInstance() == nullptr;
}

}  // namespace

void Room_DrawApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                 bool resetStates) {
  Graphics_Flush();
  const SurfaceRecord* record = ShownSurface(surface);
  if (record == nullptr) return;
  // The band is in pixels of the given window rectangle: a world, view or
  // projection the game left set (in the post-draw event, say) has already
  // placed what it drew into the surface, and must not move it again.
  float world[16], view[16], projection[16], identity[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  Graphics_GetMatrix(kMatrixView, view);
  Graphics_GetMatrix(kMatrixProjection, projection);
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  D3D_SetProjectionOrtho(x, y, width, height, 0.0f);
  if (keepAspect)
    Room_FitAspect(static_cast<float>(record->width), static_cast<float>(record->height), &x, &y, &width, &height);
  // Shown pixel for pixel (at its own size, on whole pixels, through the
  // built-in program), each pixel centre falls on a texel centre, where
  // filtering gives back the texel itself: point sampling makes the same
  // picture, at a fraction of a software driver's cost over a whole window.
  const bool pixelForPixel = width == static_cast<float>(record->width) &&
                             height == static_cast<float>(record->height) && x == std::floor(x) &&
                             y == std::floor(y) && Shader_Pending() == nullptr && Graphics_DrawsUnitsAsPixels();
  RenderStateSnapshot kept;
  if (resetStates || pixelForPixel) RenderStateManager::KeepStates(&kept);
  if (resetStates) {
    for (int state : {RS_CullMode, RS_ZTestEnable, RS_Lighting, RS_FogEnable, RS_BlendEnable, RS_AlphaTestEnable,
                      RS_StencilEnable})
      RenderStateManager::SetRenderState(state, 0);
  }
  if (pixelForPixel) {
    RenderStateManager::SetSamplerState(0, SS_MagFilter, 0);
    RenderStateManager::SetSamplerState(0, SS_MinFilter, 0);
  }
  Surface_DrawStretched(surface, 0xFFFFFF, x, y, width, height, 1.0f);
  Graphics_Flush();
  if (resetStates || pixelForPixel) RenderStateManager::PutBackStates(kept);
  Graphics_SetMatrices(world, view, projection);
}

void Room_ApplicationSurfaceUpkeep() {
  WindowPlacement& p = g_WindowPlacement;
  if (!p.applicationSurfaceEnabled) {
    if (Surface_Exists(g_ApplicationSurface)) {
      p.restoreWidth = p.applicationWidth;
      p.restoreHeight = p.applicationHeight;
      Surface_Free(g_ApplicationSurface, true);
      g_ApplicationSurface = kNoApplicationSurface;
    }
    p.applicationWidth = g_WindowWidth;
    p.applicationHeight = g_WindowHeight;
  } else {
    if (!p.applicationSurfaceInUse && p.restoreWidth > 0 && p.restoreHeight > 0) {
      p.applicationWidth = p.restoreWidth;
      p.applicationHeight = p.restoreHeight;
    }
    if (p.applicationWidth <= 0 || p.applicationHeight <= 0) {
      p.applicationWidth = g_WindowWidth;
      p.applicationHeight = g_WindowHeight;
    }
    if (g_ApplicationSurface < 0 || !Surface_Exists(g_ApplicationSurface)) {
      if (Surface_CreateApplication(p.applicationWidth, p.applicationHeight) >= 0)
        Graphics_SetDeviceSize(p.applicationWidth, p.applicationHeight);
    }
    ApplicationSurfaceResize& resize = g_ApplicationSurfaceResize;
    if (resize.pending) {
      resize.pending = false;
      if (Surface_Resize(g_ApplicationSurface, resize.width, resize.height)) {
        p.applicationWidth = resize.width;
        p.applicationHeight = resize.height;
      }
    }
  }
  p.applicationSurfaceInUse = p.applicationSurfaceEnabled && Surface_Exists(g_ApplicationSurface);
  g_GameRun.applicationSurface = Surface_Exists(g_ApplicationSurface) ? g_ApplicationSurface : -1;
}

void DrawRoom() {
  EngineStepScope mark(MARK_DRAW_ROOM);
  CRoom* room = g_RunRoom;
  if (room == nullptr || !Graphics_DeviceReady()) return;
  g_RoomDraw.clearTime = 0;
  Room_ApplicationSurfaceUpkeep();
  const WindowPlacement& p = g_WindowPlacement;
  const bool appSurface = p.applicationSurfaceInUse;
  const bool layers = UseLayers();
  const int ww = g_WindowWidth, wh = g_WindowHeight;
  const ViewRect window{0, 0, ww, wh};
  const float fw = static_cast<float>(ww), fh = static_cast<float>(wh);

  // Pre-draw.
  const bool saved3D = g_D3DMode;
  if (layers) D3D_SetMode(false);
  Graphics_SetViewPort(0, 0, ww, wh);
  if (layers)
    Camera_SetupDefaultView(0, 0, fw, fh, 0);
  else
    Graphics_SetViewArea(0, 0, fw, fh, 0);
  g_PortScaleX = g_PortScaleY = 1.0f;
  const bool clearFirst = appSurface && room->clearDisplayBuffer;
  const bool preCleared = Room_PerformPreDraw(window, EVENT_DRAW, 76, clearFirst);
  if (layers) D3D_SetMode(saved3D);

  if (appSurface) Surface_SetTarget(0, g_ApplicationSurface);
  Room_UpdateViews();
  if (room->layers.head == nullptr) room->SortTiles();

  if (!room->viewsEnabled) {
    g_GameRun.viewCurrent = 0;
    Graphics_Flush();
    Graphics_SetViewPort(0, 0, p.applicationWidth, p.applicationHeight);
    const float rw = static_cast<float>(room->width), rh = static_cast<float>(room->height);
    if (layers)
      Camera_SetupDefaultView(0, 0, rw, rh, 0);
    else
      Graphics_SetViewArea(0, 0, rw, rh, 0);
    DrawTheRoom(ViewRect{g_GraphicsView.viewLeft, g_GraphicsView.viewTop, g_GraphicsView.viewRight,
                         g_GraphicsView.viewBottom});
  } else {
    if (room->clearViews) Draw_Clear(Window_GetColour() | kOpaque);
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
      RoomViewSlot& view = room->views[v];
      if (!view.visible) continue;
      g_GameRun.viewCurrent = v;
      const float scaleX = g_PortScaleX, scaleY = g_PortScaleY;
      g_RoomDraw.viewSurface = nullptr;
      const SurfaceRecord* surface = view.surfaceId != -1 ? Surface_Get(view.surfaceId) : nullptr;
      if (surface != nullptr) {
        Graphics_Flush();
        if (layers) g_CameraManager.SetActiveCamera(view.cameraId);
        if (Surface_SetTarget(0, view.surfaceId))
          g_RoomDraw.viewSurface = Texture_GetGLTexture(surface->texture);
        Graphics_SetViewPort(0, 0, surface->width, surface->height);
      } else {
        Graphics_SetViewPort(static_cast<int>(static_cast<float>(view.xport) * scaleX),
                             static_cast<int>(static_cast<float>(view.yport) * scaleY),
                             static_cast<int>(static_cast<float>(view.wport) * scaleX),
                             static_cast<int>(static_cast<float>(view.hport) * scaleY));
      }
      if (layers) {
        g_CameraManager.SetActiveCamera(view.cameraId);
        // A begin script that destroyed the camera leaves the view without one.
        if (CCamera* camera = g_CameraManager.GetActiveCamera())
          if (camera->RunBeginScript()) camera->Apply();
      } else {
        Graphics_SetViewArea(view.xview, view.yview, view.wview, view.hview, view.angle);
      }
      DrawTheRoom(ViewRect{g_GraphicsView.viewLeft, g_GraphicsView.viewTop, g_GraphicsView.viewRight,
                           g_GraphicsView.viewBottom});
      if (g_RoomDraw.viewSurface != nullptr) {
        g_RoomDraw.viewSurface = nullptr;
        Surface_ResetTarget();
      }
      g_PortScaleX = scaleX;
      g_PortScaleY = scaleY;
      if (layers) {
        if (CCamera* camera = g_CameraManager.GetActiveCamera()) camera->RunEndScript();
        g_CameraManager.SetActiveCameraRecord(nullptr);
      }
    }
    Graphics_Flush();
  }

  if (appSurface) {
    ClearTimer timer;
    Surface_ResetTarget();
  }

  // Post-draw.
  const bool post3D = g_D3DMode;
  D3D_SetMode(false);
  Graphics_SetViewPort(0, 0, ww, wh);
  Graphics_SetViewArea(0, 0, fw, fh, 0);
  const float scaleX = g_PortScaleX, scaleY = g_PortScaleY;
  g_PortScaleX = g_PortScaleY = 1.0f;
  // The window clear the pre-draw left undone. When the post-draw event runs
  // nothing, no one sees the window before the application surface is drawn
  // over it, so the clear waits for that moment (and then spares the colours
  // the surface covers).
  bool windowClearWaits = false;
  if (clearFirst && !preCleared) {
    if (PostDrawRunsNothing(room) && Surface_StackDepth() == 0)
      windowClearWaits = true;
    else
      Draw_Clear(Window_GetColour() | kOpaque);
  }
  Room_PerformDrawEvent(window, EVENT_DRAW, 77);

  if (Surface_StackDepth() != 0) {
    Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
    D3D_SetMode(post3D);
    g_GameRun.viewCurrent = 0;
    return;
  }
  g_PortScaleX = scaleX;
  g_PortScaleY = scaleY;
  if (layers) g_DrawDepth = 0.0f;
  const bool showSurface = p.applicationSurfaceDraw && appSurface;
  if (windowClearWaits) {
    // Depth and stencil are cleared all the same: the GUI may test against them.
    if (showSurface && SurfaceHidesWindow(g_ApplicationSurface, ww, wh, p.keepAspect))
      Graphics_Clear(Window_GetColour() | kOpaque, 0, kClearDepthStencil, 1.0f);
    else
      Draw_Clear(Window_GetColour() | kOpaque);
  }
  if (showSurface) {
    ClearTimer timer;
    Room_DrawApplicationSurface(g_ApplicationSurface, 0, 0, fw, fh, p.keepAspect, true);
  }

  D3D_SetMode(post3D);
  const bool perspective = Graphics_GetPerspective();
  const bool remembered3D = g_D3DMode;
  D3D_SetMode(false);
  if (!layers) g_DrawDepth = 0.0f;

  g_DrawingGUI = true;
  GUI_Setup();
  const ViewRect gui = RoomDraw_CurrentView();
  Room_PerformDrawEvent(gui, EVENT_DRAW, 74);
  Room_PerformDrawEvent(RoomDraw_CurrentView(), EVENT_DRAW, 64);
  Room_PerformDrawEvent(RoomDraw_CurrentView(), EVENT_DRAW, 75);
  g_DrawingGUI = false;

  if (CSprite* cursor = Sprite_Get(g_GameRun.cursorSprite)) {
    float view[16];
    Graphics_MatrixIdentity(view);
    view[12] = -fw / 2.0f;
    view[13] = -fh / 2.0f;
    view[14] = 16000.0f;
    Graphics_SetMatrix(kMatrixView, view);
    const bool culling = g_CullingOff;
    g_CullingOff = true;
    SpriteDraw(cursor, 0xFFFFFF, g_RoomDraw.cursorImage, static_cast<float>(g_InputFrame.mouseX[0]),
               static_cast<float>(g_InputFrame.mouseY[0]), 1.0f, 1.0f, 0.0f, 1.0f);
    g_CullingOff = culling;
  }
  D3D_SetMode(remembered3D);
  Graphics_SetPerspective(perspective);
  g_GameRun.viewCurrent = 0;
}
