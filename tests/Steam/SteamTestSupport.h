// The Steam link started against the tests' Steam library, in a temporary
// save area: each test starts the link (app id -480, so no app id file is
// written beside the test program), drives it with the library's control
// calls and reads the asynchronous events it posts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FakeSteam.h"
#include "Function/Function_Data_Structures.h"
#include "IO/Linux/LoadSave_Request.h"
#include "IO/save_area_fixture.h"
#include "Runner/GameData_State.h"
#include "Steam/Steam_Main.h"
#include "Support/Support_Data_Structures.h"

namespace steamtest {

// A map's entries as text: strings as they are, reals with %.17g, int64
// values with an "L" after them.
using Entries = std::map<std::string, std::string>;

inline Entries MapEntries(int32_t map) {
  Entries entries;
  CDS_Map* m = DSMap_Get(map);
  for (DSMapElement* e = m != nullptr ? m->FindFirst() : nullptr; e != nullptr; e = m->Next(e)) {
    char text[64];
    std::string value;
    switch (RValue_Kind(&e->value)) {
      case VALUE_STRING: value = RValue_StringText(&e->value); break;
      case VALUE_INT64:
        snprintf(text, sizeof text, "%lldL", static_cast<long long>(e->value.v64));
        value = text;
        break;
      default:
        snprintf(text, sizeof text, "%.17g", e->value.val);
        value = text;
    }
    entries[RValue_StringText(&e->key)] = value;
  }
  return entries;
}

class SteamTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    FakeSteam_Reset();
    g_Header.storeAppId = static_cast<uint32_t>(-480);
  }

  void TearDown() override {
    if (Steam_IsInitialised()) {
      testing::internal::CaptureStdout();
      Steam_Shutdown();
      testing::internal::GetCapturedStdout();
    }
    Request_FreeAll();
    SaveAreaTest::TearDown();
  }

  // Starts the link; what it printed.
  std::string Start() {
    testing::internal::CaptureStdout();
    Steam_Init();
    return testing::internal::GetCapturedStdout();
  }

  // One frame's pump; what it printed.
  static std::string Pump() {
    testing::internal::CaptureStdout();
    Steam_Process();
    return testing::internal::GetCapturedStdout();
  }

  template <typename Event>
  static void PostCallback(const Event& event) {
    FakeSteam_PostCallback(Event::k_iCallback, &event, static_cast<int32_t>(sizeof event));
  }
  template <typename Result>
  static void PostResult(SteamAPICall_t call, const Result& result, bool ioFailure = false) {
    FakeSteam_PostCallResult(call, &result, static_cast<int32_t>(sizeof result), ioFailure);
  }

  // The maps of the events posted for event 69 since the last call, oldest
  // first (the request list keeps them until the test ends).
  std::vector<Entries> TakeSteamEvents() {
    std::vector<Entries> events;
    for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) {
      auto* posted = dynamic_cast<PostedEvent*>(c);
      if (posted == nullptr || posted->event != 69 || !taken_.insert(c->id).second) continue;
      events.push_back(MapEntries(posted->map));
    }
    return events;
  }

  std::set<int32_t> taken_;

  static std::string Calls() { return FakeSteam_Calls(); }
};

}  // namespace steamtest
