// Packed colours and HSV. A packed colour is 0x00BBGGRR: red in the low byte,
// green in the next, blue in the third; the top byte is not read or written
// here. HSV components are each on the scale 0 to 255, hue 255 standing for
// 360 degrees.
#pragma once

#include <cstdint>

struct ColourHSV {
  float h, s, v;
};

uint32_t Colour_Pack(uint32_t high, uint32_t middle, uint32_t low);
// bytes[0] << 16 | bytes[1] << 8 | bytes[2].
uint32_t Colour_PackBytes(const uint8_t bytes[3]);
// 0x00BBGGRR <-> 0x00RRGGBB.
uint32_t Colour_SwapRB(uint32_t colour);
ColourHSV Colour_ClampHSV(float h, float s, float v);
ColourHSV Colour_ToHSV(uint32_t colour);
uint32_t Colour_FromHSV(float h, float s, float v);
// Per channel c2 * amount + c1 * (1 - amount), rounded to nearest (ties to even).
uint32_t Colour_Merge(uint32_t c1, uint32_t c2, double amount);
