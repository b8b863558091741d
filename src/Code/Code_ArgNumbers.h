// Arguments settled before a built-in looks anything up.
//
// An object argument's conversion runs game code (its valueOf), and game code
// may free, move or grow the sprite, surface, layer or camera a built-in
// holds. A conversion that throws leaves the built-in at once
// (Javascript/Value_NativeCall.h); one that does not may still have changed
// the world, so a built-in that reads its arguments as numbers, deep inside
// the calls it makes, settles them first with an ArgNumbers: every object
// among them is converted once, in order, and the number readers then answer
// from what was settled and run no game code while the built-in works.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "Code/Code_Args.h"
#include "Javascript/RValue.h"

class CInstance;

// For built-ins that read those arguments as numbers only (a text read of an
// object runs its toString after all).
class ArgNumbers {
 public:
  ArgNumbers(int argc, const RValue* args);
  ~ArgNumbers();
  ArgNumbers(const ArgNumbers&) = delete;
  ArgNumbers& operator=(const ArgNumbers&) = delete;

  // The settled number of v when v is one of the innermost settled arguments.
  static bool Find(const RValue* v, double* out);

 private:
  static constexpr int kInline = 16;
  const RValue* args_;
  int count_ = 0;
  double inline_[kInline];
  double* values_ = inline_;
  ArgNumbers* previous_;
};

// A family whose handlers all read numbers registers, in place of each
// entry's handler, one that settles the arguments first:
//   constexpr auto kSettled = SettledHandlers<kFamily>();
//   Function_Add(kFamily[i].name, kSettled[i], ...);
template <const auto& Table, size_t I>
void SettledEntry(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  const ArgNumbers settled(argc, args);
  Table[I].handler(result, self, other, argc, args);
}
template <const auto& Table, size_t... I>
constexpr auto SettledEntries(std::index_sequence<I...>) {
  return std::array<void (*)(RValue&, CInstance*, CInstance*, int, RValue*), sizeof...(I)>{
      &SettledEntry<Table, I>...};
}
template <const auto& Table>
constexpr auto SettledHandlers() {
  return SettledEntries<Table>(std::make_index_sequence<std::size(Table)>());
}

// The settled handler to register for entry i: names that share a handler
// (the colour/color pairs) share the wrapper of the first of them too.
template <const auto& Table, typename Settled>
auto SettledHandlerAt(const Settled& settled, size_t i) {
  for (size_t j = 0; j < i; ++j)
    if (Table[j].handler == Table[i].handler) return settled[j];
  return settled[i];
}
