// Binding and calling native functions. Every call shape is a function-pointer
// type made by a template: with up to 4 arguments one per pattern of real and
// text arguments (bit i of the pattern set: argument i is a text), with 5 to
// 16 arguments one per count (all reals); each with a real or a text result.
// The shapes sit in one table indexed by count, pattern and result kind, so a
// call is one indexed load and an indirect call.
#include "Support/External.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Console.h"
#include "IO/LoadSave.h"

namespace {

struct ExternalFunction {
  std::string library;  // the resolved path it was loaded from
  void* handle;         // null after External_Free
  std::string function;
  // Keeps its old address after External_Free, so handle must be tested before this is called.
  void* symbol;
  int32_t callType;
  int32_t argCount;
  // Entries from argCount on stay 0.
  std::array<int32_t, EXTERNAL_MAX_ARGS> argKinds;
  bool textResult;
};

// A binding's id is its index here, so External_Free leaves the record in place and only clears
// its handle. External_Reset empties the table, after which old ids are unknown or name new
// bindings.
std::vector<ExternalFunction> g_Functions;
ExternalCallbacks g_Callbacks{};
bool g_CallsOff = false;

// ---- Call shapes ---------------------------------------------------------------

template <bool Text>
using NativeArg = std::conditional_t<Text, const char*, double>;

template <bool Text>
NativeArg<Text> Pick(const ExternalArg& a) {
  if constexpr (Text) return a.text;
  else return a.real;
}

using Shape = void (*)(void* symbol, const ExternalArg* args, ExternalResult* result);

template <unsigned Pattern, bool TextResult, size_t... I>
void CallShape(void* symbol, const ExternalArg* args, ExternalResult* result, std::index_sequence<I...>) {
  using R = std::conditional_t<TextResult, const char*, double>;
  using Fn = R (*)(NativeArg<((Pattern >> I) & 1u) != 0>...);
  // The cast must give the function's real signature: reals and pointers travel in different
  // registers on x86-64 and arm64, so a wrong kind would make the callee read an unrelated value.
  R r = reinterpret_cast<Fn>(symbol)(Pick<((Pattern >> I) & 1u) != 0>(args[I])...);
  if constexpr (TextResult) {
    result->isText = true;
    result->text = r;
  } else {
    result->isText = false;
    result->real = r;
  }
}

// Supplies the index sequence itself, so that its own signature is exactly Shape and its address
// can go into the table.
template <int N, unsigned Pattern, bool TextResult>
void Call(void* symbol, const ExternalArg* args, ExternalResult* result) {
  CallShape<Pattern, TextResult>(symbol, args, result, std::make_index_sequence<N>{});
}

// Shapes for N arguments: 2^N patterns (N <= 4) or 1 (all reals), two results.
template <int N, size_t... P>
constexpr std::array<Shape, 2 * sizeof...(P)> ShapesFor(std::index_sequence<P...>) {
  // Real results fill the first half and text results the second, both in pattern order. ShapeOf
  // depends on this layout when it adds the number of patterns for a text result.
  return {Call<N, P, false>..., Call<N, P, true>...};
}

// For N = 3 there are 8 patterns and so 16 shapes; for N = 5 there is one pattern and so 2 shapes.
template <int N>
constexpr auto kShapes = ShapesFor<N>(std::make_index_sequence<(N <= EXTERNAL_MAX_TEXT_ARGS ? (1u << N) : 1u)>{});

template <size_t... N>
constexpr std::array<const Shape*, sizeof...(N)> ShapeTable(std::index_sequence<N...>) {
  // The arrays differ in length from count to count, so the table holds pointers to their first
  // elements. The length is lost here, and ShapeOf must keep its index within the row.
  return {kShapes<static_cast<int>(N)>.data()...};
}
constexpr auto kShapeTable = ShapeTable(std::make_index_sequence<EXTERNAL_MAX_ARGS + 1>{});

// Finds the row by argument count, then the place in it by pattern and result. Three arguments of
// kinds real, text, real with a text result give pattern 2 of 8, so index 2 + 8 = 10. From 5
// arguments on the pattern stays 0 and the index is 0 for a real result or 1 for a text.
Shape ShapeOf(const ExternalFunction& f) {
  unsigned pattern = 0;
  unsigned patterns = 1;
  if (f.argCount <= EXTERNAL_MAX_TEXT_ARGS) {
    for (int i = 0; i < f.argCount; ++i)
      if (f.argKinds[i] != 0) pattern |= 1u << i;
    patterns = 1u << f.argCount;
  }
  return kShapeTable[f.argCount][pattern + (f.textResult ? patterns : 0)];
}

// ---- Loading -------------------------------------------------------------------------

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Loads `name` from the bundle; `resolved` receives the path used.
void* LoadLibrary(const std::string& name, std::string* resolved) {
  char path[FILE_PATH_MAX];
  // The test comes before dlopen, so a missing file or a directory gets the plain message here and
  // dlerror is left for files that exist but cannot be loaded.
  if (File_BundlePath(path, name.c_str()) < 0 || !IsRegularFile(path)) {
    ReleaseConsole.Output("error trying to load %s - %s\n", name.c_str(), "no such file in the game bundle");
    return nullptr;
  }
  *resolved = path;
  // A library still open under the same path gives its handle again without another dlopen. Its
  // bindings thus share one reference, which External_Free gives back with a single dlclose.
  for (auto f = g_Functions.rbegin(); f != g_Functions.rend(); ++f)
    if (f->library == *resolved && f->handle != nullptr) return f->handle;
  // Lazy binding puts off resolving the library's own undefined functions until they are first
  // called, so one that is never used does not stop the load.
  void* handle = dlopen(path, RTLD_LAZY);
  if (handle == nullptr) ReleaseConsole.Output("error trying to load %s - %s\n", path, dlerror());
  return handle;
}

// The name as given, then with its extension replaced by the Linux forms.
void* LoadWithFallbacks(const char* library, std::string* resolved) {
  void* handle = LoadLibrary(library, resolved);
  if (handle != nullptr) return handle;
  // The last dot counts: "a.b.dll" has the stem "a.b" and is tried as "a.b.so", "liba.b.so",
  // "a.b_linux.so" and "liba.b_linux.so". A name without a dot gets no second try.
  const char* dot = strrchr(library, '.');
  if (dot == nullptr) return nullptr;
  std::string stem(library, dot);
  for (const char* form : {"%s.so", "lib%s.so", "%s_linux.so", "lib%s_linux.so"}) {
    char name[FILE_PATH_MAX];
    snprintf(name, sizeof name, form, stem.c_str());
    handle = LoadLibrary(name, resolved);
    if (handle != nullptr) return handle;
  }
  return nullptr;
}

// The two dots are refused anywhere in the name, so "a..b.so" fails as well as "../b.so".
bool NameRefused(const char* library) {
  return strchr(library, '/') != nullptr || strchr(library, '\\') != nullptr || strstr(library, "..") != nullptr;
}

}  // namespace

