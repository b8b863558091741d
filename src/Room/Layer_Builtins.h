// The layer family of built-ins: the handlers of the layer, element, tile map,
// tile and layer-query built-ins, and Layer_Register, which enters their
// names into the built-in table in the order that fixes their ids.
#pragma once

// Declares the handlers that scripts reach by built-in name, for layers, their elements, tile maps
// and tile data, plus the call that enters them in the built-in table. They share one signature:
// the answer goes into result, and args holds argc script values. The layer handlers write a
// default answer before any test, so a call that fails still returns a defined value. They find
// their layer afresh on each call, in the target room, which may differ from the running room.
// State lasts between calls in the room's layers and elements, and scripts hold only ids or names.
struct RValue;
// A forward declaration is enough here, as the handlers take instances by pointer only. It keeps
// the instance headers out of files that include this one.
class CInstance;

// Registers the 156 names of the layer family (155 handlers: the name
// layer_background_change shares layer_background_sprite's).
void Layer_Register();

// The name of a tile set (a background): "<undefined>" when none has the
// index. Served under tileset_get_name; the resource family binds
// background_get_name to it as well.
void F_TilesetGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);


// Layers
void F_LayerGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The result is an array in every case, so scripts can index it without a test: it starts as [-1]
// and is replaced only when a layer matches. Ids come in layer-list order, so layers 3 and 7 both
// at depth 100 give [3, 7]. Dynamic layers are skipped, and a depth that only they use gives [-1].
// The room is tested before the argument count, so without a target room even a wrong count shows
// no message.
void F_LayerGetIdAtDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A layer at depth -1 gives the same answer as one that is not found; only the console line tells
// the two apart.
void F_LayerGetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The name is optional, and a layer made without one is named only after creation, because the
// name is built from its new id in hexadecimal: id 26 becomes "_layer_1a". The 16-byte buffer fits
// exactly: 7 characters of prefix, up to 8 hex digits and the terminator. A longer prefix would be
// cut off for large ids.
void F_LayerCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The argument is resolved to a layer first and the layer is then destroyed by id, so when several
// layers share a name only the first match goes. The result is -1 on success too, so it can't
// serve as a success test.
void F_LayerDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Works from a list of element ids taken at the start, not from element pointers, since a Destroy
// event run by one removal may free the next element. With elements 5, 6 and 7 held, if the event
// of 5 removes 6, the lookup of 6 finds nothing and 7 still goes.
void F_LayerDestroyInstances(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// In the running room the instance must exist, and it leaves its old layer before it joins the new
// one, since it records a single layerId. If that old layer is gone, the flag and layerId are
// reset by hand instead. For another room only an element carrying the instance id is attached,
// unbuilt, and the id is not checked against live instances. The result stays -1 on success.
void F_LayerAddInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The second argument is an instance id above 99999 and an object index otherwise. So 100005 looks
// up that instance and compares its layerId, while 12 walks the elements for an instance of object
// 12 or of a descendant. A miss leaves -1, not 0.
void F_LayerHasInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Sets the flag of the layer itself and leaves its elements untouched. The result is -1 whether or
// not the layer was found.
void F_LayerSetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A hidden layer and a missing one both give 0; the missing one also writes a console line.
void F_LayerGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Writes no console line for a missing layer, because absence is an ordinary answer here. A wrong
// argument count still shows an error and gives 0.
void F_LayerExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Replaces the offset and does not add to it: two calls with 10 leave 10. An unknown layer is
// ignored without a message.
void F_LayerX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// 0 is both a valid offset and the answer for a missing layer, so a script that must tell them
// apart calls layer_exists first.
void F_LayerGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Only stores the speed; the call itself does not move the layer's offset.
void F_LayerHSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerVSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A layer that does not scroll and a missing layer both give 0.
void F_LayerGetHSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetVSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// -1 stands for no script. Any other value also calls Layer_EnsureScriptInstance, and the index is
// stored without a check that it names a script.
void F_LayerScriptBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Independent of the begin script: either may be set without the other, and setting -1 here clears
// only this one.
void F_LayerScriptEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Stores the shader number as given, without checking it. Unlike the two script setters it needs
// no script instance.
void F_LayerShader(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// -1 means either that no begin script is set or that the layer was not found.
void F_LayerGetScriptBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetScriptEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetShader(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Walks from the head and stops at the first deactivated instance: with A and B active and C
// deactivated, A and B change and C ends the walk. This holds only while active elements stand
// first. The flag changes at once, and each changed instance is queued once in
// PendingActivationList, even if it is toggled again before the list is handled.
void F_InstanceDeactivateLayer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Walks from the tail, where the deactivated instances stand: with A active and B and C
// deactivated, C and then B are activated and A ends the walk. A walk from the head would stop at
// A and activate nothing.
void F_InstanceActivateLayer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Background and sprite elements
void F_LayerBackgroundGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Elements, unlike layers, can't be given by name: ElementArg reads the argument as a 32-bit id.
// It can also demand a kind, so the id of an element of another kind comes back as null, just like
// an unknown id.
void F_LayerBackgroundExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// AddMadeElement, the shared way to put a new element on a layer, frees the element when it
// returns a negative id, so the pointer must not be used after that.
void F_LayerBackgroundCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundHTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundVTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundStretch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Two script names lead to this handler, so a change made for one alters the other.
void F_LayerBackgroundSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetHTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetVTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetStretch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerBackgroundGetSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteChange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteAngle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetAngle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerSpriteGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Tile maps and tile data
void F_LayerTilemapGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTilemapExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTilemapCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTilemapDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapTileset(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetTileset(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetTileWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetTileHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetCellXAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetCellYAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTilemap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetGlobalMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetGlobalMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetFrame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetFlip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetMirror(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetRotate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetFlip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetMirror(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetRotate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Layer queries and tile elements
void F_LayerSetTargetRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The target room decides more than where names and ids are looked up: layer_add_instance moves a
// live instance when it is the running room, and otherwise only leaves an element waiting.
void F_LayerGetTargetRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerResetTargetRoom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// SetRealArray with a count of 0 makes an empty array, so a handler that wants [-1] for "none"
// must write it itself, as layer_get_id_at_depth does.
void F_LayerGetAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetAllElements(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetElementLayer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetElementType(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerElementMove(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerForceDrawDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerIsDrawDepthForced(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerGetForcedDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileChange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A declaration here does not make a built-in callable; its name must also be entered by
// Layer_Register. Order matters there, as a name put in the middle shifts the ids of those after
// it.
void F_LayerInstanceGetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
