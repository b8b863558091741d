// MurmurHash3, x86 32-bit variant. Hash_String (seed 0) is the string hash of
// every string-keyed RobinHoodMap and of the built-in variable table, so its
// values must never change.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Hash_Murmur3(const void* data, size_t length, uint32_t seed);
// Hash_Murmur3 of the text's bytes up to its NUL, seed 0; 0 for a null text.
uint32_t Hash_String(const char* text);
// The texts are equal byte for byte (two null texts are equal, one is not).
bool Hash_StringEqual(const char* a, const char* b);
