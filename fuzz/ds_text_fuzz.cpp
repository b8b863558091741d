// Data-structure text from anywhere (files, INI values, the network) into
// every kind of structure. A read either refuses the text and leaves the
// structure as it was, or accepts it; what an accepted structure writes reads
// back, and after one such pass (which settles texts cut short at a NUL and
// keys given twice) writing and reading reproduce the text exactly. Writing
// always makes the current format: a list read with the legacy flag is read
// back without it, as the legacy reading takes every record for a kind, a
// double and a text, which a written record is not. A map's order follows
// its keys' hashes, and an array key hashes as its reference: maps are
// compared as their sets of written pairs, whatever their order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "Platform/MemoryManager.h"
#include "Support/MemoryStream.h"
#include "Support/Support_Data_Structures.h"

namespace {

// What must be equal after the settling pass: the written text, or for a
// map its pairs as written, in sorted order.
template <class T>
std::string Settled(const T& structure) {
  char* text = structure.Write();
  std::string kept = text;
  MemFree(text);
  return kept;
}

template <>
std::string Settled(const CDS_Map& map) {
  std::vector<std::string> pairs;
  for (const DSMapElement* e = map.FindFirst(); e != nullptr; e = e->next) {
    MemoryStream s;
    DS_WriteValue(&s, &e->key);
    DS_WriteValue(&s, &e->value);
    char* text = DS_StreamText(&s);
    pairs.emplace_back(text);
    MemFree(text);
  }
  std::sort(pairs.begin(), pairs.end());
  std::string all;
  for (const std::string& p : pairs) all += p + ",";
  return all;
}

template <class T, class Make, class Read, class Reread>
void Check(const char* text, Make make, Read read, Reread reread) {
  T* fresh = make();
  char* before = fresh->Write();
  if (!read(*fresh, text)) {
    char* after = fresh->Write();
    if (strcmp(before, after) != 0) abort();  // a refused text changed the structure
    MemFree(after);
  } else {
    char* written = fresh->Write();
    T* again = make();
    if (!reread(*again, written)) abort();
    char* settled = again->Write();
    T* third = make();
    if (!reread(*third, settled)) abort();
    if (Settled(*again) != Settled(*third)) abort();
    MemFree(written);
    MemFree(settled);
    delete again;
    delete third;
  }
  MemFree(before);
  delete fresh;
}

template <class T, class Make, class Read>
void Check(const char* text, Make make, Read read) {
  Check<T>(text, make, read, read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  Check<CDS_Stack>(t, [] { return new CDS_Stack(); }, [](CDS_Stack& s, const char* x) { return s.Read(x, false); });
  Check<CDS_Queue>(t, [] { return new CDS_Queue(); }, [](CDS_Queue& s, const char* x) { return s.Read(x, false); });
  Check<CDS_List>(t, [] { return new CDS_List(); }, [](CDS_List& s, const char* x) { return s.Read(x, false); });
  Check<CDS_List>(
      t, [] { return new CDS_List(); }, [](CDS_List& s, const char* x) { return s.Read(x, true); },
      [](CDS_List& s, const char* x) { return s.Read(x, false); });
  Check<CDS_Map>(t, [] { return new CDS_Map(); }, [](CDS_Map& s, const char* x) { return s.Read(x); });
  Check<CDS_Priority>(t, [] { return new CDS_Priority(); },
                      [](CDS_Priority& s, const char* x) { return s.Read(x, false); });
  Check<CDS_Grid>(t, [] { return new CDS_Grid(1, 1); }, [](CDS_Grid& s, const char* x) { return s.Read(x, false); });
  return 0;
}
