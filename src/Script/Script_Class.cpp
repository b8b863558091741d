// One script: loading its body, binding it, and giving back its source text.
#include "Script/Script_Class.h"
#include "Script/Script_Main.h"

#include <cstring>

#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Support/Scrambler.h"

namespace {

// Turns one script from its loaded form into something runnable, and back into readable text. Each
// load starts with Clear, which drops the old body but keeps the name, so a script can be loaded
// again. Compile then needs the code index from LoadFromChunk; a script loaded as text or from a
// stream has none and fails to bind.
char* EmptyText() {
  char* t = static_cast<char*>(MemAlloc(1));
  t[0] = '\0';
  return t;
}

}  // namespace

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript() { Clear(); }

void CScript::Clear() {
  // Every drop or replacement of a code object moves the counter, so a generation number
  // remembered from before no longer matches.
  ++g_ScriptGeneration;
  delete storedStream;
  storedStream = nullptr;
  delete code;
  code = nullptr;
  MemFree(text);
  text = nullptr;
  compiled = nullptr;
  hasCodeIndex = false;
  codeIndex = -1;
}

void CScript::LoadFromChunk(const char* scriptName, uint32_t body, const char* sourceText, bool bodyIsCodeIndex) {
  name = scriptName;
  Clear();
  if (bodyIsCodeIndex) {
    hasCodeIndex = true;
    codeIndex = static_cast<int32_t>(body);
  } else {
    text = String_Duplicate(sourceText != nullptr ? sourceText : "");
  }
}

bool CScript::LoadFromStream(MemoryStream* stream) {
  Clear();
  int32_t version = stream->ReadInt32();
  if (version == SCRIPT_STREAM_SCRAMBLED) {
    storedStream = stream->ReadCompressedStream();
    if (storedStream == nullptr) storedStream = new MemoryStream(0);
    return true;
  }
  if (version == SCRIPT_STREAM_PLAIN) {
    text = stream->ReadString();
    if (text == nullptr) text = EmptyText();
    return true;
  }
  return false;
}

bool CScript::Compile(const char** why) {
  *why = "";
  if (CompiledMode) {
    compiled = hasCodeIndex ? Code_GetCompiledEntry(codeIndex) : nullptr;
    if (compiled == nullptr || compiled->function == nullptr) {
      *why = "no compiled function for this script";
      return false;
    }
    return true;
  }
  if (!Code_HasChunk() || !hasCodeIndex) {
    *why = "the game data has no code for this script";
    return false;
  }
  // Binding again replaces the earlier code object, so pointers obtained from GetCode before this
  // call must not be used afterwards.
  delete code;
  code = new CCode(codeIndex, 0);
  ++g_ScriptGeneration;
  return true;
}

char* CScript::GetText() const {
  if (text != nullptr) return String_Duplicate(text);
  if (storedStream == nullptr || storedStream->GetSize() <= 0) return EmptyText();
  MemoryStream copy(storedStream->GetSize());
  if (copy.GetData() == nullptr) return EmptyText();
  // Unscrambling changes the bytes in place, so it works on a copy. Done on storedStream itself, a
  // second GetText would unscramble text that was already plain.
  memcpy(copy.GetData(), storedStream->GetData(), static_cast<size_t>(storedStream->GetSize()));
  Scrambler_Unscramble(&copy, SCRIPT_TEXT_SEED, 0, copy.GetSize());
  copy.SetPosition(0);
  char* result = copy.ReadString();
  return result != nullptr ? result : EmptyText();
}
