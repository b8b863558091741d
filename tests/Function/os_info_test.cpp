// The system description map, read against the live GL context of the drawing
// tests' window (Xvfb with Mesa in the test runs).
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <string>

#include "Function/Function_OS_Info.h"
#include "Javascript/RValue.h"
#include "Support/Support_Data_Structures.h"

namespace {

std::string MapText(CDS_Map* map, const char* key) {
  RValue k;
  RValue_InitString(&k, key);
  k.flags = 0;
  DSMapElement* e = map->Find(&k);
  RValue_Free(&k);
  if (e == nullptr || RValue_Kind(&e->value) != VALUE_STRING) return "<missing>";
  const char* text = RValue_StringText(&e->value);
  return text != nullptr ? text : "";
}

TEST(OSInfoTest, MapHoldsTheLiveContextsGLStrings) {
  ZQ_REQUIRE_GL();
  const int32_t index = OS_GetInfo();
  CDS_Map* map = DSMap_Get(index);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(3, map->Size());
  const struct {
    const char* key;
    GLenum name;
  } kCases[] = {{"gl_vendor_string", GL_VENDOR}, {"gl_renderer_string", GL_RENDERER}, {"gl_version_string", GL_VERSION}};
  for (const auto& c : kCases) {
    const std::string expected = reinterpret_cast<const char*>(glGetString(c.name));
    EXPECT_FALSE(expected.empty()) << c.key;
    EXPECT_EQ(expected, MapText(map, c.key)) << c.key;
  }
  // Each call makes a map of its own.
  const int32_t second = OS_GetInfo();
  EXPECT_NE(index, second);
  DS_DestroyMapAt(index);
  DS_DestroyMapAt(second);
}

}  // namespace
