// What the start-up and shutdown of the runner call of the physics subsystem.
#pragma once

// Enters the physics built-ins into the function table, in their order, and
// binds the phy_ built-in variables.
void Physics_Register();
// Registers the world's services with the rooms, the frame, instances and
// the game data loader.
void Physics_RegisterServices();
// Makes failed physics preconditions runtime errors (debug mode).
void Physics_InstallAssertHandler();
// Deletes the fixture definitions and joint records left at exit.
void Physics_Shutdown();
