// The extension package classes: owned texts, arrays resized in place, copies
// and the stream form of a file's description.
#include "Extension/Extension_Class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Random.h"
#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"

namespace {

// Holds the tree that describes an extension: a package owns files, and a file owns functions and
// constants. The arrays change size through ResizeOwned, which leaves no null slot, so searches
// and copies dereference elements unchecked. Lookups pass from package to file and hand back
// borrowed pointers that die with their element. A stream load starts at a file and goes down to
// its functions and constants, while the chunk reader resizes first and then fills the elements
// through their setters.
bool Equal(const char* a, const char* b) { return a != nullptr && b != nullptr && strcmp(a, b) == 0; }

// Resizes an owned array to n (negative n counts as 0): elements past n are
// destroyed, new slots get a default element.
template <typename T>
void ResizeOwned(std::vector<std::unique_ptr<T>>* items, int32_t n) {
  // The sign test must come before the cast: -1 as a size_t would ask for the largest possible
  // size.
  size_t size = n > 0 ? static_cast<size_t>(n) : 0;
  items->resize(size);
  // Only empty slots are filled, so elements below the old size keep both their contents and their
  // address.
  for (auto& item : *items)
    if (item == nullptr) item = std::make_unique<T>();
}

template <typename T>
T* At(const std::vector<std::unique_ptr<T>>& items, int32_t index) {
  // The sign is tested first because a negative index would turn into a huge size_t. With 3 items,
  // 0 to 2 give an element, and -1 and 3 give null.
  return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)].get() : nullptr;
}

// A stream text as an owned copy (the stream's copy is freed).
void ReadText(MemoryStream* stream, ExtensionText* out) {
  char* text = stream->ReadString();
  out->Set(text);
  MemoryManager_Free(text);
}

// A count read from the stream that the bytes left can hold (each record
// takes at least its 4-byte version word); a negative count is 0.
bool ReadCount(MemoryStream* stream, int32_t* count) {
  *count = std::max(stream->ReadInt32(), 0);
  // Checked before the caller resizes, so a damaged count cannot ask for a huge array: with 40
  // bytes left after the count word, 10 passes and 11 fails.
  return *count <= stream->Left() / 4;
}

}  // namespace

// ---- ExtensionText ---------------------------------------------------------------------

ExtensionText::~ExtensionText() { MemoryManager_Free(text_); }

void ExtensionText::Set(const char* text) {
  char* copy = nullptr;
  if (text != nullptr) {
    size_t n = strlen(text);
    copy = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    memcpy(copy, text, n + 1);
  }
  // The old text goes only after the copy is made, so Set may be given a pointer into the text it
  // replaces.
  MemoryManager_Free(text_);
  text_ = copy;
}

// ---- CExtensionConstant ----------------------------------------------------------------

void CExtensionConstant::Assign(const CExtensionConstant& other) {
  name_ = other.name_;
  value_ = other.value_;
}

bool CExtensionConstant::LoadFromStream(MemoryStream* stream) {
  // On a mismatch only the version word has been consumed and both texts keep their former values.
  if (stream->ReadInt32() != EXTENSION_STREAM_VERSION) return false;
  ReadText(stream, &name_);
  ReadText(stream, &value_);
  return true;
}

// ---- CExtensionFunction ----------------------------------------------------------------

CExtensionFunction::CExtensionFunction() {
  // The array has no initialiser in the class, so without this loop a new function's types would
  // be indeterminate.
  for (int32_t& type : argumentTypes_) type = EXTENSION_ARG_REAL;
}

int32_t CExtensionFunction::GetArgumentType(int32_t index) const {
  return index >= 0 && index < EXTENSION_MAX_ARGUMENT_TYPES ? argumentTypes_[index] : EXTENSION_ARG_REAL;
}

void CExtensionFunction::SetArgumentType(int32_t index, int32_t type) {
  if (index >= 0 && index < EXTENSION_MAX_ARGUMENT_TYPES) argumentTypes_[index] = type;
}

void CExtensionFunction::Assign(const CExtensionFunction& other) {
  name_ = other.name_;
  externalName_ = other.externalName_;
  help_ = other.help_;
  kind_ = other.kind_;
  id_ = other.id_;
  argumentCount_ = other.argumentCount_;
  memcpy(argumentTypes_, other.argumentTypes_, sizeof argumentTypes_);
  returnType_ = other.returnType_;
}

// The record carries no help text, so help_ keeps whatever it held before the load.
bool CExtensionFunction::LoadFromStream(MemoryStream* stream) {
  if (stream->ReadInt32() != EXTENSION_STREAM_VERSION) return false;
  ReadText(stream, &name_);
  ReadText(stream, &externalName_);
  kind_ = stream->ReadInt32();
  id_ = stream->ReadInt32();
  argumentCount_ = stream->ReadInt32();
  // All 16 words are read whatever the argument count says; stopping at the count would leave the
  // result type to be read from the wrong place.
  for (int32_t& type : argumentTypes_) type = stream->ReadInt32();
  returnType_ = stream->ReadInt32();
  if (returnType_ != EXTENSION_ARG_STRING && returnType_ != EXTENSION_ARG_REAL) returnType_ = EXTENSION_ARG_REAL;
  return true;
}

