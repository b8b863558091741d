// Hands the game data's LANG chunk to the language manager.
#pragma once

#include <cstdint>

// The LANG chunk loader: (chunk data, chunk length, file image) -> success.
bool GameData_LoadLanguageChunk(uint8_t* data, uint32_t length, uint8_t* image);
