// The description of an extension package as the game data gives it: the
// package, its shared-library files (each with the names of an
// initialisation and a finalisation function), the functions of each file
// (script-side name, library symbol, id, call kind, argument and result
// types) and the constants of a file.
//
// Invariants:
// - Texts are owned copies; an absent text is null, not empty.
// - Every owned array holds exactly `count` live elements: resizing destroys
//   the elements past the new size and fills new slots with defaults, so no
//   slot below the count is ever null.
// - A function keeps at most EXTENSION_MAX_ARGUMENT_TYPES argument types; its
//   argument count may say more (the types past the last are "real").
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class MemoryStream;

constexpr int32_t EXTENSION_ARG_STRING = 1;
constexpr int32_t EXTENSION_ARG_REAL = 2;
constexpr int32_t EXTENSION_MAX_ARGUMENT_TYPES = 16;
// Version word that starts every record of a stream load.
constexpr int32_t EXTENSION_STREAM_VERSION = 700;

// An owned, nullable copy of a text.
class ExtensionText {
 public:
  ExtensionText() = default;
  ExtensionText(const ExtensionText& other) { Set(other.text_); }
  ExtensionText& operator=(const ExtensionText& other) {
    if (this != &other) Set(other.text_);
    return *this;
  }
  ~ExtensionText();
  void Set(const char* text);  // a copy; null stores null
  const char* Get() const { return text_; }
  bool IsEmpty() const { return text_ == nullptr || text_[0] == '\0'; }

 private:
  char* text_ = nullptr;
};

class CExtensionConstant {
 public:
  virtual ~CExtensionConstant() = default;
  const char* GetName() const { return name_.Get(); }
  void SetName(const char* name) { name_.Set(name); }
  const char* GetValue() const { return value_.Get(); }
  void SetValue(const char* value) { value_.Set(value); }
  void Assign(const CExtensionConstant& other);
  // version 700, name, value; false for any other version.
  bool LoadFromStream(MemoryStream* stream);

 private:
  ExtensionText name_, value_;
};

class CExtensionFunction {
 public:
  CExtensionFunction();
  virtual ~CExtensionFunction() = default;
  const char* GetName() const { return name_.Get(); }
  void SetName(const char* name) { name_.Set(name); }
  const char* GetExternalName() const { return externalName_.Get(); }
  void SetExternalName(const char* name) { externalName_.Set(name); }
  const char* GetHelp() const { return help_.Get(); }
  void SetHelp(const char* help) { help_.Set(help); }
  int32_t GetKind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  int32_t GetId() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  int32_t GetArgumentCount() const { return argumentCount_; }
  void SetArgumentCount(int32_t count) { argumentCount_ = count; }
  int32_t GetReturnType() const { return returnType_; }
  void SetReturnType(int32_t type) { returnType_ = type; }
  // Types of arguments 0..15; "real" for any other index.
  int32_t GetArgumentType(int32_t index) const;
  // Stores for 0..15 only.
  void SetArgumentType(int32_t index, int32_t type);
  void Assign(const CExtensionFunction& other);
  // version 700, name, external name, kind, id, argument count, 16 argument
  // types, result type (anything but string or real becomes real).
  bool LoadFromStream(MemoryStream* stream);

 private:
  ExtensionText name_, externalName_, help_;
  int32_t kind_ = 0;
  int32_t id_ = 0;
  int32_t argumentCount_ = -1;
  int32_t argumentTypes_[EXTENSION_MAX_ARGUMENT_TYPES];
  int32_t returnType_ = EXTENSION_ARG_REAL;
};

class CExtensionFile {
 public:
  virtual ~CExtensionFile() = default;
  const char* GetFileName() const { return fileName_.Get(); }
  void SetFileName(const char* name) { fileName_.Set(name); }
  int32_t GetKind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  const char* GetInitFunction() const { return init_.Get(); }
  void SetInitFunction(const char* name) { init_.Set(name); }
  const char* GetFinalFunction() const { return final_.Get(); }
  void SetFinalFunction(const char* name) { final_.Set(name); }

  int32_t GetFunctionCount() const { return static_cast<int32_t>(functions_.size()); }
  CExtensionFunction* GetFunction(int32_t index) const;
  void ResizeFunctions(int32_t count);
  int32_t GetConstantCount() const { return static_cast<int32_t>(constants_.size()); }
  CExtensionConstant* GetConstant(int32_t index) const;
  void ResizeConstants(int32_t count);

  // First match in order; null when none.
  CExtensionFunction* FindFunctionByName(const char* name) const;
  CExtensionFunction* FindFunctionById(int32_t id) const;
  CExtensionConstant* FindConstantByName(const char* name) const;

  void Assign(const CExtensionFile& other);
  // version 700, file name, kind, init, final, functions, constants.
  bool LoadFromStream(MemoryStream* stream);

 private:
  ExtensionText fileName_, init_, final_;
  int32_t kind_ = 0;
  std::vector<std::unique_ptr<CExtensionFunction>> functions_;
  std::vector<std::unique_ptr<CExtensionConstant>> constants_;
};

class CExtensionPackage {
 public:
  CExtensionPackage();
  virtual ~CExtensionPackage() = default;
  const char* GetName() const { return name_.Get(); }
  void SetName(const char* name) { name_.Set(name); }
  const char* GetSecondText() const { return second_.Get(); }
  void SetSecondText(const char* text) { second_.Set(text); }
  const char* GetThirdText() const { return third_.Get(); }
  void SetThirdText(const char* text) { third_.Set(text); }

  int32_t GetFileCount() const { return static_cast<int32_t>(files_.size()); }
  CExtensionFile* GetFile(int32_t index) const;
  void ResizeFiles(int32_t count);

  // Over the files in order and their functions in order; null when none.
  CExtensionFunction* FindFunctionByName(const char* name) const;
  CExtensionFunction* FindFunctionById(int32_t id) const;
  CExtensionConstant* FindConstantByName(const char* name) const;

  // Starts over as a new package, then takes the other's name, second text
  // and files; the third text stays null.
  void Assign(const CExtensionPackage& other);

 private:
  void Reset();

  ExtensionText second_, name_, third_;
  std::vector<std::unique_ptr<CExtensionFile>> files_;
};
