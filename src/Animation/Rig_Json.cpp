// The skeleton JSON reader. The text is one object:
//   "skeleton": anything (not read)
//   "bones": [{name, parent, length, x, y, rotation, scaleX, scaleY}], parents first
//   "slots": [{name, bone, color "RRGGBBAA", dark "RRGGBB", attachment, blend}]
//   "skins": [{name, attachments: {slot: {attachment name: {type, ...}}}}]
//       type "region" (default): path, x, y, rotation, scaleX, scaleY, width, height, color
//       type "mesh": path, uvs, triangles, vertices (one x, y pair per uv pair), hull, edges, width, height, color
//       type "boundingbox": vertexCount, vertices
//       type "clipping": end (slot), vertexCount, vertices (a convex polygon)
//   "events": {name: {int, float, string}}
//   "animations": {name: {bones: {bone: {rotate: [{time, angle}], translate / scale: [{time, x, y}]}},
//                         slots: {slot: {attachment: [{time, name}], color: [{time, color}]}},
//                         events: [{time, name, int, float, string}]}}
// Keys may carry "curve": "stepped"; keys are in ascending time.
//
// Every key the reader does not know is refused with its name, so that a file
// using a feature this runtime lacks (constraints, weighted or linked meshes,
// shearing, draw-order keys, curves) fails to load with a clear message
// instead of playing wrongly.
#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Animation/Rig_Data.h"
#include "Animation/Rig_Skeleton.h"

