// The file family's registrar.
#pragma once

// Registers the file family's built-ins in their fixed order. Today it holds
// json_encode and json_decode; the file slots, file tests, INI, process,
// HTTP, zip and CSV members join it at their places in that order.
void File_Register();
