// A with block in compiled game code:
//
//   for (With with(&self, &other, kObjectTransitions); with.Next();) {
//     ... self is each instance in turn, other the code's own self ...
//   }
//
// Self and other are put back when the block ends, however it ends (break,
// return, or an error unwinding through it).
#pragma once

#include "Code/Code_With.h"
#include "game/Game_Frame.h"

namespace game {

class With {
 public:
  With(CInstance** self, CInstance** other, int32_t target) {
    WithIterator_Begin(&it_, self, other, target);
    CheckRaised();
  }
  ~With() { WithIterator_End(&it_); }
  With(const With&) = delete;
  With& operator=(const With&) = delete;

  bool Next() { return WithIterator_Next(&it_); }
  int32_t Count() const { return it_.count; }

 private:
  WithIterator it_;
};

}  // namespace game
