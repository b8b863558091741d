// The "entries" JSON text of a 100-entry leaderboard download (names escaped,
// detail values in base64), against json-c building and printing the same
// objects from the same data.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstdio>
#include <string>

#include "Base/Base64.h"
#include "RatioPairs.h"
#include "Steam/Steam_API.h"
#include "Steam/Steam_Leaderboard.h"

namespace {

// Persona names as the library would give them: some with quotes.
class BenchFriends final : public ISteamFriends {
 public:
  // Each index gets a fixed name, so both benchmarks, which each build their own instance, see
  // identical text. Every seventh one, starting at 0, contains double quotes, as in Player "7" the
  // quoted, so that JSON escaping is part of the measured work.
  BenchFriends() {
    for (int i = 0; i < kLeaderboardMaxEntries; ++i) {
      snprintf(names_[i], sizeof names_[i], i % 7 == 0 ? "Player \"%d\" the quoted" : "Player number %d", i);
    }
  }
  const char* GetPersonaName() override { return names_[0]; }
  // The modulo keeps the index inside the table for large ids; the ids made by Scores() run from 0
  // upwards, so entry i gets name i.
  const char* GetFriendPersonaName(CSteamID user) override { return names_[user % kLeaderboardMaxEntries]; }
  void ActivateGameOverlay(const char*) override {}
  void ActivateGameOverlayToUser(const char*, CSteamID) override {}
  void ActivateGameOverlayToWebPage(const char*) override {}
  void ActivateGameOverlayToStore(AppId_t, int32_t) override {}
  bool RequestUserInformation(CSteamID, bool) override { return false; }

 private:
  char names_[kLeaderboardMaxEntries][48];
};

// Built on first use and kept for the life of the process, so both benchmarks read the same
// entries and the building cost stays outside their timed loops after the first call.
LeaderboardScoresBuffer* Scores() {
  static LeaderboardScoresBuffer* scores = [] {
    auto* s = new LeaderboardScoresBuffer{};
    s->count = kLeaderboardMaxEntries;
    for (int i = 0; i < kLeaderboardMaxEntries; ++i) {
      s->entries[i].user = static_cast<CSteamID>(i);
      s->entries[i].globalRank = i + 1;
      s->entries[i].score = 100000 - i * 37;
      // Even entries carry eight detail values and odd ones none, so both forms of entry are
      // produced. Entry 2, for example, holds the values 16 to 23. The values are filled in for
      // odd entries too, but their count of 0 marks them as absent.
      s->details[i].count = i % 2 == 0 ? 8 : 0;
      for (int k = 0; k < 8; ++k) s->details[i].values[k] = i * 8 + k;
    }
    return s;
  }();
  return scores;
}

void BM_LeaderboardJson(benchmark::State& state) {
  BenchFriends friends;
  std::string json;
  for (auto _ : state) {
    Leaderboard_EntriesJson(*Scores(), &friends, &json);
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(BM_LeaderboardJson);

void BM_JsonCReference(benchmark::State& state) {
  BenchFriends friends;
  const LeaderboardScoresBuffer& scores = *Scores();
  // Eight 4-byte details make 32 bytes, which is 44 base64 characters, well within this buffer. It
  // can be reused for each entry because json_object_new_string copies its text.
  char base64[400];
  for (auto _ : state) {
    json_object* root = json_object_new_object();
    json_object* entries = json_object_new_array();
    for (int i = 0; i < scores.count; ++i) {
      json_object* entry = json_object_new_object();
      json_object_object_add(entry, "name", json_object_new_string(friends.GetFriendPersonaName(scores.entries[i].user)));
      json_object_object_add(entry, "score", json_object_new_int(scores.entries[i].score));
      json_object_object_add(entry, "rank", json_object_new_int(scores.entries[i].globalRank));
      if (scores.details[i].count > 0) {
        Base64_Encode(scores.details[i].values, static_cast<size_t>(scores.details[i].count) * 4, base64);
        json_object_object_add(entry, "data", json_object_new_string(base64));
      }
      json_object_array_add(entries, entry);
    }
    // Adding an object to a parent hands over its reference, so root ends up owning the whole tree
    // and the single json_object_put below frees it.
    json_object_object_add(root, "entries", entries);
    // The text belongs to root and is valid only until root is released, so it has to be used
    // before json_object_put.
    const char* text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PLAIN);
    benchmark::DoNotOptimize(text);
    json_object_put(root);
  }
}
BENCHMARK(BM_JsonCReference);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_LeaderboardJson", "BM_JsonCReference");

}  // namespace
