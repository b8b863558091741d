// The machine header of secure map files: 80 lower-case hexadecimal
// characters derived from this machine's identity, so that a secure file made
// here loads only here. Which character of the identity picks the salt
// position, and the two bytes the salt character is mixed with, form the key:
// a setting ([Linux] SecureMapKey in the game's options.ini) whose default is
// the runner's own, so that files made with the default keep loading.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t DS_SECURE_HEADER_LENGTH = 80;

struct SecureMapKey {
  int32_t position;  // which identity character chooses the salt position
  uint8_t evenByte;  // mixed into the salt character at an even position
  uint8_t oddByte;   // at an odd position
};

SecureMapKey DSMapSecure_DefaultKey();
void DSMapSecure_SetKey(const SecureMapKey& key);
SecureMapKey DSMapSecure_GetKey();
// The key from its setting text "position,even,odd" (three decimal numbers, the
// bytes 0 to 255, the position 0 or more); false, key unchanged, otherwise.
bool DSMapSecure_ParseKey(const char* text, SecureMapKey* key);

// The identity the header is made from: this machine's (null), or a given
// text, for tools and tests that stand for another machine.
void DSMapSecure_SetIdentity(const char* identity);

// A new memory-manager text of 80 characters (and a NUL) for the identity.
char* DSMapSecure_HeaderFor(const char* identity);
// The same for this machine (or the identity set above).
char* DSMapSecure_MachineHeader();
// True when the first 80 characters of text are this machine's header. The
// text holds at least `length` bytes; fewer than 80 never match.
bool DSMapSecure_CheckHeader(const char* text, size_t length);
