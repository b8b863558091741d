// The Steam built-in family.
#pragma once

// Starts the Steam link, then registers the family.
void Steam_RegisterFunctions();