// ---- CExtensionFile --------------------------------------------------------------------

CExtensionFunction* CExtensionFile::GetFunction(int32_t index) const { return At(functions_, index); }
void CExtensionFile::ResizeFunctions(int32_t count) { ResizeOwned(&functions_, count); }
CExtensionConstant* CExtensionFile::GetConstant(int32_t index) const { return At(constants_, index); }
void CExtensionFile::ResizeConstants(int32_t count) { ResizeOwned(&constants_, count); }

// Equal rejects null on either side, so a null name finds nothing and an unnamed function is
// passed over.
CExtensionFunction* CExtensionFile::FindFunctionByName(const char* name) const {
  for (const auto& f : functions_)
    if (Equal(f->GetName(), name)) return f.get();
  return nullptr;
}

// A function whose id was never set has id 0 and so matches a search for 0.
CExtensionFunction* CExtensionFile::FindFunctionById(int32_t id) const {
  for (const auto& f : functions_)
    if (f->GetId() == id) return f.get();
  return nullptr;
}

CExtensionConstant* CExtensionFile::FindConstantByName(const char* name) const {
  for (const auto& c : constants_)
    if (Equal(c->GetName(), name)) return c.get();
  return nullptr;
}

void CExtensionFile::Assign(const CExtensionFile& other) {
  fileName_ = other.fileName_;
  init_ = other.init_;
  final_ = other.final_;
  kind_ = other.kind_;
  // Sizes must match before the loop, which indexes both arrays with the same i. Functions already
  // here are overwritten in place.
  ResizeFunctions(other.GetFunctionCount());
  for (size_t i = 0; i < functions_.size(); ++i) functions_[i]->Assign(*other.functions_[i]);
  ResizeConstants(other.GetConstantCount());
  for (size_t i = 0; i < constants_.size(); ++i) constants_[i]->Assign(*other.constants_[i]);
}

// False can come after some fields are already replaced, since nothing is rolled back.
bool CExtensionFile::LoadFromStream(MemoryStream* stream) {
  if (stream->ReadInt32() != EXTENSION_STREAM_VERSION) return false;
  ReadText(stream, &fileName_);
  kind_ = stream->ReadInt32();
  // The initialisation name comes first here, the reverse of the order in the chunk's file record.
  ReadText(stream, &init_);
  ReadText(stream, &final_);
  int32_t count;
  if (!ReadCount(stream, &count)) return false;
  ResizeFunctions(count);
  for (auto& f : functions_)
    if (!f->LoadFromStream(stream)) return false;
  if (!ReadCount(stream, &count)) return false;
  ResizeConstants(count);
  // A constant of another version stays empty.
  for (auto& c : constants_) c->LoadFromStream(stream);
  return true;
}

// ---- CExtensionPackage -----------------------------------------------------------------

CExtensionPackage::CExtensionPackage() { Reset(); }

void CExtensionPackage::Reset() {
  char name[32];
  // The longest result is "temp" plus ten digits and the terminator, 15 bytes, so the buffer never
  // truncates it.
  snprintf(name, sizeof name, "temp%u", Random_Int(999));
  name_.Set(name);
  second_.Set(nullptr);
  third_.Set(nullptr);
  // Destroys the files with their functions and constants, so pointers from earlier lookups end
  // here.
  files_.clear();
}

CExtensionFile* CExtensionPackage::GetFile(int32_t index) const { return At(files_, index); }
void CExtensionPackage::ResizeFiles(int32_t count) { ResizeOwned(&files_, count); }

// File order decides between equal names: a match in file 0 hides one in file 1.
CExtensionFunction* CExtensionPackage::FindFunctionByName(const char* name) const {
  for (const auto& file : files_)
    if (CExtensionFunction* f = file->FindFunctionByName(name)) return f;
  return nullptr;
}

CExtensionFunction* CExtensionPackage::FindFunctionById(int32_t id) const {
  for (const auto& file : files_)
    if (CExtensionFunction* f = file->FindFunctionById(id)) return f;
  return nullptr;
}

CExtensionConstant* CExtensionPackage::FindConstantByName(const char* name) const {
  for (const auto& file : files_)
    if (CExtensionConstant* c = file->FindConstantByName(name)) return c;
  return nullptr;
}

void CExtensionPackage::Assign(const CExtensionPackage& other) {
  // Without this test Reset would wipe the name and files that are about to be copied.
  if (this == &other) return;
  Reset();
  name_ = other.name_;
  second_ = other.second_;
  ResizeFiles(other.GetFileCount());
  for (size_t i = 0; i < files_.size(); ++i) files_[i]->Assign(*other.files_[i]);
}