void External_SetCallbacks(const ExternalCallbacks& callbacks) { g_Callbacks = callbacks; }

int32_t External_Define(const char* library, const char* function, int32_t callType, int32_t argCount,
                        const int32_t* argKinds, bool textResult) {
  // argKinds is read only for indexes below argCount, so it may be null when argCount is 0.
  if (library == nullptr || function == nullptr || argCount < 0 || argCount > EXTERNAL_MAX_ARGS) return -1;
  if (argCount > EXTERNAL_MAX_TEXT_ARGS)
    for (int i = 0; i < argCount; ++i)
      if (argKinds[i] != 0) return -1;
  if (NameRefused(library)) {
    ReleaseConsole.Output("external library \"%s\" refused: only a file name of the game bundle can be loaded\n",
                          library);
    return -1;
  }
  std::string resolved;
  void* handle = LoadWithFallbacks(library, &resolved);
  if (handle == nullptr) return -1;
  void* symbol = dlsym(handle, function);
  if (symbol == nullptr) {
    ReleaseConsole.Output("error finding %s in %s\n", function, resolved.c_str());
    return -1;
  }
  // A substring is enough: a function named "MyRegisterCallbacks2" is also treated as one that
  // takes the entry points.
  bool registersCallbacks = strstr(function, "RegisterCallbacks") != nullptr;
  if (registersCallbacks && (g_Callbacks.postEvent == nullptr || g_Callbacks.createMap == nullptr ||
                             g_Callbacks.addReal == nullptr || g_Callbacks.addText == nullptr)) {
    ReleaseConsole.Output("%s: the engine entry points it asks for are not available\n", function);
    return -1;
  }
  ExternalFunction f{resolved, handle, function, symbol, callType, argCount, {}, textResult};
  for (int i = 0; i < argCount; ++i) f.argKinds[i] = argKinds[i];
  g_Functions.push_back(std::move(f));
  if (registersCallbacks) {
    using Register = void (*)(void*, void*, void*, void*);
    // The library receives the pointers while External_Define is still running, before the caller
    // has the id. The binding is already in the table by then.
    reinterpret_cast<Register>(symbol)(reinterpret_cast<void*>(g_Callbacks.postEvent),
                                       reinterpret_cast<void*>(g_Callbacks.createMap),
                                       reinterpret_cast<void*>(g_Callbacks.addReal),
                                       reinterpret_cast<void*>(g_Callbacks.addText));
  }
  return static_cast<int32_t>(g_Functions.size()) - 1;
}

