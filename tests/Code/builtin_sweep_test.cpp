// Every built-in of the function table, called where self is no instance:
// with a plain script object as self (the body of a with over a structure,
// the global object as other) and with the global object as self and other (a
// script-object game's room creation code). Each goes through the virtual
// machine's call instruction and through the compiled game's call, with no
// arguments and with every argument 0, -1, a text or an array. Child
// processes start the runner on a tool-made game and call the built-ins in
// table order; a built-in that ends its child (a fault, a sanitizer's report)
// or stops it is named in the table, and the next child goes on after it, so
// one failure hides no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/RValue.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "BuiltinSweep.h"

namespace fs = std::filesystem;

namespace {

using namespace sweep;

enum class Shape { kNone, kZero, kMinusOne, kText, kArray };
constexpr Shape kShapes[] = {Shape::kNone, Shape::kZero, Shape::kMinusOne, Shape::kText, Shape::kArray};
const char* const kTexts[] = {"sweep"};

int ArgumentCount(Shape shape, int32_t registered) {
  return shape == Shape::kNone ? 0 : std::max(registered, 1);
}

// call.i index with n arguments of the shape, its result dropped.
std::vector<uint32_t> CallWords(int32_t index, Shape shape, int n) {
  std::vector<uint32_t> w;
  for (int i = 0; i < n; ++i) {
    switch (shape) {
      case Shape::kZero:
      case Shape::kMinusOne: w.insert(w.end(), {kPushInt, shape == Shape::kZero ? 0u : 0xFFFFFFFFu, kIntToValue}); break;
      case Shape::kText: w.insert(w.end(), {kPushText, 0u, kTextToValue}); break;
      case Shape::kArray:
        w.insert(w.end(), {kPushInt, 1u, kIntToValue, kPushInt, 2u, kIntToValue, kCall | 2u,
                           uint32_t(IndexOf("@@NewArray@@"))});
        break;
      case Shape::kNone: break;
    }
  }
  w.insert(w.end(), {kCall | uint32_t(n), uint32_t(index), kDropValue, kExit});
  return w;
}

// A fresh argument of the shape (never released: the child ends after it).
RValue Argument(Shape shape) {
  RValue v;
  RValue_MakeReal(&v, shape == Shape::kMinusOne ? -1.0 : 0.0);
  if (shape == Shape::kText) {
    RValue_SetString(&v, kTexts[0]);
  } else if (shape == Shape::kArray) {
    RValue one, two;
    RValue_MakeReal(&one, 1.0);
    RValue_MakeReal(&two, 2.0);
    RValue* items[] = {&one, &two};
    Function_CallBuiltin(nullptr, nullptr, &v, 2, IndexOf("@@NewArray@@"), items);
  }
  return v;
}

// In the child: every way of calling the built-in where self is no instance.
void CallEveryWay(int32_t index, CInstance* structure, CInstance* global) {
  g_Error.suppressed = true;
  g_Error.dialogs = false;
  VM_SetDebugStrings(kTexts, 1);
  const int32_t registered = Function_Entry(index)->argCount;
  struct Selves {
    CInstance* self;
    CInstance* other;
  } selves[] = {{structure, global}, {global, global}};
  for (const Selves& s : selves) {
    for (Shape shape : kShapes) {
      const int n = ArgumentCount(shape, registered);
      std::vector<uint32_t> words = CallWords(index, shape, n);
      CCode code(-1, 1);
      code.name = "sweep";
      code.code = new VMBuffer(words.data(), int32_t(words.size() * 4));
      RValue result;
      RValue_MakeReal(&result, 0.0);
      VM::Exec(&code, s.self, s.other, &result, nullptr, 0, nullptr, 0, nullptr);
      ClearAfterCall();

      std::vector<RValue> values;
      for (int i = 0; i < n; ++i) values.push_back(Argument(shape));
      std::vector<RValue*> pointers;
      for (RValue& v : values) pointers.push_back(&v);
      pointers.push_back(nullptr);
      RValue compiled;
      RValue_MakeReal(&compiled, 0.0);
      Function_CallBuiltin(s.self, s.other, &compiled, n, index, pointers.data());
      ClearAfterCall();
    }
  }
}

// What became of one built-in: "ok", or how its child ended.
struct Outcome {
  std::string name;
  std::string status;
  std::string output;  // what the child printed while it ran
};

// A child starts the runner on the sweep game (its own X connection and GL
// context, so that children share nothing with each other) and calls the
// built-ins from `first` on, printing a mark with the index and name before
// each one and an end mark after the last. The parent reads the marks; a
// child that ends or stops answering before the next mark names the built-in
// it was in, and the next child starts after that one.
constexpr char kCalling[] = "@@sweep calling@@ ";
constexpr char kEnd[] = "@@sweep end@@";
constexpr int kStartSeconds = 120;
constexpr int kBuiltinSeconds = 30;

void SweepFrom(int32_t first) {
  fs::create_directories("assets");
  fs::copy_file(ZQ_SWEEP_GAME, "assets/game.unx", fs::copy_options::overwrite_existing);
  ParseCommandLine("-noerrors -game game.unx");
  if (!EarlyInit() || !StartRunner() || GlobalScopeChain == nullptr) _exit(3);
  RValue made;
  RValue_MakeReal(&made, 0.0);
  Function_CallBuiltin(nullptr, nullptr, &made, 0, IndexOf("@@NewObject@@"), nullptr);
  if (RValue_Kind(&made) != VALUE_OBJECT) _exit(4);
  auto* structure = reinterpret_cast<CInstance*>(made.pObj);
  auto* global = reinterpret_cast<CInstance*>(GlobalScopeChain);
  for (int32_t i = first; i < Function_Count(); ++i) {
    const BuiltinFunction* entry = Function_Entry(i);
    if (entry->handler == nullptr || IsLeftOut(entry->name)) continue;
    fflush(stdout);
    fprintf(stderr, "\n%s%d %s\n", kCalling, i, entry->name);
    CallEveryWay(i, structure, global);
  }
  fflush(stdout);
  fprintf(stderr, "\n%s\n", kEnd);
  _exit(0);
}

// Runs one child from `first` and appends the outcome of every built-in it
// called. Returns the index to go on from, or -1 when the table is done.
int32_t RunChild(int32_t first, std::vector<Outcome>* outcomes) {
  int32_t current = -1;  // the built-in being called
  std::string name, output;
  bool ended = false;
  int limit = kStartSeconds;
  ChildEnd end = RunChildProcess(
      [first] { SweepFrom(first); },
      [&](const std::string& line) {
        bool calling = line.rfind(kCalling, 0) == 0;
        if ((calling || line == kEnd) && current >= 0) outcomes->push_back({name, "ok", ""});
        if (calling) {
          size_t space = line.find(' ', sizeof kCalling - 1);
          current = std::stoi(line.substr(sizeof kCalling - 1));
          name = line.substr(space + 1);
          output.clear();
          limit = kBuiltinSeconds;
        } else if (line == kEnd) {
          ended = true;
        } else if (output.size() < 16384) {
          output += line + "\n";
        }
      },
      [&] { return limit; });
  if (ended) return -1;
  std::string how = end.silent                ? "did not end in " + std::to_string(limit) + " s"
                    : WIFSIGNALED(end.status) ? "signal " + std::to_string(WTERMSIG(end.status))
                                              : "exit " + std::to_string(WEXITSTATUS(end.status));
  if (current < 0) {
    outcomes->push_back({"(start-up)", how, output + end.rest});
    return -1;
  }
  outcomes->push_back({name, how, output + end.rest});
  return current + 1;
}

using BuiltinSweepTest = SweepFolderTest;

TEST_F(BuiltinSweepTest, EveryBuiltinTakesSelfThatIsNoInstance) {
  std::vector<Outcome> outcomes;
  for (int32_t next = 0; next >= 0;) next = RunChild(next, &outcomes);

  printf("built-in sweep (self a structure, then the global object):\n");
  int failed = 0;
  for (const Outcome& o : outcomes) {
    printf("  %-48s %s\n", o.name.c_str(), o.status.c_str());
    if (o.status == "ok") continue;
    ++failed;
    ADD_FAILURE() << o.name << ": " << o.status << "\n" << o.output;
  }
  printf("%zu built-ins called, %d failed; left out:\n", outcomes.size(), failed);
  for (const LeftOut& l : kLeftOut) printf("  %-48s %s\n", l.name, l.reason);
  // The families of the table: well over a thousand built-ins.
  EXPECT_GT(outcomes.size(), 1000u);
}

}  // namespace
