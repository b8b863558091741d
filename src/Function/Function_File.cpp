// The file family's registrar: each group of the family registers its own
// names, in the family's fixed order.
#include "Function/Function_File.h"

#include "Function/Function_Ini.h"
#include "Function/Json_Routines.h"

void File_Register() {
  // The file slots, file tests, process and environment members come first.
  Ini_Register();
  // ... http_set_request_crossorigin, then:
  Json_Register();
  // zip_unzip, load_csv follow.
}

void File_CloseAllSlots() { Ini_Shutdown(); }
