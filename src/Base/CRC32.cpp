// CRC-32 (complemented form, see CRC32.h). Eight tables let the loop take eight
// bytes a step ("slicing by 8"); table 0 is the classic byte table and the
// result is the same as running the byte update
//   r = (r >> 8) ^ table[(r ^ byte) & 0xFF]
// over every byte.
#include "Base/CRC32.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Entry [t][i] is what a register holding i becomes after one zero byte and then t more, so table
// t serves a byte with t bytes still behind it in its group.
uint32_t g_tables[8][256];
std::atomic<bool> g_ready{false};
std::once_flag g_once;

uint32_t TableEntry(uint32_t i) {
  uint32_t c = i;
  // Entry 128 shifts down to 1 in seven steps, and the eighth leaves the polynomial itself.
  for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCRC32Polynomial : c >> 1;
  return c;
}

void BuildTables() {
  for (uint32_t i = 0; i < 256; ++i) g_tables[0][i] = TableEntry(i);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = g_tables[0][i];
    for (int t = 1; t < 8; ++t) {
      c = (c >> 8) ^ g_tables[0][c & 0xFF];
      g_tables[t][i] = c;
    }
  }
  // Stored last: a thread that reads true with acquire also sees every finished table entry.
  g_ready.store(true, std::memory_order_release);
}

// Spares the built case the call_once; threads that race here before that wait in it until the
// tables are complete.
inline void EnsureTable() {
  if (!g_ready.load(std::memory_order_acquire)) CRC32_InitTable();
}

uint32_t Update(uint32_t crc, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo, hi;
    // The table order below needs p[0] in the low byte of lo, as a little-endian load gives;
    // memcpy allows any alignment.
    memcpy(&lo, p, 4);
    memcpy(&hi, p + 4, 4);
    // The register is four bytes wide, so it mixes into the first four bytes only and hi goes in
    // unchanged.
    lo ^= crc;
    crc = g_tables[7][lo & 0xFF] ^ g_tables[6][(lo >> 8) & 0xFF] ^ g_tables[5][(lo >> 16) & 0xFF] ^
          g_tables[4][lo >> 24] ^ g_tables[3][hi & 0xFF] ^ g_tables[2][(hi >> 8) & 0xFF] ^
          g_tables[1][(hi >> 16) & 0xFF] ^ g_tables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc >> 8) ^ g_tables[0][(crc ^ *p++) & 0xFF];
  return crc;
}

}  // namespace

void CRC32_InitTable() { std::call_once(g_once, BuildTables); }

bool CRC32_TableReady() { return g_ready.load(std::memory_order_acquire); }

const uint32_t* CRC32_Table() {
  EnsureTable();
  return g_tables[0];
}

bool CRC32_SelfTest() {
  EnsureTable();
  for (uint32_t i = 0; i < 256; ++i)
    if (g_tables[0][i] != TableEntry(i)) return false;
  return true;
}

uint32_t CRC32_BufferContinue(uint32_t crc, const void* data, int64_t length) {
  // Also keeps a negative length from becoming a huge size_t.
  if (data == nullptr || length <= 0) return crc;
  EnsureTable();
  return Update(crc, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
}

uint32_t CRC32_Buffer(const void* data, int64_t length) {
  return CRC32_BufferContinue(kCRC32Start, data, length);
}

uint32_t CRC32_StringContinue(uint32_t crc, const char* text) {
  if (text == nullptr) return crc;
  // The NUL is not hashed, so continuing "ab" with "c" equals hashing "abc".
  return CRC32_BufferContinue(crc, text, static_cast<int64_t>(strlen(text)));
}

uint32_t CRC32_String(const char* text) { return CRC32_StringContinue(kCRC32Start, text); }

uint32_t CRC32_StringChecked(const char* text) { return CRC32_StringContinue(kCRC32Start, text); }

uint32_t CRC32_Int32(uint32_t value, uint32_t crc) {
  uint8_t bytes[4];
  // Shifts fix the order on any machine: 0x01020304 is hashed as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return CRC32_BufferContinue(crc, bytes, 4);
}

uint32_t CRC32_Int64(uint64_t value, uint32_t crc) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return CRC32_BufferContinue(crc, bytes, 8);
}
