// os_get_info under a live GL context (Mesa under Xvfb in the test runs): the
// context's strings and a machine identity that is not the machine id itself.
// The family's fixture first: the X headers that the GL context brings in
// define macros (Bool) that the value helpers would trip over.
#include "ZarqTestSupport.h"

#include <fstream>
#include <string>

#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Support/Support_Data_Structures.h"

using namespace zarqtest;

namespace {

std::string MapText(int32_t index, const char* key) {
  CDS_Map* map = DSMap_Get(index);
  if (map == nullptr) return "<no map>";
  RValue k;
  RValue_InitString(&k, key);
  k.flags = 0;
  DSMapElement* e = map->Find(&k);
  RValue_Free(&k);
  if (e == nullptr || RValue_Kind(&e->value) != VALUE_STRING) return "<missing>";
  return RValue_StringText(&e->value) != nullptr ? RValue_StringText(&e->value) : "";
}

class ZarqOsInfoTest : public ZarqTest {};

TEST_F(ZarqOsInfoTest, TheMapHoldsTheContextsStringsAndAHashedIdentity) {
  ZQ_REQUIRE_GL();
  const int32_t index = static_cast<int32_t>(Builtin("os_get_info").Real());
  EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), MapText(index, "gl_renderer_string"));
  EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), MapText(index, "gl_vendor_string"));
  EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)), MapText(index, "gl_version_string"));
  EXPECT_NE(std::string::npos, MapText(index, "gl_version_string").find("Mesa")) << "Mesa under Xvfb";

  std::string id;
  std::getline(std::ifstream("/etc/machine-id"), id);
  const std::string udid = MapText(index, "udid");
  if (id.empty()) {
    EXPECT_EQ("<missing>", udid);
  } else {
    EXPECT_EQ(40u, udid.size()) << udid;
    EXPECT_EQ(std::string::npos, udid.find(id)) << "the raw machine id reached the game";
    EXPECT_EQ(std::string::npos, udid.find('\n'));
    // Stable on one machine.
    const int32_t again = static_cast<int32_t>(Builtin("os_get_info").Real());
    EXPECT_EQ(udid, MapText(again, "udid"));
    EXPECT_NE(index, again);
    DS_DestroyMapAt(again);
  }
  DS_DestroyMapAt(index);
}

}  // namespace