namespace {

// Carries the message for *error from any depth of the reader up to the one catch in
// Rig_ReadSkeletonJson. Objects under construction sit in unique_ptrs or containers, so unwinding
// frees them.
struct ReadError {
  std::string text;
};

// Being noreturn, it lets code after a failed check use the value as valid, and lets
// ReadAttachment end in a call to it without a return.
[[noreturn]] void Fail(const std::string& text) { throw ReadError{text}; }

// Refuses keys of an object outside the allowed set.
void OnlyKeys(json_object* o, const std::string& where, std::initializer_list<const char*> allowed) {
  // The macro walks the object's table directly, so o must already be known to be an object; the
  // callers test the type first.
  json_object_object_foreach(o, key, value) {
    (void)value;
    bool known = false;
    for (const char* a : allowed) known = known || strcmp(a, key) == 0;
    if (!known) Fail(where + " uses \"" + key + "\", which is not supported");
  }
}

// json-c represents a JSON null as a null pointer, so a member written as null looks the same as
// one that is absent, and the readers below give it their fallback.
json_object* Member(json_object* o, const char* key) {
  json_object* v = nullptr;
  return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

// The member when it is there, which must then be a number.
json_object* NumberMember(json_object* o, const char* key, const std::string& where) {
  json_object* v = Member(o, key);
  if (v != nullptr && !json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
    Fail(where + ": \"" + key + "\" is not a number");
  return v;
}

// An absent member gives the fallback, but one of the wrong type is an error and is never
// replaced. The finite test is needed because json-c's default parsing accepts NaN and Infinity.
float Number(json_object* o, const char* key, float fallback, const std::string& where) {
  json_object* v = NumberMember(o, key, where);
  if (v == nullptr) return fallback;
  const double d = json_object_get_double(v);
  if (!std::isfinite(d)) Fail(where + ": \"" + key + "\" is not finite");
  return float(d);
}

// A number kept as a 32-bit integer (a fraction is dropped); one beyond that
// range is refused, as no integer holds it.
int32_t Int32(json_object* o, const char* key, int32_t fallback, const std::string& where) {
  json_object* v = NumberMember(o, key, where);
  if (v == nullptr) return fallback;
  const double d = json_object_get_double(v);
  // The bounds are one beyond the integer range because the cast drops the fraction: 2147483647.5
  // passes and becomes 2147483647, while 2147483648 is refused. The test is written as a negation
  // so that NaN, which fails every comparison, is refused as well; casting it would be undefined.
  if (!(d > double(INT32_MIN) - 1 && d < double(INT32_MAX) + 1))
    Fail(where + ": \"" + key + "\" is beyond the 32-bit integers");
  return int32_t(d);
}

// The fallback stands in for an absent member only; an empty string in the file is returned as
// empty. The result is a copy, so it outlives the JSON tree.
std::string Text(json_object* o, const char* key, const std::string& fallback, const std::string& where) {
  json_object* v = Member(o, key);
  if (v == nullptr || json_object_is_type(v, json_type_null)) return fallback;
  if (!json_object_is_type(v, json_type_string)) Fail(where + ": \"" + key + "\" is not a string");
  return json_object_get_string(v);
}

// Returns null when the member is absent, which each caller handles for itself. The message knows
// only lists and objects, so pass no other type.
json_object* Typed(json_object* o, const char* key, json_type type, const std::string& where) {
  json_object* v = Member(o, key);
  if (v != nullptr && !json_object_is_type(v, type))
    Fail(where + ": \"" + key + "\" is not " + (type == json_type_array ? "a list" : "an object"));
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "RRGGBBAA" or "RRGGBB".
RigColour Colour(const std::string& text, const std::string& where) {
  if (text.size() != 8 && text.size() != 6) Fail(where + ": colour \"" + text + "\" is not RRGGBB or RRGGBBAA");
  // Starting at 1 makes the six-digit form opaque: "ff8000" sets three channels to 1, 128 / 255
  // (about 0.502) and 0, and leaves alpha at 1.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < text.size() / 2; ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) Fail(where + ": colour \"" + text + "\" is not hexadecimal");
    c[i] = float(hi * 16 + lo) / 255.0f;
  }
  return RigColour{c[0], c[1], c[2], c[3]};
}

// An absent list gives an empty vector, not an error. The attachment readers catch that through
// their checks on the number of vertices and triangles.
std::vector<float> Floats(json_object* o, const char* key, const std::string& where) {
  std::vector<float> out;
  json_object* a = Typed(o, key, json_type_array, where);
  if (a == nullptr) return out;
  const size_t n = json_object_array_length(a);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    json_object* v = json_object_array_get_idx(a, i);
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
      Fail(where + ": \"" + key + "\" holds something that is not a number");
    out.push_back(float(json_object_get_double(v)));
  }
  return out;
}

// Fills one RigSkeletonData from the parsed tree. It owns neither the data nor the atlas, and it
// is used for a single Read, since a second one would append to the same lists.
class Reader {
 public:
  Reader(RigSkeletonData* d, const RigAtlas* atlas) : data_(d), atlas_(atlas) {}

  void Read(json_object* root) {
    if (!json_object_is_type(root, json_type_object)) Fail("the skeleton is not a JSON object");
    OnlyKeys(root, "the skeleton", {"skeleton", "bones", "slots", "skins", "events", "animations"});
    // The order of these calls matters, because names are resolved against what is already in
    // data_: slots look up bones, skins look up slots, and animations look up bones, slots and
    // events. The order of the sections in the text does not matter.
    ReadBones(Typed(root, "bones", json_type_array, "the skeleton"));
    ReadSlots(Typed(root, "slots", json_type_array, "the skeleton"));
    ReadSkins(Typed(root, "skins", json_type_array, "the skeleton"));
    ReadEvents(Typed(root, "events", json_type_object, "the skeleton"));
    json_object* animations = Typed(root, "animations", json_type_object, "the skeleton");
    if (animations != nullptr) {
      json_object_object_foreach(animations, name, value) ReadAnimation(name, value);
    }
  }

 private:
  void ReadBones(json_object* list) {
    if (list == nullptr || json_object_array_length(list) == 0) Fail("the skeleton has no bones");
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
      json_object* b = json_object_array_get_idx(list, i);
      if (!json_object_is_type(b, json_type_object)) Fail("bone " + std::to_string(i) + " is not an object");
      // The bone joins data_ only once it is complete, so the searches below see just the bones
      // before it. That is what makes the duplicate test work and what refuses a bone that names
      // itself as parent.
      auto bone = std::make_unique<RigBoneData>();
      bone->index = int32_t(i);
      bone->name = Text(b, "name", "", "bone " + std::to_string(i));
      const std::string where = "bone \"" + bone->name + "\"";
      if (bone->name.empty()) Fail("bone " + std::to_string(i) + " has no name");
      // "color" is accepted here but not read, as RigBoneData has no colour.
      OnlyKeys(b, where, {"name", "parent", "length", "x", "y", "rotation", "scaleX", "scaleY", "color"});
      if (data_->FindBone(bone->name) != nullptr) Fail(where + " is defined twice");
      const std::string parent = Text(b, "parent", "", where);
      if (!parent.empty()) {
        // The pointer stays valid while the list grows, because data_->bones holds unique_ptrs.
        // Searching only earlier bones ensures that a parent's index is lower than its child's.
        bone->parent = data_->FindBone(parent);
        if (bone->parent == nullptr) Fail(where + ": parent \"" + parent + "\" is not defined before it");
      } else if (i > 0) {
        Fail(where + " has no parent (only the first bone is the root)");
      }
      bone->length = Number(b, "length", 0, where);
      bone->x = Number(b, "x", 0, where);
      bone->y = Number(b, "y", 0, where);
      bone->rotation = Number(b, "rotation", 0, where);
      bone->scaleX = Number(b, "scaleX", 1, where);
      bone->scaleY = Number(b, "scaleY", 1, where);
      data_->bones.push_back(std::move(bone));
    }
  }

  void ReadSlots(json_object* list) {
    if (list == nullptr) return;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
      json_object* s = json_object_array_get_idx(list, i);
      if (!json_object_is_type(s, json_type_object)) Fail("slot " + std::to_string(i) + " is not an object");
      auto slot = std::make_unique<RigSlotData>();
      slot->index = int32_t(i);
      slot->name = Text(s, "name", "", "slot " + std::to_string(i));
      const std::string where = "slot \"" + slot->name + "\"";
      if (slot->name.empty()) Fail("slot " + std::to_string(i) + " has no name");
      OnlyKeys(s, where, {"name", "bone", "color", "dark", "attachment", "blend"});
      if (data_->FindSlot(slot->name) != nullptr) Fail(where + " is defined twice");
      const std::string bone = Text(s, "bone", "", where);
      // A slot without "bone" searches for the empty name, which no bone can have, and so fails
      // here too. Every slot that is kept therefore has a bone.
      slot->bone = data_->FindBone(bone);
      if (slot->bone == nullptr) Fail(where + ": bone \"" + bone + "\" does not exist");
      const std::string colour = Text(s, "color", "", where);
      if (!colour.empty()) slot->colour = Colour(colour, where);
      const std::string dark = Text(s, "dark", "", where);
      if (!dark.empty()) {
        slot->hasDark = true;
        slot->dark = Colour(dark, where);
        // A dark colour written with eight digits loses its alpha here.
        slot->dark.a = 1;
      }
      // Kept as a name and not resolved, as the skins are read after the slots.
      slot->attachmentName = Text(s, "attachment", "", where);
      const std::string blend = Text(s, "blend", "normal", where);
      if (blend == "normal") slot->blendMode = kRigBlendNormal;
      else if (blend == "additive") slot->blendMode = kRigBlendAdditive;
      else if (blend == "multiply") slot->blendMode = kRigBlendMultiply;
      else if (blend == "screen") slot->blendMode = kRigBlendScreen;
      else Fail(where + ": blend mode \"" + blend + "\" is not normal, additive, multiply or screen");
      data_->slots.push_back(std::move(slot));
    }
  }

