// The LANG chunk loader: the language manager reads the chunk, with its text
// offsets bounded by the loaded data file.
#include "Runner/GameData_Language.h"

#include "Base/Console.h"
#include "Language/Language_Manager.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"

bool GameData_LoadLanguageChunk(uint8_t* data, uint32_t length, uint8_t* image) {
  // Text offsets reach into the whole file.
  char error[256];
  if (Language_Load(data, length, image, GameData_LoadingImageSize(), error, int(sizeof error))) return true;
  ReleaseConsole.Output("%s\n", error);
  return false;
}
