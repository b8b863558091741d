// The resource built-ins: sprites, backgrounds, textures and texture groups,
// sounds, fonts, scripts, paths, timelines, objects, rooms and asset lookup.
#pragma once

// They are registered in a fixed order, in two halves around the sound
// family (which lives with the audio engine, Sound_RegisterResourceFamily):
// sprites, backgrounds and textures first, then fonts, scripts, paths,
// timelines, objects, rooms and asset lookup. The lists depend on whether
// the game data is of the newer layouts (major version 2 or later); the
// plain forms read that from the loaded header.
void Resource_RegisterFirst();
void Resource_RegisterSecond();
void Resource_RegisterFirstFor(bool version2);
void Resource_RegisterSecondFor(bool version2);

// texture_global_scale and texture_get_uvs, which the graphics family
// registers at their place among its names.
void Resource_RegisterTextureQueries();