  void ReadSkins(json_object* list) {
    if (list == nullptr) return;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
      json_object* s = json_object_array_get_idx(list, i);
      if (!json_object_is_type(s, json_type_object)) Fail("skin " + std::to_string(i) + " is not an object");
      auto skin = std::make_unique<RigSkin>();
      skin->name = Text(s, "name", "", "skin " + std::to_string(i));
      const std::string where = "skin \"" + skin->name + "\"";
      if (skin->name.empty()) Fail("skin " + std::to_string(i) + " has no name");
      OnlyKeys(s, where, {"name", "attachments"});
      if (data_->FindSkin(skin->name) != nullptr) Fail(where + " is defined twice");
      json_object* slots = Typed(s, "attachments", json_type_object, where);
      if (slots != nullptr) {
        json_object_object_foreach(slots, slotName, attachments) {
          // The file names the slot, but the entry stores its index, so slots must keep their
          // order after this.
          const RigSlotData* slot = data_->FindSlot(slotName);
          if (slot == nullptr) Fail(where + ": slot \"" + std::string(slotName) + "\" does not exist");
          if (!json_object_is_type(attachments, json_type_object))
            Fail(where + ": the attachments of slot \"" + std::string(slotName) + "\" are not an object");
          json_object_object_foreach(attachments, name, a) {
            // ReadAttachment returns a bare pointer that Add takes over at once. Names within one
            // JSON object are unique, so a slot gets no duplicate entries from here.
            skin->Add(slot->index, name, ReadAttachment(a, name, where + ", slot \"" + slotName + "\""));
          }
        }
      }
      // Taken before the move below, which empties `skin`. Moving a unique_ptr leaves the object
      // itself in place, so the pointer remains good.
      if (skin->name == "default") data_->defaultSkin = skin.get();
      data_->skins.push_back(std::move(skin));
    }
  }

  // Returns a pointer into the atlas, which the attachment then keeps. The atlas must therefore
  // outlive the skeleton data.
  RigAtlasRegion* Region(const std::string& path, const std::string& where) {
    RigAtlasRegion* r = atlas_ != nullptr ? atlas_->FindRegion(path) : nullptr;
    if (r == nullptr) Fail(where + ": region \"" + path + "\" is not in the atlas");
    return r;
  }

  // Vertices of a polygon attachment: vertexCount pairs, all present.
  void Polygon(json_object* a, RigVertexAttachment* out, const std::string& where) {
    // Ten floats with a vertexCount of 5 pass. Without vertexCount the count comes from the list
    // itself, rounded down, so seven floats give 3, and 3 * 2 != 7 refuses the odd list.
    out->vertices = Floats(a, "vertices", where);
    const float count = Number(a, "vertexCount", float(out->vertices.size() / 2), where);
    if (count * 2 != float(out->vertices.size()))
      Fail(where + ": the vertices are weighted or do not match vertexCount, which is not supported");
    if (out->vertices.size() < 6) Fail(where + " has fewer than three vertices");
    out->worldVerticesLength = int32_t(out->vertices.size());
  }

  // Each type follows the same path: refuse unknown keys, build in a unique_ptr so that a failure
  // frees it, then release it to the caller, who becomes the owner. A missing "type" means a
  // region.
  RigAttachment* ReadAttachment(json_object* a, const std::string& name, const std::string& slotWhere) {
    const std::string where = slotWhere + ", attachment \"" + name + "\"";
    if (!json_object_is_type(a, json_type_object)) Fail(where + " is not an object");
    const std::string type = Text(a, "type", "region", where);
    if (type == "region") {
      OnlyKeys(a, where, {"type", "path", "x", "y", "rotation", "scaleX", "scaleY", "width", "height", "color"});
      auto r = std::make_unique<RigRegionAttachment>(name);
      // The path defaults to the attachment's own name, so a file needs to give one only where the
      // atlas region is called something else.
      r->path = Text(a, "path", name, where);
      // Must come before width and height are read, since their defaults are the region's original
      // size.
      r->SetRegion(Region(r->path, where));
      r->x = Number(a, "x", 0, where);
      r->y = Number(a, "y", 0, where);
      r->rotation = Number(a, "rotation", 0, where);
      r->scaleX = Number(a, "scaleX", 1, where);
      r->scaleY = Number(a, "scaleY", 1, where);
      r->width = Number(a, "width", float(r->region->originalWidth), where);
      r->height = Number(a, "height", float(r->region->originalHeight), where);
      const std::string colour = Text(a, "color", "", where);
      if (!colour.empty()) r->colour = Colour(colour, where);
      // Has to be last, as it computes the corners from all the placement values read above.
      r->UpdateOffset();
      return r.release();
    }
    if (type == "mesh") {
      // "edges", "width" and "height" are accepted but not read.
      OnlyKeys(a, where,
               {"type", "path", "uvs", "triangles", "vertices", "hull", "edges", "width", "height", "color"});
      auto m = std::make_unique<RigMeshAttachment>(name);
      m->path = Text(a, "path", name, where);
      m->region = Region(m->path, where);
      m->regionUVs = Floats(a, "uvs", where);
      m->vertices = Floats(a, "vertices", where);
      // One x, y pair is needed for each u, v pair. This comparison is also what detects weighted
      // vertices, whose list has a different length.
      if (m->vertices.size() != m->regionUVs.size())
        Fail(where + ": the vertices are weighted or do not match the uvs, which is not supported");
      // Both lists hold floats, so 6 means three vertices. The upper limit keeps each index within
      // the uint16_t used for triangles.
      if (m->vertices.size() < 6 || m->vertices.size() % 2 != 0 || m->vertices.size() / 2 > 65535)
        Fail(where + ": a mesh needs 3 to 65535 vertices");
      m->worldVerticesLength = int32_t(m->vertices.size());
      const std::vector<float> triangles = Floats(a, "triangles", where);
      if (triangles.empty() || triangles.size() % 3 != 0) Fail(where + ": the triangles are not index triples");
      for (float t : triangles) {
        // Indices arrive as floats, so fractions must be refused along with values out of range.
        // For a mesh of 4 vertices 0 to 3 pass, while 4, -1 and 1.5 fail. NaN fails too, as it is
        // unequal to its own floor.
        if (t < 0 || t >= float(m->vertices.size() / 2) || t != std::floor(t))
          Fail(where + ": triangle index " + std::to_string(t) + " names no vertex");
        m->triangles.push_back(uint16_t(t));
      }
      const int32_t hull = Int32(a, "hull", 0, where);
      // worldVerticesLength counts floats, so half of it is the number of vertices. Testing before
      // the doubling below also keeps that product from overflowing.
      if (hull < 0 || hull > m->worldVerticesLength / 2) Fail(where + ": the hull has more vertices than the mesh");
      // The file counts hull vertices and hullLength counts floats: a hull of 4 is stored as 8.
      m->hullLength = hull * 2;
      const std::string colour = Text(a, "color", "", where);
      if (!colour.empty()) m->colour = Colour(colour, where);
      // Needs both region and regionUVs, so it comes after they are set.
      m->UpdateUVs();
      return m.release();
    }
    if (type == "boundingbox") {
      // "color" is accepted here and for clipping, but it is not read.
      OnlyKeys(a, where, {"type", "vertexCount", "vertices", "color"});
      auto b = std::make_unique<RigBoundingBoxAttachment>(name);
      Polygon(a, b.get(), where);
      return b.release();
    }
    if (type == "clipping") {
      OnlyKeys(a, where, {"type", "end", "vertexCount", "vertices", "color"});
      auto c = std::make_unique<RigClippingAttachment>(name);
      Polygon(a, c.get(), where);
      // Runs after Polygon, which has made sure of at least three whole vertices.
      if (!Rig_PolygonIsConvex(c->vertices)) Fail(where + ": the clipping polygon is not convex, which is not supported");
      const std::string end = Text(a, "end", "", where);
      // Without "end" the end slot stays null; a name that is given but unknown is an error. This
      // lookup is one reason the slots are read before the skins.
      c->endSlot = end.empty() ? nullptr : data_->FindSlot(end);
      if (!end.empty() && c->endSlot == nullptr) Fail(where + ": end slot \"" + end + "\" does not exist");
      return c.release();
    }
    Fail(where + " is of type \"" + type + "\", which is not supported");
  }

  void ReadEvents(json_object* events) {
    if (events == nullptr) return;
    // The event's name is its key in the object, so there is no test for duplicates as there is
    // for bones and slots.
    json_object_object_foreach(events, name, e) {
      const std::string where = "event \"" + std::string(name) + "\"";
      if (!json_object_is_type(e, json_type_object)) Fail(where + " is not an object");
      OnlyKeys(e, where, {"int", "float", "string"});
      auto data = std::make_unique<RigEventData>();
      data->name = name;
      // These three values are the defaults that event keys in animations start from; see
      // ReadAnimation.
      data->intValue = Int32(e, "int", 0, where);
      data->floatValue = Number(e, "float", 0, where);
      data->stringValue = Text(e, "string", "", where);
      data_->events.push_back(std::move(data));
    }
  }

  // The keys of one timeline; `read` fills the values of key i.
  template <typename ReadKey>
  void Keys(json_object* list, RigTimeline* t, const std::string& where, std::initializer_list<const char*> allowed,
            ReadKey read) {
    // The list comes straight from a loop over the timelines, so its type has not been tested yet.
    if (!json_object_is_type(list, json_type_array)) Fail(where + " is not a list of keys");
    const size_t n = json_object_array_length(list);
    // Refusing an empty list means that every timeline kept has at least one key.
    if (n == 0) Fail(where + " has no keys");
    for (size_t i = 0; i < n; ++i) {
      json_object* key = json_object_array_get_idx(list, i);
      const std::string keyWhere = where + ", key " + std::to_string(i);
      if (!json_object_is_type(key, json_type_object)) Fail(keyWhere + " is not an object");
      OnlyKeys(key, keyWhere, allowed);
      const float time = Number(key, "time", 0, keyWhere);
      // Equal times are allowed; only a step back is refused. A missing time counts as 0, so it
      // passes on the first key but fails after a key at 0.5.
      if (time < 0 || (!t->times.empty() && time < t->times.back())) Fail(keyWhere + ": the times are not ascending");
      // Stored before `read` runs, because the event reader takes its time from times.back().
      t->times.push_back(time);
      // Linear is expressed by leaving "curve" out. Attachment and event keys do not list it as
      // allowed, so OnlyKeys has already refused it there.
      json_object* curve = Member(key, "curve");
      if (curve != nullptr && !(json_object_is_type(curve, json_type_string) &&
                                strcmp(json_object_get_string(curve), "stepped") == 0))
        Fail(keyWhere + ": curves other than linear and \"stepped\" are not supported");
      // Written for every key, also when it is 0, so that stepped and times share one index.
      t->stepped.push_back(curve != nullptr ? 1 : 0);
      read(key, keyWhere);
    }
  }

  void ReadAnimation(const std::string& name, json_object* a) {
    const std::string where = "animation \"" + name + "\"";
    if (!json_object_is_type(a, json_type_object)) Fail(where + " is not an object");
    OnlyKeys(a, where, {"bones", "slots", "events"});
    auto anim = std::make_unique<RigAnimation>();
    anim->name = name;
    json_object* bones = Typed(a, "bones", json_type_object, where);
    if (bones != nullptr) {
      json_object_object_foreach(bones, boneName, timelines) {
        // Bones and slots are looked up once here; the timeline keeps only the index as its
        // target.
        const RigBoneData* bone = data_->FindBone(boneName);
        const std::string bw = where + ", bone \"" + boneName + "\"";
        if (bone == nullptr) Fail(bw + " does not exist");
        if (!json_object_is_type(timelines, json_type_object)) Fail(bw + " is not an object");
        // After this test the kind can be only one of these three, which is why the last branch
        // below needs to tell apart just scale and translate.
        OnlyKeys(timelines, bw, {"rotate", "translate", "scale"});
        json_object_object_foreach(timelines, kind, keys) {
          RigTimeline t;
          t.target = bone->index;
          const std::string tw = bw + ", " + kind;
          if (strcmp(kind, "rotate") == 0) {
            t.kind = RigTimelineKind::Rotate;
            // The callback adds exactly one float per key, two for translate and scale, and four
            // for colour. These counts must agree with RigTimeline::Stride.
            Keys(keys, &t, tw, {"time", "angle", "curve"},
                 [&](json_object* k, const std::string& kw) { t.values.push_back(Number(k, "angle", 0, kw)); });
          } else {
            const bool scale = strcmp(kind, "scale") == 0;
            t.kind = scale ? RigTimelineKind::Scale : RigTimelineKind::Translate;
            Keys(keys, &t, tw, {"time", "x", "y", "curve"}, [&](json_object* k, const std::string& kw) {
              // A missing axis takes the value that changes nothing: 1 for scale, 0 for translate.
              // A scale key with only x = 2 is stored as 2, 1.
              t.values.push_back(Number(k, "x", scale ? 1.0f : 0.0f, kw));
              t.values.push_back(Number(k, "y", scale ? 1.0f : 0.0f, kw));
            });
          }
          // Moved only after Keys has returned, because the callbacks fill t by reference.
          anim->timelines.push_back(std::move(t));
        }
      }
    }
    json_object* slots = Typed(a, "slots", json_type_object, where);
    if (slots != nullptr) {
      json_object_object_foreach(slots, slotName, timelines) {
        const RigSlotData* slot = data_->FindSlot(slotName);
        const std::string sw = where + ", slot \"" + slotName + "\"";
        if (slot == nullptr) Fail(sw + " does not exist");
        if (!json_object_is_type(timelines, json_type_object)) Fail(sw + " is not an object");
        OnlyKeys(timelines, sw, {"attachment", "color"});
        json_object_object_foreach(timelines, kind, keys) {
          RigTimeline t;
          t.target = slot->index;
          const std::string tw = sw + ", " + kind;
          if (strcmp(kind, "attachment") == 0) {
            t.kind = RigTimelineKind::Attachment;
            // A key without a name, or with a null one, stores an empty string, which empties the
            // slot.
            Keys(keys, &t, tw, {"time", "name"},
                 [&](json_object* k, const std::string& kw) { t.names.push_back(Text(k, "name", "", kw)); });
          } else {
            t.kind = RigTimelineKind::Colour;
            Keys(keys, &t, tw, {"time", "color", "curve"}, [&](json_object* k, const std::string& kw) {
              // A key without a colour is opaque white. An empty string is not the same as a
              // missing one here: Colour refuses it for its length.
              const RigColour c = Colour(Text(k, "color", "ffffffff", kw), kw);
              t.values.insert(t.values.end(), {c.r, c.g, c.b, c.a});
            });
          }
          anim->timelines.push_back(std::move(t));
        }
      }
    }
    json_object* events = Typed(a, "events", json_type_array, where);
    if (events != nullptr) {
      // All events of the animation share one timeline. Its target stays 0 and refers to no bone
      // or slot.
      RigTimeline t;
      t.kind = RigTimelineKind::Event;
      Keys(events, &t, where + ", events", {"time", "name", "int", "float", "string"},
           [&](json_object* k, const std::string& kw) {
             RigEvent e;
             const std::string eventName = Text(k, "name", "", kw);
             e.data = data_->FindEvent(eventName);
             if (e.data == nullptr) Fail(kw + ": event \"" + eventName + "\" is not defined");
             e.time = t.times.back();
             // A key that leaves out int or float takes the value from the event's definition.
             e.intValue = Int32(k, "int", e.data->intValue, kw);
             e.floatValue = Number(k, "float", e.data->floatValue, kw);
             // The string is not filled in from the definition. This flag records whether the key
             // has its own, which an empty stringValue alone could not tell, as the key may hold
             // "".
             e.hasString = Member(k, "string") != nullptr;
             e.stringValue = Text(k, "string", "", kw);
             t.events.push_back(std::move(e));
           });
      anim->timelines.push_back(std::move(t));
    }
    // The times ascend, so the last key of a timeline is its latest. The duration is the greatest
    // of these: a rotation ending at 1.5 and an event at 2 give 2. An animation without timelines
    // lasts 0.
    for (const RigTimeline& t : anim->timelines)
      if (!t.times.empty()) anim->duration = std::max(anim->duration, t.times.back());
    data_->animations.push_back(std::move(anim));
  }

  RigSkeletonData* data_;
  const RigAtlas* atlas_;
};

}  // namespace

