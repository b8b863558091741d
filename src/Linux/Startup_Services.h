// Connects the services of the runner to the hooks through which the layers
// below call them, and lists the hooks that nothing has connected yet.
//
// Layers low in the build (values, script execution, the game data reader)
// reach the parts above them through tables of function pointers; a null entry
// means "no service", and the caller then takes its documented fallback. The
// start-up registers here every service that exists; each subsystem that is
// built later registers its own and so leaves the list of unregistered hooks.
#pragma once

#include <string>
#include <vector>

// Registers the services start-up owns: the error-abort option and the
// room-change request of fatal errors, the game end of a game started by a
// game change, and the window colour of the options chunk.
void Startup_RegisterServices();
// Script-object games: global "resource" with every resource's name and index,
// made after the game's last chunk.
void Startup_MakeResourceObject();

// The graphics back end's services of sprites (textures, read-back, decoding,
// the texture draws and the cull state); part of Startup_RegisterServices.
void Startup_RegisterSpriteGraphics();
// The run commands' screen read-back and PNG writer (the screen save). Part
// of Startup_RegisterServices.
void Startup_RegisterCommandServices();

// Connects the game's resources (fonts, backgrounds, the EMBI chunk) and the
// graphics back end both ways: the drawing services the resources use and
// the fonts the text layout draws with. Part of Startup_RegisterServices;
// tests that draw resources call it alone.
void Startup_WireResourceGraphics();

// Gives the HTTP built-ins their transfers and buffers, and the asynchronous
// phase its HTTP poll. Part of Startup_RegisterServices.
void Startup_WireHttp();

// Every hook that is still null, as "Table.field" (chunk loaders as
// "GameData.loader.TAG"), in a fixed order.
std::vector<std::string> Startup_UnregisteredHooks();

// Writes the list on the start-up console as one line:
// "Unregistered hooks (N): name name ...".
void Startup_LogUnregisteredHooks();
