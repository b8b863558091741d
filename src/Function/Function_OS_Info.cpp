/*
 * Copies three strings of the current GL context into a new data-structure map and returns the
 * map's index, holding the data-structure lock from the map's creation to its last entry.
 */
#include "Function/Function_OS_Info.h"

#include <string>

#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr size_t kLongestGLString = 2047;

std::string GLText(GLenum name) {
  const GLubyte* text = glGetString(name);
  // glGetString gives null when no context is current, and building a std::string from null is
  // undefined.
  if (text == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(text));
  if (s.size() > kLongestGLString) s.resize(kLongestGLString);
  return s;
}

}  // namespace

int32_t OS_GetInfo() {
  DsLockScope lock;
  const int32_t index = DS_NewMap(256);
  CDS_Map* map = DSMap_Get(index);
  if (map == nullptr) return index;
  const struct {
    const char* key;
    GLenum name;
  } kStrings[] = {{"gl_vendor_string", GL_VENDOR}, {"gl_renderer_string", GL_RENDERER}, {"gl_version_string", GL_VERSION}};
  for (const auto& s : kStrings) map->AddStringOrReal(s.key, GLText(s.name).c_str(), 0);
  return index;
}
