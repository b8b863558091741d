// Debug views of the physics state, drawn with the 2D primitives: the whole
// world through Box2D's debug-draw interface, or one instance's fixtures and
// joints. Metres become pixels by dividing by the world's scale.
#include <cmath>

#include "Graphics/Graphics_Primitives.h"
#include "Physics/Physics_World.h"

namespace {

// Each component is scaled by 256 and truncated, as the engine's debug
// colours have always been packed; a full component stays full rather than
// wrapping to 0 in the low byte.
uint32_t Component(float c) {
  // The test is written as a negated comparison so that NaN fails it and gives 0, since converting
  // NaN to an integer is undefined.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  // Here c lies between 0 and 1, so the product stays below 256 and fits one byte: 0.5 gives 128.
  return static_cast<uint32_t>(c * 256.0f);
}

}  // namespace

uint32_t Physics_DebugColour(const b2Color& colour) {
  // Red takes the lowest byte, so (1, 0.5, 0) packs to 0x0080FF. Alpha is not carried.
  return Component(colour.r) | Component(colour.g) << 8 | Component(colour.b) << 16;
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
  Draw_SetColour(Physics_DebugColour(colour));
  if (count < 1) return;
  const float s = world_->scale;
  for (int32 i = 0; i < count; ++i) {
    const b2Vec2& a = v[i];
    // The modulo closes the outline: with four vertices, the last pass joins v[3] back to v[0].
    const b2Vec2& b = v[(i + 1) % count];
    Draw_Line(a.x / s, a.y / s, b.x / s, b.y / s);
  }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
  Draw_SetColour(Physics_DebugColour(colour));
  const float s = world_->scale;
  // Fills a fan around v[0], which suits the convex polygons Box2D makes. Four vertices give
  // triangles 0-1-2 and 0-2-3; fewer than three give none.
  for (int32 k = 1; k + 1 < count; ++k)
    Draw_Triangle(false, v[0].x / s, v[0].y / s, v[k].x / s, v[k].y / s, v[k + 1].x / s, v[k + 1].y / s);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour) {
  Draw_SetColour(Physics_DebugColour(colour));
  const float s = world_->scale;
  Draw_Ellipse(true, (c.x - radius) / s, (c.y - radius) / s, (c.x + radius) / s, (c.y + radius) / s);
}

// The axis parameter is left unnamed and unused, so a solid circle does not show its body's
// rotation.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour) {
  Draw_SetColour(Physics_DebugColour(colour));
  const float s = world_->scale;
  Draw_Ellipse(false, (c.x - radius) / s, (c.y - radius) / s, (c.x + radius) / s, (c.y + radius) / s);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
  Draw_SetColour(Physics_DebugColour(colour));
  const float s = world_->scale;
  Draw_Line(p1.x / s, p1.y / s, p2.x / s, p2.y / s);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
  const float s = world_->scale;
  const b2Vec2 p = xf.p;
  // The axes are 0.4 metres long, so their length in pixels follows the scale: 4 pixels at 0.1
  // metres per pixel.
  const b2Vec2 xAxis = p + 0.4f * xf.q.GetXAxis();
  const b2Vec2 yAxis = p + 0.4f * xf.q.GetYAxis();
  // Uses the packing of Physics_DebugColour: the x axis is full red, and the y axis below is full
  // blue.
  Draw_SetColour(255);
  Draw_Line(p.x / s, p.y / s, xAxis.x / s, xAxis.y / s);
  Draw_SetColour(255u << 16);
  Draw_Line(p.x / s, p.y / s, yAxis.x / s, yAxis.y / s);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float, const b2Color& colour) {
  Draw_SetColour(Physics_DebugColour(colour));
  const float s = world_->scale;
  Draw_Point(p.x / s, p.y / s);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const uint32_t* colours, int32_t count) {
  const float s = world_->scale;
  for (int32_t i = 0; i < count; ++i) {
    // The mask keeps the 24 colour bits and drops the top byte. With no colour array, the
    // particles take the colour last set.
    if (colours != nullptr) Draw_SetColour(colours[i] & 0xFFFFFF);
    const b2Vec2& c = centres[i];
    Draw_Ellipse(true, (c.x - radius) / s, (c.y - radius) / s, (c.x + radius) / s, (c.y + radius) / s);
  }
}

