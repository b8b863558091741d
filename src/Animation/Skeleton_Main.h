// The skeletal animation subsystem's entry points for start-up.
#pragma once

// Registers the skeleton sprites, instances and atlas pages with the sprites,
// the instances and the texture groups, and the page-texture hooks of the rig.
void Animation_RegisterServices();

// The skeleton built-ins, in the graphics family's order (skeleton_animation_set
// ... draw_get_enable_skeleton_blendmodes).
void Skeleton_RegisterFunctions();
