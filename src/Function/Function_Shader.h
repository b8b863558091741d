// The shader built-ins (shader_set ... shaders_are_supported) and the
// texture-stage and texel built-ins.
#pragma once

void Shader_RegisterFunctions();
