// Chain shapes that collide from both sides. Box2D collides each segment of a
// chain from its right-hand side only, so a chain given in the other order,
// or a loop wound the other way, lets shapes through. The contacts registered
// here take the segment a shape touches turned to face that shape's centre
// and collide it as Box2D does, so that the segment's neighbours still keep a
// shape sliding along the chain from catching on the joins.
#include <new>
#include <utility>

#include "Physics/Physics_World.h"

namespace {

// The chain's segment `index`, turned round when `towards` (in the chain's
// frame) lies behind it.
void FacingSegment(const b2ChainShape* chain, int32 index, const b2Vec2& towards, b2EdgeShape* edge) {
  chain->GetChildEdge(edge, index);
  const b2Vec2 along = edge->m_vertex2 - edge->m_vertex1;
  const b2Vec2 normal(along.y, -along.x);
  if (b2Dot(normal, towards - edge->m_vertex1) >= 0.0f) return;
  std::swap(edge->m_vertex1, edge->m_vertex2);
  std::swap(edge->m_vertex0, edge->m_vertex3);
}

b2Vec2 CentreOf(const b2CircleShape* circle) { return circle->m_p; }
b2Vec2 CentreOf(const b2PolygonShape* polygon) { return polygon->m_centroid; }

void Collide(b2Manifold* manifold, const b2EdgeShape* edge, const b2Transform& xfA, const b2CircleShape* circle,
             const b2Transform& xfB) {
  b2CollideEdgeAndCircle(manifold, edge, xfA, circle, xfB);
}
void Collide(b2Manifold* manifold, const b2EdgeShape* edge, const b2Transform& xfA, const b2PolygonShape* polygon,
             const b2Transform& xfB) {
  b2CollideEdgeAndPolygon(manifold, edge, xfA, polygon, xfB);
}

// The contact of a chain (fixture A) with a circle or a polygon (fixture B).
template <typename Shape, b2Shape::Type kType>
class TwoSidedChainContact : public b2Contact {
 public:
  TwoSidedChainContact(b2Fixture* a, int32 indexA, b2Fixture* b, int32 indexB) : b2Contact(a, indexA, b, indexB) {}

  void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override {
    const auto* chain = static_cast<const b2ChainShape*>(m_fixtureA->GetShape());
    const auto* other = static_cast<const Shape*>(m_fixtureB->GetShape());
    b2EdgeShape edge;
    FacingSegment(chain, m_indexA, b2MulT(xfA, b2Mul(xfB, CentreOf(other))), &edge);
    Collide(manifold, &edge, xfA, other, xfB);
  }

  static void Register() {
    // Box2D fills its table on the first contact unless it is filled already;
    // filled first, the entries below stay.
    if (!s_initialized) {
      InitializeRegisters();
      s_initialized = true;
    }
    AddType(Create, Destroy, b2Shape::e_chain, kType);
  }

 private:
  static b2Contact* Create(b2Fixture* a, int32 indexA, b2Fixture* b, int32 indexB, b2BlockAllocator* allocator) {
    void* memory = allocator->Allocate(sizeof(TwoSidedChainContact));
    return new (memory) TwoSidedChainContact(a, indexA, b, indexB);
  }

  static void Destroy(b2Contact* contact, b2BlockAllocator* allocator) {
    static_cast<TwoSidedChainContact*>(contact)->~TwoSidedChainContact();
    allocator->Free(contact, sizeof(TwoSidedChainContact));
  }
};

}  // namespace

void Physics_RegisterTwoSidedChains() {
  static bool registered = false;
  if (registered) return;
  TwoSidedChainContact<b2CircleShape, b2Shape::e_circle>::Register();
  TwoSidedChainContact<b2PolygonShape, b2Shape::e_polygon>::Register();
  registered = true;
}
