// Paths: control points joined straight or smoothly, open or closed, and the
// dense list of computed points with their running distance from which a
// position at a fraction of the path is interpolated.
#pragma once

#include <cstdint>

struct PathControlPoint {
  float x, y, speed;  // speed in percent, 100 for normal speed
};

struct PathComputedPoint {
  float x, y, speed, distance;  // distance along the path from its start
};

class CPath {
 public:
  CPath();
  ~CPath();
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  void Assign(const CPath* other);
  const PathControlPoint& GetPoint(int32_t index) const;
  void SetKind(int32_t kind);
  void SetClosed(bool closed);
  void SetPrecision(int32_t precision);
  void Clear();
  int32_t AddPoint(float x, float y, float speed);
  void InsertPoint(int32_t index, float x, float y, float speed);
  void ChangePoint(int32_t index, float x, float y, float speed);
  void DeletePoint(int32_t index);
  void Reverse();
  void Shift(float dx, float dy);
  void Mirror();
  void Flip();
  void Rotate(float angle);
  void Rescale(float sx, float sy);
  void Append(const CPath* other);

  void GetPosition(float t, float* x, float* y, float* speed) const;
  float GetX(float t) const;
  float GetY(float t) const;
  float GetSpeed(float t) const;

  float GetLength() const {
    Refresh();
    return length_;
  }
  float GetTime() const {
    Refresh();
    return time_;
  }
  int32_t GetCount() const { return count_; }
  int32_t GetKind() const { return kind_; }
  bool GetClosed() const { return closed_ != 0; }
  int32_t GetPrecision() const { return precision_; }
  int32_t GetComputedCount() const {
    Refresh();
    return computedCount_;
  }
  const PathComputedPoint& GetComputed(int32_t i) const {
    Refresh();
    return computed_[i];
  }

  // Filled from a record of the data file (kind and precision kept as read).
  void SetFromRecord(int32_t kind, bool closed, int32_t precision, const PathControlPoint* points, int32_t count);

 private:
  // A change to the points or settings only marks the computed form stale;
  // it is worked out again when next read, so that building a path point by
  // point computes it once.
  void Compute() { stale_ = true; }
  void Refresh() const {
    if (stale_) Recompute();
  }
  void Recompute() const;
  void ComputeStraight() const;
  void ComputeSmooth() const;
  void Piece(int32_t k, PathControlPoint s, PathControlPoint m, PathControlPoint e) const;
  void AddComputed(float x, float y, float speed) const;
  void ReservePoints(int32_t n);
  template <typename F>
  void TransformAboutCentre(F change);

  int32_t capacity_ = 0;
  PathControlPoint* points_ = nullptr;
  mutable int32_t computedCapacity_ = 0;
  mutable PathComputedPoint* computed_ = nullptr;
  int32_t count_ = 0;
  int32_t kind_ = 0;
  int32_t closed_ = 1;
  int32_t precision_ = 4;
  mutable int32_t computedCount_ = 0;
  mutable float length_ = 0.0f;
  mutable float time_ = 0.0f;
  mutable bool stale_ = false;
};

// The path table.
bool Path_Load(uint8_t* data, uint32_t length, uint8_t* image);
void Path_Free();
void Path_FreeAll();
int32_t Path_GetCount();
int32_t Path_CountLive();
bool Path_Exists(int32_t index);
CPath* Path_Get(int32_t index);
const char* Path_GetName(int32_t index);
int32_t Path_Find(const char* name);
int32_t Path_Add();
bool Path_Delete(int32_t index);
int32_t Path_Duplicate(int32_t index);
bool Path_Assign(int32_t target, int32_t source);
void Path_ResetTable();

// Registers the PATH loader, the table reset and the path services instances use.
void Path_RegisterServices();
