/*
 * Derives the header text from an identity and compares it with the start of a file's text.
 * DSMapSecure_HeaderFor salts the identity using the current key, hashes both the salted text and
 * the salt, and interleaves the two digests. The key and the optional identity override are
 * process-wide, so they must be set before a header is made or checked; a later change gives
 * different headers.
 */
#include "Base/MachineHeader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/SHA1.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/OS.h"

namespace {

constexpr SecureMapKey kDefaultKey = {5, 0x5A, 0xC3};
SecureMapKey g_key = kDefaultKey;
std::string* g_identity = nullptr;  // null: the machine's own

// The five big-endian 32-bit words of a SHA-1 digest.
void DigestWords(const void* data, size_t length, uint32_t words[5]) {
  uint8_t digest[20];
  SHA1_Digest(data, length, digest);
  for (int i = 0; i < 5; ++i)
    words[i] = uint32_t(digest[4 * i]) << 24 | uint32_t(digest[4 * i + 1]) << 16 | uint32_t(digest[4 * i + 2]) << 8 |
               uint32_t(digest[4 * i + 3]);
}

}  // namespace

SecureMapKey DSMapSecure_DefaultKey() { return kDefaultKey; }
void DSMapSecure_SetKey(const SecureMapKey& key) { g_key = key; }
SecureMapKey DSMapSecure_GetKey() { return g_key; }

// Spaces are accepted before and after each number, so "5, 90, 195" parses to the default key. The
// result is stored only once the whole text has been accepted.
bool DSMapSecure_ParseKey(const char* text, SecureMapKey* key) {
  if (text == nullptr) return false;
  long values[3];
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    values[i] = std::strtol(p, &end, 10);
    if (end == p || values[i] < 0 || (i > 0 && values[i] > 255) || values[i] > 0x7fffffff) return false;
    p = end;
    while (*p == ' ') ++p;
    if (i < 2) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (*p != '\0') return false;
  *key = SecureMapKey{int32_t(values[0]), uint8_t(values[1]), uint8_t(values[2])};
  return true;
}

void DSMapSecure_SetIdentity(const char* identity) {
  delete g_identity;
  g_identity = identity != nullptr ? new std::string(identity) : nullptr;
}

char* DSMapSecure_HeaderFor(const char* identity) {
  // The substitute text also keeps length above zero for the remainders below.
  if (identity == nullptr || identity[0] == '\0') identity = "NOT YET SUPPORTED";
  const size_t length = strlen(identity);
  const int32_t l = int32_t(length);
  // The salt position comes from the identity itself; a negative remainder
  // (a character above 127) is brought into range.
  int32_t p = int32_t(static_cast<signed char>(identity[size_t(g_key.position) % length])) % l;
  if (p < 0) p += l;
  // With the default key and "AB12", index 5 % 4 picks 'B' (66), and 66 % 4 gives p = 2. The
  // character there, '1' (49), is mixed with evenByte 0x5A to give 107, so the salted text is
  // "AB10712".
  const unsigned code = static_cast<unsigned char>(identity[p]) ^ ((p & 1) != 0 ? g_key.oddByte : g_key.evenByte);
  char codeText[8];
  snprintf(codeText, sizeof codeText, "%03u", code);
  std::string salted(identity, size_t(p));
  salted += codeText;
  salted += identity + p;
  uint32_t d1[5], d2[5];
  // Both digests include the terminating NUL, hence the + 1.
  DigestWords(salted.c_str(), salted.size() + 1, d1);
  DigestWords(codeText, strlen(codeText) + 1, d2);
  auto* header = static_cast<char*>(MemAlloc(DS_SECURE_HEADER_LENGTH + 1));
  for (int i = 0; i < 5; ++i) {
    // Each write ends in a NUL that the next one overwrites; the last lands at index 80, which the
    // extra allocated byte holds.
    snprintf(header + 16 * i, 9, "%08x", d1[i]);
    snprintf(header + 16 * i + 8, 9, "%08x", d2[i]);
  }
  return header;
}

char* DSMapSecure_MachineHeader() {
  if (g_identity != nullptr) return DSMapSecure_HeaderFor(g_identity->c_str());
  char* id = OS_GetMachineId();
  char* header = DSMapSecure_HeaderFor(id);
  free(id);
  return header;
}

bool DSMapSecure_CheckHeader(const char* text, size_t length) {
  if (text == nullptr || length < DS_SECURE_HEADER_LENGTH) return false;
  char* header = DSMapSecure_MachineHeader();
  bool same = true;
  for (size_t run = 0; run < DS_SECURE_HEADER_LENGTH && same; run += 8)
    same = strncmp(header + run, text + run, 8) == 0;
  // The header belongs to the caller and goes back through MemFree, unlike the machine id, which
  // is released with free.
  MemFree(header);
  return same;
}
