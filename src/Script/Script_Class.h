// CScript: one script of the game, a named callable body. The body is a
// function compiled into the executable (an entry of the compiled-function
// table) or a code object that runs bytecode; until the script is bound it
// holds what the game data gave: a code index, or the source text.
//
// Invariants:
// - A script holds a code index or a text, never both (hasCodeIndex says
//   which); that choice is made when it is loaded.
// - The script owns its stored stream, its text and its code object; it owns
//   neither its name (it points into the loaded game data or at the script
//   table's copy) nor its compiled entry.
#pragma once

#include <cstdint>

class CCode;
class MemoryStream;
struct CompiledCodeEntry;

// The seed of the byte permutation that hides stored script text; whoever
// writes a stored stream scrambles it with the same seed.
constexpr int32_t SCRIPT_TEXT_SEED = 0x5CE1D;

// Stream-form versions of the script table and of one script body.
constexpr int32_t SCRIPT_STREAM_SCRAMBLED = 400;
constexpr int32_t SCRIPT_STREAM_PLAIN = 800;

class CScript {
 public:
  explicit CScript(const char* name);
  virtual ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  // Fills the script from its game data record: the name, and the body as a
  // code index (compiled game, or game data with a code chunk) or as a copy
  // of the source text.
  void LoadFromChunk(const char* name, uint32_t body, const char* sourceText, bool bodyIsCodeIndex);
  // Reads a body of the stream form; false for an unknown body version.
  bool LoadFromStream(MemoryStream* stream);
  // Binds the body. Compiled game: the compiled-function entry of the code
  // index. Otherwise a code object for the code index (false without a code
  // chunk). On false, why names the reason.
  bool Compile(const char** why);
  // Frees the stored stream, the text and the code object; keeps the name.
  void Clear();

  CCode* GetCode() const { return code; }
  // The source text as a new memory-manager text the caller frees: the kept
  // text, else the unscrambled stored stream, else "" (a script that keeps a
  // code index has no text).
  char* GetText() const;

  MemoryStream* storedStream = nullptr;
  CCode* code = nullptr;
  const CompiledCodeEntry* compiled = nullptr;
  bool hasCodeIndex = false;
  int32_t codeIndex = -1;
  char* text = nullptr;
  const char* name = nullptr;
};
