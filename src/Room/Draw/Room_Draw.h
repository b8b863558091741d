// The room draw of every frame: the current room drawn into the application
// surface (or straight into the window) view by view, the application surface
// shown in the window, then the GUI layer and the cursor sprite. Each view is
// cleared, gets its Draw-begin event, the room's content back to front (the
// layers, or in rooms without layers the legacy backgrounds, instances, tiles
// and particle systems merged by depth) and its Draw-end event. The other
// draw-type events (pre-draw, post-draw and the three GUI events) run here
// too, over the room in drawing order.
//
// A surface_set_target left without its reset at the end of the post-draw
// event is reported ("Unbalanced surface stack...") and that frame shows no
// application surface, runs no GUI event and draws no cursor.
#pragma once

#include <cstdint>

#include "Room/Draw/Layer_Draw.h"

void DrawRoom();
void DrawTheRoom(const ViewRect& view);
void Room_PerformDrawEvent(const ViewRect& view, int32_t type, int32_t subtype);
// As Room_PerformDrawEvent without setting the drawing depth; with
// `clearFirst` the target is cleared with the window colour just before the
// first event performed. True when it cleared.
bool Room_PerformPreDraw(const ViewRect& view, int32_t type, int32_t subtype, bool clearFirst);
// Shows a surface in a window rectangle (fitted to its aspect ratio with
// keepAspect); with resetStates blending, alpha test, depth test, fog,
// lighting, stencil and culling are off for the draw.
void Room_DrawApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                 bool resetStates);
// The band a surface of w x h fills in a rectangle when it keeps its aspect.
void Room_FitAspect(float surfaceW, float surfaceH, float* x, float* y, float* width, float* height);
// Runs a layer's begin or end script with the layer as the current event's
// object; nothing for script -1.
void Layer_RunScript(int32_t layerId, int32_t script, int32_t eventType, int32_t eventSubtype);
void Room_DrawLegacyByDepth(const ViewRect& view);
// The view rectangle the room draw culls against now.
ViewRect RoomDraw_CurrentView();
// Makes the rectangle the current view (registered as the graphics back
// end's Graphics_ViewBoundsSet, so draw_tilemap into a surface culls against
// the surface's area).
void RoomDraw_SetCurrentView(int left, int top, int right, int bottom);
// The application surface upkeep at the start of each room draw.
void Room_ApplicationSurfaceUpkeep();