// Parses the text into a json-c tree, has Reader copy it into new data, and releases the tree
// whether or not that succeeds. The caller owns the result, which points into the atlas. *error is
// written only on failure, and `error` must not be null.
RigSkeletonData* Rig_ReadSkeletonJson(const char* text, size_t length, const RigAtlas* atlas, std::string* error) {
  // The tokener takes the length as an int, so anything longer would turn negative in the cast
  // below.
  if (length > 0x7fffffff) {
    *error = "the skeleton text is too long";
    return nullptr;
  }
  json_tokener* tokener = json_tokener_new();
  json_object* root = json_tokener_parse_ex(tokener, text, int(length));
  const json_tokener_error status = json_tokener_get_error(tokener);
  // The parser stops at the end of the first complete value and reports success even when bytes
  // are left, so those have to be checked here.
  if (root != nullptr && status == json_tokener_success && size_t(json_tokener_get_parse_end(tokener)) < length) {
    // Only white space may follow the object.
    for (size_t i = json_tokener_get_parse_end(tokener); i < length; ++i)
      if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t' && text[i] != '\0') {
        // Drops the tree and clears the pointer, so that trailing text takes the same error path
        // as a failed parse.
        json_object_put(root);
        root = nullptr;
        break;
      }
  }
  if (root == nullptr) {
    *error = std::string("the skeleton is not valid JSON: ") +
             (status != json_tokener_success ? json_tokener_error_desc(status) : "text follows the object");
    json_tokener_free(tokener);
    return nullptr;
  }
  // The tree does not depend on the tokener, so the tokener can go before the tree is read.
  json_tokener_free(tokener);
  // Held in a unique_ptr so that a failure halfway through frees all that was read; the caller
  // gets a complete skeleton or none.
  auto data = std::make_unique<RigSkeletonData>();
  try {
    Reader(data.get(), atlas).Read(root);
  } catch (const ReadError& e) {
    *error = e.text;
    json_object_put(root);
    return nullptr;
  }
  // Nothing in the data points into the tree, as names and numbers were copied, so it can be
  // released before the data is returned.
  json_object_put(root);
  return data.release();
}
