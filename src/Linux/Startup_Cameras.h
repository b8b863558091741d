// Connects the cameras of the graphics back end to the rooms, instances and
// scripts of the runner, and registers the camera table's reset.
#pragma once

void Startup_RegisterCameraServices();
