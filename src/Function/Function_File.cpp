#include "Function/Function_File.h"

#include "Function/Json_Routines.h"

void File_Register() {
  // ... http_set_request_crossorigin, then:
  Json_Register();
  // zip_unzip, load_csv follow.
}
