// A plain font descriptor: an integer value, a face name, a point size, a
// style word (bit 0 bold, bit 1 italic) and an opaque platform handle.
// Every setter ends in a change hook (empty here).
#pragma once

#include <cstdint>

class CFontTS;

class IZQFont {
 public:
  virtual ~IZQFont() = default;
  virtual int32_t GetIntValue() const = 0;
  virtual void SetIntValue(int32_t value) = 0;
  virtual const char* GetName() const = 0;
  virtual void SetName(const char* name) = 0;
  virtual float GetSize() const = 0;
  virtual void SetSize(float size) = 0;
  virtual void SetStyle(int32_t style) = 0;
  virtual int32_t GetStyle() const = 0;
  virtual void CopyFrom(const IZQFont* other) = 0;
  virtual void* GetHandle() const = 0;
};

class TFont : public IZQFont {
 public:
  TFont() = default;
  ~TFont() override;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  int32_t GetIntValue() const override { return value_; }
  void SetIntValue(int32_t value) override;
  const char* GetName() const override { return name_; }
  void SetName(const char* name) override;
  float GetSize() const override { return size_; }
  void SetSize(float size) override;
  void SetStyle(int32_t style) override;
  int32_t GetStyle() const override { return style_; }
  void CopyFrom(const IZQFont* other) override;
  void* GetHandle() const override { return handle_; }

 private:
  void Changed() {}
  int32_t value_ = 0;
  char* name_ = nullptr;
  float size_ = 0.0f;
  int32_t style_ = 0;
  void* handle_ = nullptr;
};

// A descriptor of the font's name and size, bold as style bit 0 and italic as bit 1.
TFont* Font_MakeDescriptor(const CFontTS* font);