bool External_Call(int32_t id, int32_t argCount, const ExternalArg* args, ExternalResult* result) {
  *result = ExternalResult{false, 0.0, nullptr};
  if (g_CallsOff || id < 0 || id >= static_cast<int32_t>(g_Functions.size())) return false;
  const ExternalFunction& f = g_Functions[id];
  // The shape reads as many entries of args as the binding declares, so a differing count must
  // stop here. Each entry is read by the declared kind, and the caller must have filled that
  // field.
  if (f.argCount != argCount || f.handle == nullptr) return false;
  ShapeOf(f)(f.symbol, args, result);
  return true;
}

// A binding whose library was freed still answers. argKinds points into the table itself, so it
// must not be kept past the next External_Define, which may move the records, or External_Reset.
bool External_Signature(int32_t id, int32_t* argCount, const int32_t** argKinds, bool* textResult) {
  if (id < 0 || id >= static_cast<int32_t>(g_Functions.size())) return false;
  const ExternalFunction& f = g_Functions[id];
  *argCount = f.argCount;
  *argKinds = f.argKinds.data();
  *textResult = f.textResult;
  return true;
}

// The name is compared with the resolved path stored in the binding, not with the name given to
// External_Define. Handles are cleared in all matching bindings before the one dlclose, so none of
// them can call into the closed library.
void External_Free(const char* library) {
  if (library == nullptr) return;
  void* closing = nullptr;
  for (ExternalFunction& f : g_Functions) {
    if (f.handle == nullptr || f.library != library) continue;
    if (closing == nullptr) closing = f.handle;
    f.handle = nullptr;
  }
  if (closing != nullptr) dlclose(closing);
}

void External_FreeAll() {
  // Each External_Free also clears the later bindings of the same path, so the null test skips
  // them and the library is closed once.
  for (size_t i = 0; i < g_Functions.size(); ++i)
    if (g_Functions[i].handle != nullptr) External_Free(std::string(g_Functions[i].library).c_str());
}

void External_Reset() {
  // Closing comes first because the handles are kept only in the records that clear() destroys.
  External_FreeAll();
  g_Functions.clear();
}

int32_t External_Count() { return static_cast<int32_t>(g_Functions.size()); }

// External_Define and External_Free do not look at this switch: libraries still load and close
// while calls are off.
void External_SetCallsOff(bool off) { g_CallsOff = off; }
bool External_CallsOff() { return g_CallsOff; }
