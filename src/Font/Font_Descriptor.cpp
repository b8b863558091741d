// TFont: the plain font descriptor (see the header).
#include "Font/Font_Descriptor.h"

#include <cstring>

#include "Font/Font_Class.h"
#include "Platform/MemoryManager.h"

// Keeps a font's value, name, size, style and handle, owning only the name: a MemAlloc copy, freed
// on rename and here, while the handle is a bare pointer this class does not release.
TFont::~TFont() {
  if (name_ != nullptr) MemFree(name_);
}

void TFont::SetIntValue(int32_t value) {
  value_ = value;
  Changed();
}

void TFont::SetName(const char* name) {
  if (name_ != nullptr) MemFree(name_);
  name_ = nullptr;
  if (name != nullptr) {
    const size_t n = strlen(name) + 1;
    name_ = static_cast<char*>(MemAlloc(n));
    memcpy(name_, name, n);
  }
  Changed();
}

void TFont::SetSize(float size) {
  size_ = size;
  Changed();
}

void TFont::SetStyle(int32_t style) {
  style_ = style;
  Changed();
}

void TFont::CopyFrom(const IZQFont* other) {
  if (other == nullptr || other == this) return;
  value_ = other->GetIntValue();
  SetName(other->GetName());
  size_ = other->GetSize();
  style_ = other->GetStyle();
  handle_ = other->GetHandle();
  Changed();
}

// Returns a new descriptor that the caller must delete. A null font gives one with default fields;
// a bold italic font gets style 1 | 2 = 3.
TFont* Font_MakeDescriptor(const CFontTS* font) {
  auto* d = new TFont();
  if (font == nullptr) return d;
  d->SetName(font->GetName());
  d->SetSize(font->GetSize());
  int32_t style = 0;
  if (font->GetBold()) style |= 1;
  if (font->GetItalic()) style |= 2;
  d->SetStyle(style);
  return d;
}
