// Registration points of the services sprites use above the game data.
#include "Sprite/Sprite_Services.h"

namespace {

SpriteGraphicsHooks g_graphics = {};
SpriteSkeletonHooks g_skeleton = {};

}  // namespace

void Sprite_SetGraphicsHooks(const SpriteGraphicsHooks* hooks) {
  g_graphics = hooks != nullptr ? *hooks : SpriteGraphicsHooks{};
}
void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks* hooks) {
  g_skeleton = hooks != nullptr ? *hooks : SpriteSkeletonHooks{};
}
const SpriteGraphicsHooks& Sprite_Graphics() { return g_graphics; }
const SpriteSkeletonHooks& Sprite_Skeleton() { return g_skeleton; }
