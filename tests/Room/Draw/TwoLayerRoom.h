// A room of two layers for the drawing tests, made the current room while it
// lives: at depth 100 a red sprite element covering (0, 0)-(32, 32), at
// depth 0 a green one covering (16, 16)-(48, 48), both of a white 4 x 4
// sprite scaled by 8. The layers and elements are the test's own records,
// linked by hand, and unlinked before the room goes.
#pragma once

#include "Room/Room_Main.h"

struct TwoLayerRoom {
  CRoom room;
  CRoom* saved = nullptr;
  CLayer back, front;
  CLayerSpriteElement backSprite, frontSprite;

  explicit TwoLayerRoom(int32_t sprite) {
    saved = g_RunRoom;
    g_RunRoom = &room;
    back.depth = 100;
    front.depth = 0;
    // The layer list runs front-most first.
    room.layers.head = &front;
    room.layers.tail = &back;
    front.next = &back;
    back.prev = &front;
    for (CLayerSpriteElement* s : {&backSprite, &frontSprite}) {
      s->kind = LAYER_ELEMENT_SPRITE;
      s->spriteIndex = sprite;
      s->xscale = s->yscale = 8;
    }
    backSprite.blend = 0x0000FF;
    frontSprite.blend = 0x00FF00;
    frontSprite.x = frontSprite.y = 16;
    back.elementsHead = back.elementsTail = &backSprite;
    front.elementsHead = front.elementsTail = &frontSprite;
  }
  ~TwoLayerRoom() {
    room.layers.head = room.layers.tail = nullptr;
    g_RunRoom = saved;
  }
  TwoLayerRoom(const TwoLayerRoom&) = delete;
  TwoLayerRoom& operator=(const TwoLayerRoom&) = delete;
};
