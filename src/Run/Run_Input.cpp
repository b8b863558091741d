// The keyboard and mouse phases of the frame step: the latched input of the
// frame turned into Keyboard, Key Press, Key Release and Mouse events, and
// Mouse Enter and Mouse Leave from each instance's hover history.
//
// Hover history (low four bits): bits 0-1 this frame's state (1 over the
// instance, 2 not over it), bits 2-3 that state XOR the previous frame's. A
// new instance has history 0, so its first frame reads as a change.
#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Object/Object_Event.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "Support/FrameTimer.h"

namespace {

constexpr int32_t kFirstEventKey = 8;
constexpr int32_t kKeys = 256;
constexpr int32_t kMouseNoButton = 3;
constexpr int32_t kMousePressed = 4;
constexpr int32_t kMouseReleased = 7;
constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
constexpr int32_t kGlobalPress = 12;
constexpr int32_t kGlobalRelease = 13;
constexpr int32_t kGlobalButton = 50;
constexpr int32_t kGlobalPressed = 53;
constexpr int32_t kGlobalReleased = 56;
constexpr int32_t kWheelUp = 60;
constexpr int32_t kWheelDown = 61;

int32_t g_mouseRoomX = 0;
int32_t g_mouseRoomY = 0;

bool Flag(const uint8_t* table, int32_t i) { return table != nullptr && table[i] != 0; }

void KeyPass(int32_t type, int32_t key) { EventPass_Perform(type, key); }

void MouseHitPass(int32_t subtype) {
  uint64_t start = EventPass_Begin();
  float x = static_cast<float>(g_mouseRoomX), y = static_cast<float>(g_mouseRoomY);
  EventPass_Walk(EVENT_MOUSE, subtype, start, [&](CInstance* instance) {
    if (instance->CollisionPoint(true, x, y)) PerformEventInstance(instance, instance, EVENT_MOUSE, subtype);
  });
}

void MousePass(int32_t subtype) { EventPass_Perform(EVENT_MOUSE, subtype); }

void StoreMouseRoomPosition() {
  const RunInputView& input = Run_InputView();
  const GameLinkHooks& game = GameLinks();
  g_mouseRoomX = game.mouseRoomX != nullptr ? game.mouseRoomX(0) : (input.mouseX != nullptr ? *input.mouseX : 0);
  g_mouseRoomY = game.mouseRoomY != nullptr ? game.mouseRoomY(0) : (input.mouseY != nullptr ? *input.mouseY : 0);
}

// The hover history of the instances of one list's objects. `start` is the
// update pass's start: an instance stamped with it or later was made by the
// pass just before (its history starts next frame, as a pass's new instances
// get none of its events) or was updated already from the other list.
void UpdateHover(const EventList& list, uint64_t start) {
  float x = static_cast<float>(g_mouseRoomX), y = static_cast<float>(g_mouseRoomY);
  for (int32_t k = 0; k < list.count; ++k) {
    CObjectDef* object = Object_Get(list.objects[k]);
    if (object == nullptr) continue;
    for (InstanceNodeList::Node* node = object->instances.head; node != nullptr; node = node->next) {
      CInstance* instance = node->item;
      if (instance == nullptr || (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0 ||
          instance->createdStamp >= start)
        continue;
      instance->createdStamp = start;
      int32_t state = instance->CollisionPoint(true, x, y) ? 1 : 2;
      instance->mouseOverState = static_cast<int16_t>((((instance->mouseOverState & 3) ^ state) << 2) | state);
    }
  }
}

void MouseEnterLeave() {
  const uint64_t update = EventPass_Begin();
  UpdateHover(g_EventLists[EVENT_MOUSE][kMouseEnter], update);
  UpdateHover(g_EventLists[EVENT_MOUSE][kMouseLeave], update);

  uint64_t start = EventPass_Begin();
  EventPass_Walk(EVENT_MOUSE, kMouseEnter, start, [&](CInstance* instance) {
    if ((instance->mouseOverState & 5) == 5) PerformEventInstance(instance, instance, EVENT_MOUSE, kMouseEnter);
  });
  start = EventPass_Begin();
  EventPass_Walk(EVENT_MOUSE, kMouseLeave, start, [&](CInstance* instance) {
    if ((instance->mouseOverState & 10) == 10) PerformEventInstance(instance, instance, EVENT_MOUSE, kMouseLeave);
  });
}

void HeldButtons(const RunInputView& input) {
  bool any = false;
  for (int32_t b = 0; b < 3; ++b) {
    if (!Flag(input.buttonHeld, b) && !Flag(input.buttonPressed, b)) continue;
    any = true;
    MouseHitPass(b);
    MousePass(kGlobalButton + b);
  }
  if (!any) MouseHitPass(kMouseNoButton);
}

void PressedButtons(const RunInputView& input) {
  for (int32_t b = 0; b < 3; ++b) {
    if (!Flag(input.buttonPressed, b)) continue;
    MouseHitPass(kMousePressed + b);
    MousePass(kGlobalPress);
    MousePass(kGlobalPressed + b);
  }
}

}  // namespace

void Input_HandleKeyboard() {
  const RunInputView& input = Run_InputView();
  bool anyKey = false, anyPress = false, anyRelease = false;
  for (int32_t key = kFirstEventKey; key < kKeys; ++key) {
    bool pressed = Flag(input.keyPressed, key);
    if (Flag(input.keyHeld, key) || pressed) {
      KeyPass(EVENT_KEYBOARD, key);
      anyKey = true;
      if (pressed) {
        KeyPass(EVENT_KEYPRESS, key);
        anyPress = true;
      }
    }
    if (Flag(input.keyReleased, key)) {
      KeyPass(EVENT_KEYRELEASE, key);
      anyRelease = true;
    }
  }
  KeyPass(EVENT_KEYBOARD, anyKey ? 1 : 0);
  KeyPass(EVENT_KEYPRESS, anyPress ? 1 : 0);
  KeyPass(EVENT_KEYRELEASE, anyRelease ? 1 : 0);
}

void HandleMouse() {
  EngineStepScope mark(MARK_HANDLE_MOUSE);
  const RunInputView& input = Run_InputView();
  if (Run_FrameHooks().gestureStep != nullptr) Run_FrameHooks().gestureStep();
  StoreMouseRoomPosition();
  if (FrameTimerGameFlag) {
    PressedButtons(input);
    HeldButtons(input);
  } else {
    HeldButtons(input);
    PressedButtons(input);
  }
  for (int32_t b = 0; b < 3; ++b) {
    if (!Flag(input.buttonReleased, b)) continue;
    MouseHitPass(kMouseReleased + b);
    MousePass(kGlobalRelease);
    MousePass(kGlobalReleased + b);
  }
  MouseEnterLeave();
  if (Flag(input.wheelUp, 0)) MousePass(kWheelUp);
  if (Flag(input.wheelDown, 0)) MousePass(kWheelDown);
}
