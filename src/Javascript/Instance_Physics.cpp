// Physics bodies of instances: the fixture shape is built here from the
// object's shape and the instance's image scales; the physics world (through its
// hooks) creates and destroys the body itself.
//
// Circles: the body is offset by minus the first point (scaled by the image
// scale) and the radius is the value stored after that point, scaled by the
// world's pixel scale and the image scale; a circle cannot be stretched, so
// unequal scales fall back to 1. Boxes and polygons: every point is scaled;
// a mirrored instance (xscale x yscale < 0) lists them in reverse so that the
// winding stays the same.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Javascript/Instance.h"
#include "Platform/MemoryManager.h"

void Instance_BuildFixtureShape(const InstancePhysicsShape& shape, float xscale, float yscale, float pixelScale,
                                const char* objectName, InstanceFixtureShape* out, char* message, size_t size) {
  *out = InstanceFixtureShape{-1, 0.0f, 0.0f, 0.0f, 0, nullptr};
  if (size > 0) message[0] = '\0';
  const int32_t count = shape.points != nullptr && shape.pointCount > 0 ? shape.pointCount : 0;
  switch (shape.kind) {
    case 0: {
      out->kind = 0;
      float scale = xscale;
      if (std::fabs(xscale - yscale) > 1e-4f) {
        snprintf(message, size,
                 "Image scale for physics object using circle collision should not vary across axes: %s\n",
                 objectName);
        scale = 1.0f;
      }
      if (count < 2) {
        // The radius is the value after the first point; without a second
        // entry there is none to read, so the circle stays at radius 0.
        size_t used = strnlen(message, size);
        if (used < size) snprintf(message + used, size - used, "Corrupt shape data for %s\n", objectName);
        if (count == 1) {
          out->offsetX = -shape.points[0] * scale;
          out->offsetY = -shape.points[1] * scale;
        }
        return;
      }
      out->offsetX = -shape.points[0] * scale;
      out->offsetY = -shape.points[1] * scale;
      out->radius = shape.points[2] * pixelScale * scale;
      return;
    }
    case 1:
    case 2: {
      out->kind = shape.kind;
      if (count == 0) return;
      out->points = static_cast<float*>(MemAlloc(sizeof(float) * 2 * static_cast<size_t>(count)));
      if (out->points == nullptr) return;
      out->pointCount = count;
      const bool reverse = xscale * yscale < 0.0f;
      for (int32_t n = 0; n < count; ++n) {
        int32_t from = reverse ? count - 1 - n : n;
        out->points[2 * n] = shape.points[2 * from] * pixelScale * xscale;
        out->points[2 * n + 1] = shape.points[2 * from + 1] * pixelScale * yscale;
      }
      return;
    }
    default:
      return;
  }
}

void Instance_ShowEachReport(const char* messages, void (*show)(const char* text)) {
  // A stretched circle with corrupt data has two faults: each is a report of
  // its own, as it would be alone.
  for (const char* line = messages; *line != '\0';) {
    const char* end = strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) + 1 : strlen(line);
    char one[512];
    snprintf(one, sizeof one, "%.*s", static_cast<int>(length), line);
    show(one);
    line += length;
  }
}

void CInstance::CreatePhysicsBody() {
  const InstancePhysicsHooks& physics = Instance_Physics();
  InstanceObjectInfo info;
  InstanceSpriteInfo sprite;
  if (!Object_GetInfo(object, &info) || !info.physics || !Sprite_GetInfo(i_spriteindex, &sprite)) return;
  float pixelScale = physics.worldPixelScale != nullptr ? physics.worldPixelScale() : 0.0f;
  if (pixelScale <= 0.0f || physics.createBody == nullptr) return;
  InstancePhysicsShape shape = {-1, nullptr, 0};
  if (Instance_Resources().objectPhysicsShape != nullptr) Instance_Resources().objectPhysicsShape(object, &shape);
  InstanceFixtureShape fixture;
  char message[512];
  Instance_BuildFixtureShape(shape, i_imagescalex, i_imagescaley, pixelScale, info.name, &fixture, message,
                             sizeof message);
  if (physics.showError != nullptr) Instance_ShowEachReport(message, physics.showError);
  physics.createBody(this, &fixture);
  MemFree(fixture.points);
}

void CInstance::RebuildPhysicsBody() {
  if (physicsObject != nullptr && Instance_Physics().destroyBody != nullptr) Instance_Physics().destroyBody(this);
  physicsObject = nullptr;
  InstanceObjectInfo info;
  if (Object_GetInfo(object, &info) && info.physics) CreatePhysicsBody();
}
