// Hands the game data's LANG chunk to the language manager.
#pragma once

// Registers the LANG chunk loader with the game data reader (start-up).
void GameData_RegisterLanguageLoader();
