// The file family's registrar: each group of the family registers its own
// names, in the family's fixed order.
#include "Function/Function_File.h"

#include "Function/Function_FileSlots.h"
#include "Function/Function_FileSystem.h"
#include "Function/Function_Http.h"
#include "Function/Function_Ini.h"
#include "Function/Json_Routines.h"

void File_Register() {
  FileSlots_Register();
  FileSystem_Register();
  Ini_Register();
  Http_Register();
  Json_Register();
  FileArchive_Register();
}

void File_CloseAllSlots() {
  FileSlots_CloseAll();
  Ini_Shutdown();
}
