// CRC-32 of the runner: the reflected polynomial 0xEDB88320 with the register
// starting at 0xFFFFFFFF and no final inversion, so every result is the bitwise
// complement of the standard CRC-32 of the same bytes. Keys of data-structure
// maps and the checksums of the reliable-UDP layer depend on exactly this form.
//
// The table is built once (CRC32_InitTable at start-up, or on first use by any
// routine here); after that every routine is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kCRC32Polynomial = 0xEDB88320u;
constexpr uint32_t kCRC32Start = 0xFFFFFFFFu;

void CRC32_InitTable();
bool CRC32_TableReady();
// The 256-entry table (entry i: i shifted right eight times, each time XORed
// with the polynomial when the bit shifted out was 1).
const uint32_t* CRC32_Table();
// Recomputes every table entry and compares; false when one differs.
bool CRC32_SelfTest();

// CRC of length bytes; kCRC32Start for a length of 0 or below.
uint32_t CRC32_Buffer(const void* data, int64_t length);
uint32_t CRC32_String(const char* text);
// As CRC32_String; kCRC32Start for a null text.
uint32_t CRC32_StringChecked(const char* text);

// Continuing forms: start from a register value instead of kCRC32Start.
uint32_t CRC32_BufferContinue(uint32_t crc, const void* data, int64_t length);
uint32_t CRC32_StringContinue(uint32_t crc, const char* text);

// Fixed-width forms: the value's 4 or 8 bytes, least significant first.
uint32_t CRC32_Int32(uint32_t value, uint32_t crc = kCRC32Start);
uint32_t CRC32_Int64(uint64_t value, uint32_t crc = kCRC32Start);