void CPhysicsWorld::DrawDebug(uint32_t scriptFlags) {
  uint32 flags = 0;
  // Script bits are mapped one by one to Box2D's flags, so 5 asks for shapes and centres of mass.
  // Bits not tested here have no effect.
  if (scriptFlags & 1) flags |= b2Draw::e_shapeBit;
  if (scriptFlags & 2) flags |= b2Draw::e_jointBit;
  if (scriptFlags & 4) flags |= b2Draw::e_centerOfMassBit;
  if (scriptFlags & 8) flags |= b2Draw::e_aabbBit;
  if (scriptFlags & 64) flags |= b2Draw::e_pairBit;
  // Box2D reads these flags during DebugDraw to choose what to draw. They are cleared afterwards
  // so that none outlast this call.
  debugDraw->SetFlags(flags);
  world->DebugDraw();
  debugDraw->SetFlags(0);
}

// `factor` is pixels per metre, the reciprocal of the world's scale, so this code multiplies where
// the renderer above divides. It sets no colour, and edge and chain fixtures are not drawn.
void CPhysicsObject::DrawDebug(float factor) const {
  if (body == nullptr) return;
  const b2Transform& xf = body->GetTransform();
  for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_polygon) {
      const auto* polygon = static_cast<const b2PolygonShape*>(shape);
      const int32 n = polygon->m_count;
      for (int32 i = 0; i < n; ++i) {
        const b2Vec2 a = b2Mul(xf, polygon->m_vertices[i]);
        const b2Vec2 b = b2Mul(xf, polygon->m_vertices[(i + 1) % n]);
        Draw_Line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
      }
    } else if (shape->GetType() == b2Shape::e_circle) {
      const float r = shape->m_radius;
      // The body's position serves as the circle's centre because BuildShape puts each circle at
      // its body's origin.
      const b2Vec2 p = body->GetPosition();
      Draw_Ellipse(true, (p.x - r) * factor, (p.y - r) * factor, (p.x + r) * factor, (p.y + r) * factor);
    }
  }
  for (const b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next) {
    b2Joint* joint = edge->joint;
    const b2Vec2 a = joint->GetAnchorA();
    const b2Vec2 b = joint->GetAnchorB();
    switch (joint->GetType()) {
      case e_revoluteJoint: {
        // The cross is offset after conversion to pixels, so it stays 4 pixels wide at any scale.
        const float x = a.x * factor, y = a.y * factor;
        Draw_Line(x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f);
        Draw_Line(x - 2.0f, y + 2.0f, x + 2.0f, y - 2.0f);
        break;
      }
      case e_prismaticJoint: {
        const b2Vec2 p = body->GetPosition();
        Draw_Line(a.x * factor, a.y * factor, p.x * factor, p.y * factor);
        break;
      }
      case e_distanceJoint: {
        // A rope is a distance joint to Box2D, but not to this view: it draws nothing.
        const CPhysicsJoint* record = Physics_FindJointRecord(joint);
        if (record == nullptr || !record->rope) Draw_Line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
        break;
      }
      case e_pulleyJoint: {
        const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
        const b2Vec2 ga = pulley->GetGroundAnchorA(), gb = pulley->GetGroundAnchorB();
        // Each body draws its own side of the pulley, from its anchor to its ground anchor. The
        // line between the ground anchors is drawn for either body.
        if (joint->GetBodyA() == body)
          Draw_Line(a.x * factor, a.y * factor, ga.x * factor, ga.y * factor);
        else
          Draw_Line(b.x * factor, b.y * factor, gb.x * factor, gb.y * factor);
        Draw_Line(ga.x * factor, ga.y * factor, gb.x * factor, gb.y * factor);
        break;
      }
      default:
        break;
    }
  }
}
