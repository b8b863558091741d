// oTransitions and slide_transitions: every room change of the game covers
// the screen for ten steps, changes the room, and uncovers the new room over
// ten more steps.
#include "Code/Code_Error.h"
#include "Function/Function_Math.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::Slot;
using game::Store;

namespace {
// TransitionMode: the values of `mode`.
constexpr RValue kIdle = game::Int64(0), kNext = game::Int64(1), kGoto = game::Int64(2), kRestart = game::Int64(3),
                 kReveal = game::Int64(4);
// An amount of 0.1 takes percent from 0 to 1, or from 1 to 0, in ten steps. The drawing does not
// read percent; it serves to time the change of room.
const RValue kStep = game::Number(0.1);
}  // namespace

// slide_transitions(mode[, target room]): the request reaches every
// transitions instance.
FENNET_SCRIPT(tsl_Script_slide_transitions) {
  Frame frame("tsl_Script_slide_transitions", 1);
  game::ScriptBegin(result);
  for (game::With with(&self, &other, kObjTransitions); with.Next();) {
    frame.Line(2);
    if (argc < 1) {
      Error_Raise("referencing argument index out of range %d", 0);
      game::CheckRaised();
    }
    // Only mode changes here, and percent keeps its value. A request made while the room is still
    // being uncovered at 0.4 therefore counts up from 0.4 and reaches the room change in six steps
    // instead of ten.
    Store(Slot(self, kMode), *args[0]);
    frame.Line(3);
    // Without a second argument the earlier target stays. Only kGoto reads it.
    if (argc > 1) Store(Slot(self, kTarget), *args[1]);
  }
}

FENNET_EVENT(tsl_Object_oTransitions_Create_0) {
  Frame frame("tsl_Object_oTransitions_Create_0", 1);
  Store(Slot(self, kW), game::Number(960));
  frame.Line(2);
  Temp r;
  CallBuiltin(self, other, &r, bf::display_get_gui_height);
  Store(Slot(self, kH), *r);
  frame.Line(3);
  // A new instance starts fully covered and uncovering, so the room it is created in appears from
  // behind the cover.
  Store(Slot(self, kMode), kReveal);
  frame.Line(4);
  Store(Slot(self, kPercent), kOne);
  frame.Line(5);
  game::GetBuiltin(self, bv::room, &r);
  Store(Slot(self, kTarget), *r);
}

FENNET_EVENT(tsl_Object_oTransitions_Step_0) {
  Frame frame("tsl_Object_oTransitions_Step_0", 1);
  SetBuiltinReal(self, bv::depth, -9999);
  frame.Line(2);
  if (!game::NotEqual(*Slot(self, kMode), kIdle)) return;
  frame.Line(3);
  Temp moved, percent;
  // Uncovering lowers percent and stops at 0; the other running modes raise it and stop at 1.
  if (game::Equal(*Slot(self, kMode), kReveal)) {
    game::Sub(&moved, *Slot(self, kPercent), kStep);
    RValue* values[] = {const_cast<RValue*>(&kZero), moved.get()};
    Builtin_Max(percent.get(), 2, values);
  } else {
    game::Add(&moved, *Slot(self, kPercent), kStep);
    RValue* values[] = {const_cast<RValue*>(&kOne), moved.get()};
    Builtin_Min(percent.get(), 2, values);
  }
  game::CheckRaised();
  Store(Slot(self, kPercent), *percent);
  frame.Line(4);
  // Between the ends nothing more happens. At 1 the screen is covered and the room may change; at
  // 0 the uncovering is finished.
  if (!game::Equal(*Slot(self, kPercent), kOne) && !game::Equal(*Slot(self, kPercent), kZero)) return;
  frame.Line(5);
  Temp r;
  const RValue& mode = *Slot(self, kMode);
  if (game::Equal(mode, kReveal)) {
    Store(Slot(self, kMode), kIdle);
  } else if (game::Equal(mode, kNext)) {
    // The mode is switched before the room change is requested. An instance that lives on into the
    // next room finds kReveal with percent at 1 and starts uncovering.
    Store(Slot(self, kMode), kReveal);
    CallBuiltin(self, other, &r, bf::room_goto_next);
  } else if (game::Equal(mode, kGoto)) {
    Store(Slot(self, kMode), kReveal);
    CallBuiltin(self, other, &r, bf::room_goto, Slot(self, kTarget));
  } else if (game::Equal(mode, kRestart)) {
    CallBuiltin(self, other, &r, bf::room_restart);
  }
}

// The cover: a rectangle of the dark colour over the whole GUI layer while a
// transition runs.
FENNET_EVENT(tsl_Object_oTransitions_Draw_64) {
  Frame frame("tsl_Object_oTransitions_Draw_64", 1);
  Temp r;
  CallBuiltin(self, other, &r, bf::display_get_gui_height);
  // The height is read again for each draw so the cover follows a resized GUI layer, while the
  // width stays at the 960 set on creation.
  Store(Slot(self, kH), *r);
  frame.Line(2);
  if (game::NotEqual(*Slot(self, kMode), kIdle)) {
    Temp colour(static_cast<double>(DarkColour()));
    CallBuiltin(self, other, &r, bf::draw_set_colour, colour);
    frame.Line(3);
    CallBuiltin(self, other, &r, bf::draw_rectangle, kZero, kZero, Slot(self, kW), Slot(self, kH), kFalse);
  }
  frame.Line(4);
  // White is restored even when idle, so later drawing does not inherit the cover's colour.
  CallBuiltin(self, other, &r, bf::draw_set_colour, kWhite);
}

}  // namespace fennet
