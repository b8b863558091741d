// The graphics family's registration tables, shared by its source files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Function.h"

struct GraphicEntry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

void GraphicTable_Add(const GraphicEntry* first, size_t count);

// Runs of the family in registration order (Function_GraphicImages.cpp).
void GraphicImages_RegisterTextures();
void GraphicImages_RegisterText();
void GraphicImages_RegisterSprites();
void GraphicImages_RegisterCornerId();
void GraphicImages_RegisterSurfaces();
