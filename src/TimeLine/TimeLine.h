// Timelines: lists of moments, each a step number with code to run when an
// instance following the timeline reaches that step, and the table of
// timelines (loaded from the data file's TMLN chunk or added by scripts).
//
// Invariants:
// - The moments of a timeline are sorted by time and no two share a time.
// - A moment holds either an event record (one reference on it, so a moment
//   cleared while its code runs is freed when the code ends) or a script index.
// - A deleted timeline leaves its slot empty (null): indices of the other
//   timelines never change, and no slot refers to a destroyed timeline.
#pragma once

#include <cstdint>
#include <vector>

class CEvent;

class CTimeLine {
 public:
  CTimeLine() = default;
  virtual ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  int32_t GetCount() const { return int32_t(times_.size()); }
  // The event record of moment i; null outside the moments or for a script moment.
  CEvent* GetEvent(int32_t i) const;
  // The script index of moment i; -1 outside the moments or for an event moment.
  int32_t GetScript(int32_t i) const;
  // The time of moment i; 0 outside the moments.
  int32_t GetTime(int32_t i) const;

  void Clear();
  // Fills the timeline from a record at `offset` of the image; false when the
  // record or its moments lie outside it (the timeline is then left empty).
  bool Load(const uint8_t* image, uint32_t size, uint32_t offset);

  int32_t FindMoment(int32_t time) const;
  int32_t FirstMomentFrom(double position) const;
  int32_t LastMomentUpTo(double position) const;
  void InsertScriptMoment(int32_t time, int32_t script);
  void SetScriptMoment(int32_t time, int32_t script);
  void ClearMoment(int32_t time);

 private:
  struct Entry {
    CEvent* event;   // one reference held; null for a script moment
    int32_t script;  // -1 for an event moment
  };
  std::vector<Entry> entries_;
  std::vector<int32_t> times_;
};

void TimeLine_Free();
// The TMLN chunk loader: (chunk data, chunk length, file image).
bool TimeLine_Load(uint8_t* data, uint32_t length, uint8_t* image);
bool TimeLine_Prepare();
int32_t TimeLine_GetCount();
int32_t TimeLine_CountLive();
bool TimeLine_Exists(int32_t index);
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_Find(const char* name);
CTimeLine* TimeLine_Get(int32_t index);
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);
void TimeLine_FreeAll();

// Registers the chunk loader, the table reset and the name look-ups.
void TimeLine_RegisterServices();
