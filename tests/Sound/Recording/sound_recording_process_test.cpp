// The runner playing tool-made games with its sound recorded: OpenAL Soft's
// wave-file backend writes the mix to a file while the game runs in real time,
// and the recording must hold what the game asked for. The games end
// themselves; their Ogg sounds are copied into the bundle beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"
#include "WaveFile.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;
namespace fs = std::filesystem;

constexpr int kRate = 48000;  // the recording's rate (alsoft-wave.conf)

class SoundRecordingTest : public runnerprocess::RunnerProcessTest {
 protected:
  void SetUp() override {
    RunnerProcessTest::SetUp();
    setenv("ALSOFT_CONF", ZQ_AUDIO_TEST_DIR "/alsoft-wave.conf", 1);
    soundDriver_ = "wave";
  }
  void TearDown() override {
    unsetenv("ALSOFT_CONF");
    RunnerProcessTest::TearDown();
  }

  // Runs the game with the named Ogg fixtures in its bundle (fixture, then
  // the name the game knows it by) and reads the recording's left channel.
  // Audio group files beside the game go into the bundle with it.
  RunResult Play(const char* game, const std::vector<std::pair<const char*, const char*>>& oggs,
                 const std::vector<std::string>& arguments = {"-noerrors"}) {
    fs::create_directories(folder_ / "assets");
    for (const auto& [fixture, name] : oggs)
      fs::copy_file(std::string(ZQ_OGG_FIXTURES) + "/" + fixture + ".ogg", folder_ / "assets" / name);
    const fs::path path = fs::path(ZQ_FIXTURE_GAMES) / game;
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
      if (entry.path().filename().string().rfind("audiogroup", 0) == 0)
        fs::copy_file(entry.path(), folder_ / "assets" / entry.path().filename());
    WriteGame("game.unx", ReadFile(path.c_str()));
    RunResult r = Run(arguments, true, 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
      if (entry.path().filename() == "zq-output.wav") left_ = WaveLeftChannel(ReadFile(entry.path().c_str()));
    return r;
  }

  // The loudest sample of the 10 ms from `at`.
  int StretchPeak(size_t at) const {
    int peak = 0;
    for (size_t i = at; i < at + kRate / 100; ++i) peak = std::max(peak, std::abs(static_cast<int>(left_[i])));
    return peak;
  }

  // Seconds of the recording in 10 ms stretches that reach the given level.
  double LoudSeconds(int level = 2000) const {
    int stretches = 0;
    for (size_t at = 0; at + kRate / 100 <= left_.size(); at += kRate / 100)
      if (StretchPeak(at) >= level) ++stretches;
    return stretches / 100.0;
  }

  // The first and one past the last sample that reach the level.
  std::pair<size_t, size_t> LoudSpan(int level = 2000) const {
    size_t first = 0, last = left_.size();
    while (first < left_.size() && std::abs(left_[first]) < level) ++first;
    while (last > first && std::abs(left_[last - 1]) < level) --last;
    return {first, last};
  }

  // Seconds of the recording that hold the level (a queued buffer of one
  // value, panned to the middle), give or take a little.
  double SecondsAt(int level) const {
    size_t n = 0;
    for (const int16_t sample : left_) n += std::abs(sample - level) <= 300;
    return static_cast<double>(n) / kRate;
  }

  // The loud stretches of the recording in seconds, 10 ms at a time; quiet
  // moments shorter than a twentieth of a second do not split a stretch.
  std::vector<double> LoudStretches(int level = 2000) const {
    std::vector<double> stretches;
    int loud = 0, quiet = 0;
    for (size_t at = 0; at + kRate / 100 <= left_.size(); at += kRate / 100) {
      if (StretchPeak(at) >= level) {
        loud += quiet + 1;
        quiet = 0;
      } else if (loud > 0 && ++quiet == 5) {
        stretches.push_back(loud / 100.0);
        loud = quiet = 0;
      }
    }
    if (loud > 0) stretches.push_back(loud / 100.0);
    return stretches;
  }

  // The tone's pitch from the median distance between rising crossings,
  // judged on the last sample that was not silent: on a loaded machine the
  // stream may starve for a moment, and the device writes zeros and resumes
  // at another phase, which must not read as a higher tone. 0 when there are
  // too few crossings to judge.
  double ToneHz(size_t first, size_t last) const {
    std::vector<size_t> periods;
    size_t previous = 0;
    bool below = false;
    for (size_t i = first; i < last; ++i) {
      if (left_[i] == 0) continue;
      if (below && left_[i] > 0) {
        if (previous != 0) periods.push_back(i - previous);
        previous = i;
      }
      below = left_[i] < 0;
    }
    if (periods.size() <= 100) return 0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return static_cast<double>(kRate) / static_cast<double>(periods[periods.size() / 2]);
  }

  // Expects the lines in the output in this order.
  static void ExpectInOrder(const std::string& output, const std::vector<const char*>& lines) {
    size_t at = 0;
    for (const char* line : lines) {
      const size_t found = output.find(line, at);
      ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << output;
      at = found + 1;
    }
  }

  // Writes a second of a 441 Hz mono 16-bit tone at 44100 Hz, peak 12000, as
  // a WAV file in the bundle.
  void WriteTone(const char* name) {
    constexpr uint32_t kFrames = 44100;
    std::string wav = "RIFF....WAVEfmt ";
    auto word = [&wav](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    word(16, 4), word(1, 2), word(1, 2), word(kFrames, 4), word(2 * kFrames, 4), word(2, 2), word(16, 2);
    wav += "data";
    word(2 * kFrames, 4);
    for (uint32_t i = 0; i < kFrames; ++i)
      word(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * M_PI * 441 * i / kFrames))), 2);
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    WriteGame(name, wav);
  }

  std::vector<int16_t> left_;
};

// A looping sound given up by sound_discard or sound_restore kept playing
// from its old slot, and once the sound was deleted or replaced the mixer read
// the freed file bytes (and then whatever the buffers made next put there).
// Each of the three sounds is heard for its 20 frames and then never again.
TEST_F(SoundRecordingTest, ASoundGivenUpAndThenDeletedFallsSilent) {
  WriteTone("tone.wav");
  RunResult r = Play("sound_given_up_then_deleted.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  const char* expected[] = {"\nlooping 0\n", "\ndiscarded and deleted\n", "\nlooping 1\n",
                            "\nrestored and deleted\n", "\nlooping 2\n", "\ndiscarded and replaced 0\n"};
  size_t at = 0;
  for (const char* line : expected) {
    const size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  int peak = 0;
  for (const int16_t sample : left_) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  // The tone alone (12000 panned to the middle) and never the fill bytes or
  // sounds left playing on top of each other.
  EXPECT_GT(peak, 6000);
  EXPECT_LT(peak, 10000);
  // Each sound falls silent for good at its delete: three loud stretches,
  // each followed by a tenth of a second or more of silence.
  int falls = 0, quiet = 0;
  bool heard = false;
  for (size_t at = 0; at + kRate / 100 <= left_.size(); at += kRate / 100) {
    if (StretchPeak(at) >= 2000) {
      heard = true;
      quiet = 0;
    } else if (heard && ++quiet == 10) {
      ++falls;
      heard = false;
    }
  }
  EXPECT_EQ(3, falls);
}

// A count at the top of the int range wrapped negative when the remainder by
// four was added, and building that many sources ended the process.
TEST_F(SoundRecordingTest, AChannelCountPastTheRangeIsHeldAtTheMost) {
  RunResult r = Play("audio_channels_huge.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Audio setting channel count to 1024\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Audio setting channel count to 2\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nplaying 4000")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nagain 4000")) << r.output;
  EXPECT_GT(LoudSeconds(), 0.3) << "the tone played after the counts was not heard";
}

// A destroyed stream that a sync group still plays stays with the group: its
// slot is not given to the next stream while the group lives.
TEST_F(SoundRecordingTest, AStreamPlayedByASyncGroupStaysUntilTheGroupGoes) {
  RunResult r = Play("audio_sync_stream_held.unx", {{"mono_1s", "tone.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  const char* expected[] = {"\nfirst 300000\n", "\nsecond 300001\n", "\nplaying 1\n", "\nthird 300000\n"};
  size_t at = 0;
  for (const char* line : expected) {
    const size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_GT(LoudSeconds(), 0.2);
}

// A stop and a start in one step start the group again.
TEST_F(SoundRecordingTest, ASyncGroupStoppedAndStartedInOneStepPlaysOn) {
  RunResult r = Play("audio_sync_restart.unx", {{"mono_1s", "tone.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nplaying 1\n")) << r.output;
  // 90 frames at 60 a second, the restart at the fifth.
  EXPECT_GT(LoudSeconds(), 1.0);
}

// A stem far louder than full scale clips to a square wave; a gain that is
// not a number is refused and the group plays on as before.
TEST_F(SoundRecordingTest, ALoudStemClipsAndANaNGainIsRefused) {
  RunResult r = Play("audio_sync_loud_stem.unx", {{"mono_1s", "tone.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("audio_sound_gain : gain nan is not a finite number\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\ngain 1000000\n")) << r.output;
  const auto [first, last] = LoudSpan();
  ASSERT_GT(last - first, static_cast<size_t>(kRate / 2)) << "less than half a second heard";
  // Over the whole tone, and over its last fifth of a second (after the NaN
  // gain was asked for): as much at the top as at the bottom.
  for (const size_t from : {first, last - kRate / 5}) {
    int high = 0, low = 0;
    for (size_t i = from; i < last; ++i) {
      high += left_[i] > 30000;
      low += left_[i] < -30000;
    }
    const double n = static_cast<double>(last - from);
    EXPECT_GT(high / n, 0.35) << "from " << from;
    EXPECT_GT(low / n, 0.35) << "from " << from;
  }
}

// Unloading an audio group waits for a sync group that plays one of its
// sounds: the group file holds the Ogg bytes the sync group decodes as it
// plays, so the looping sound goes on past its first pass, and the file goes
// once the sync group has stopped.
TEST_F(SoundRecordingTest, UnloadingAnAudioGroupWaitsForTheSyncGroupPlayingIt) {
  RunResult r = Play("audio_group_sync_unload/game.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  const char* expected[] = {"\nstarted 1\n", "\nAudio group 1 -> Unloading...\n", "\nunload 1\n",
                            "\nplaying 1\n", "\nAudio group 1 -> Unloaded\n", "\nloaded 0\n"};
  size_t at = 0;
  for (const char* line : expected) {
    const size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  // The 1 s sound loops from frame 3 to frame 130 at 60 frames a second.
  EXPECT_GT(LoudSeconds(), 1.6) << "the sync group fell silent after the sound's first pass";
}

// Every source of the pool streams, also when the channel count is not a
// multiple of the four streaming threads: 2 sources, then 6. A sync group
// made with 2 sources has room for a sound.
TEST_F(SoundRecordingTest, EverySourcePlaysAStreamedSoundWhateverTheChannelCount) {
  RunResult r = Play("audio_channel_streams/game.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("no streaming channel")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Too many sounds added to sync group")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nmember 0\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\ntwo 2\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nsix 6\n")) << r.output;
  EXPECT_GT(LoudSeconds(), 0.2);
}

// Member 0 gives the format even when its stream holds no sound: the stereo
// tone in member 1 is heard at its own 441 Hz.
// The legacy sound built-ins read each argument once, before they look the
// sound up: a valueOf that deletes the sound leaves it gone ("Sound does not
// exist."), where the volume was written into the freed record that the next
// sound took; a valueOf that throws leaves nothing played and no volume set.
TEST_F(SoundRecordingTest, LegacySoundBuiltinsReadTheirValuesOnceBeforeTheSound) {
  WriteTone("tone.wav");
  RunResult r = Play("legacy_sound_deleted_by_value.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"valueOf: delete 0 1\n", "Sound does not exist.",
                                              "after sound_volume 1\n"}))
      << r.output;
  // These two end with their room creation code.
  RunResult once = Play("legacy_sound_value_read_once.unx", {}, {"-headless", "-noerrors"});
  EXPECT_EQ(0, once.status) << once.output;
  size_t calls = 0;
  for (size_t at = once.output.find("valueOf called"); at != std::string::npos;
       at = once.output.find("valueOf called", at + 1))
    ++calls;
  EXPECT_EQ(3u, calls) << once.output;
  RunResult thrown = Play("legacy_sound_throwing_value.unx", {}, {"-headless", "-noerrors"});
  EXPECT_EQ(0, thrown.status) << thrown.output;
  EXPECT_NE(std::string::npos, thrown.output.find("\nisplaying after 0\n")) << thrown.output;
  EXPECT_EQ(std::string::npos, thrown.output.find("volume nan is not a finite number")) << thrown.output;
}

// The engine's audio built-ins given a value whose valueOf throws end with
// nothing done: the reader's 0 was taken as sound, emitter, group or sync
// group 0, so the game's looping voice was stopped, paused or its gain set,
// sound 0's pitch and the default listener mask changed, emitter 0 and sync
// group 0 freed, and sounds played and a queue made. The sound actions
// played and stopped sound 0 the same way.
TEST_F(SoundRecordingTest, AudioBuiltinsDoNothingWhenAValueThrows) {
  RunResult r = Play("audio_throwing_value.unx", {}, {"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  for (const char* name : {"audio_play_sound", "audio_play_sound_on", "audio_play_sound_at", "audio_stop_sound",
                           "audio_pause_sound", "audio_group_stop_all", "audio_channel_num", "audio_sound_gain",
                           "audio_sound_pitch", "audio_set_listener_mask", "audio_emitter_gain", "audio_emitter_free",
                           "audio_destroy_sync_group", "audio_create_play_queue", "action_sound",
                           "action_end_sound"}) {
    EXPECT_NE(std::string::npos, r.output.find(std::string("\n") + name + " caught\n")) << name << r.output;
    EXPECT_EQ(std::string::npos, r.output.find(std::string("\n") + name + " not stopped\n")) << name;
  }
  ExpectInOrder(r.output, {"\nvoice 400001\n", "\nplaying 1\n", "\npaused 0\n", "\nvoice gain 1\n",
                           "\nsound pitch 1\n", "\ndefault mask 1\n", "\nemitter gain 1\n", "\nemitter exists 1\n",
                           "\nnext sync group 1\n", "\nfirst queue 200000\n", "\nnext voice 400002\n"});
  EXPECT_EQ(std::string::npos, r.output.find("Audio setting channel count")) << r.output;
}

// The legacy sound resource built-ins given a value whose valueOf throws
// leave the sound table as it was: sound_delete deleted sound 0 and
// sound_replace replaced it, sound_add added an entry.
TEST_F(SoundRecordingTest, LegacySoundResourceBuiltinsDoNothingWhenAValueThrows) {
  RunResult r = Play("legacy_sound_resource_throwing_value.unx", {}, {"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"\nname 0 before sndTone\n", "\nsound_delete caught\n", "\nexists 0 1\n",
                           "\nsound_replace caught\n", "\nname 0 sndTone\n", "\nsound_add caught\n",
                           "\nname 1 <undefined>\n", "\nsound_isplaying caught\n"});
  EXPECT_EQ(std::string::npos, r.output.find("not stopped")) << r.output;
}

// A positional play on a voice that an emitter set to no listener used
// before took that voice's mask and pitch: it was silent, and the pitch read
// back was the emitter voice's. It plays for the default listener, with a
// voice pitch of 1, as a plain play does.
TEST_F(SoundRecordingTest, APositionalPlayOnAReusedVoiceIsHeardWithItsOwnMaskAndPitch) {
  RunResult r = Play("audio_play_at_reused_voice.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"\nemitter voice pitch 2\n", "\nplay_at voice mask 1\n", "\nplay_at voice pitch 1\n",
                           "\nplay_at playing 1\n"});
  EXPECT_GT(LoudSeconds(), 0.3);
}

// The CD built-ins read the tracks and positions they then ignore: texts for
// them are the wrong kind, reported as by any built-in, and the game ends.
TEST_F(SoundRecordingTest, CdTracksOfTheWrongKindAreReported) {
  RunResult r = Play("cd_play_wrong_kind.unx", {}, {"-headless", "-noerrors"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("cd_play argument 1 incorrect type (string) expecting a Number"))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("after cd_play")) << r.output;
}

// A sync group playing when the game restarts does not play on into the
// restarted game (it is no voice, and only voices were stopped).
TEST_F(SoundRecordingTest, ARestartStopsTheSyncGroups) {
  RunResult r = Play("sync_group_game_restart.unx", {{"mono_1s", "tone.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"restarting\n", "second run, group 0 playing 0\n"})) << r.output;
}

// A velocity that is no number, the emitter's or the listener's, makes no
// doppler shift: the voice plays its 0.2 s and ends like a plain one (a NaN
// pitch held it where it was, playing for ever).
TEST_F(SoundRecordingTest, AVelocityThatIsNoNumberLetsTheVoiceEnd) {
  for (const char* game : {"audio_nan_emitter_velocity.unx", "audio_nan_listener_velocity.unx"}) {
    SCOPED_TRACE(game);
    RunResult r = Play(game, {});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {"frame 30: plain playing/pos, emitter playing/pos 0 0 0 0",
                                                "frame 120: plain playing/pos, emitter playing/pos 0 0 0 0"}))
        << r.output;
  }
}

// Looping music whose stream holds no samples plays nothing and returns;
// the player rewound the empty stream for ever and the game never went on.
TEST_F(SoundRecordingTest, LoopingMusicWithNoSamplesReturnsAndStaysSilent) {
  RunResult r = Play("music_loop_empty.unx", {{"no_frames", "empty.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nafter sound_loop\n0\n")) << r.output;
}

TEST_F(SoundRecordingTest, AnEmptyFirstMemberStillGivesTheGroupItsFormat) {
  RunResult r = Play("audio_sync_empty_first.unx", {{"no_frames_stereo", "empty.ogg"}, {"stereo_1s", "stereo.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  const auto [first, last] = LoudSpan();
  ASSERT_GT(last - first, static_cast<size_t>(kRate / 2)) << "less than half a second heard";
  EXPECT_NEAR(441, ToneHz(first, last), 20);
}

// A play queue started on the mixer's shared play mask as the last play left
// it: after a sound played for another listener only, the queue was silent.
TEST_F(SoundRecordingTest, AQueueStartedAfterAPlayForAnotherListenerIsHeard) {
  RunResult r = Play("audio_queue_after_masked_play.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(0.0, SecondsAt(7071)) << "the sound for listener 2 was heard";
  EXPECT_GT(SecondsAt(-5657), 0.25) << r.output;
}

// A sync group's source took the play mask another play left, when the group
// started and when it resumed after a pause: both parts are heard.
TEST_F(SoundRecordingTest, ASyncGroupStartedAndResumedAfterAPlayForAnotherListenerIsHeard) {
  RunResult r = Play("audio_sync_after_masked_play.unx", {{"mono_1s", "tone.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nplaying 1\n")) << r.output;
  // Frames 1 to 40, the pause, then frames 50 to 90.
  const std::vector<double> stretches = LoudStretches();
  ASSERT_EQ(2u, stretches.size()) << testing::PrintToString(stretches);
  EXPECT_GT(stretches[0], 0.45);
  EXPECT_GT(stretches[1], 0.45);
}

// A stop of a play queue whose voice was not playing (never played, or
// stopped and then filled and played again in one step) waited for a tick
// that skipped the voice: the queue's buffers stayed on it, and every later
// play went to another voice with nothing queued. Each stop hands the queued
// buffers back at once and the queue plays what is queued after it.
TEST_F(SoundRecordingTest, AQueueStoppedWhenNotPlayingPlaysWhatIsQueuedNext) {
  RunResult r = Play("audio_queue_stops.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"\nstopped\n", "\nev 0 1\n", "\nev 1 1\n", "\nplayed ", "\nev 2 0\n", "\nstopped all\n",
                           "\nev 3 1\n", "\nplayed ", "\nev 4 0\n", "\nplayed ", "\nreplayed ", "\nev 5 1\n",
                           "\nev 6 0\n", "\nq3 playing 0\n"});
  EXPECT_EQ(std::string::npos, r.output.find("\nev 6 1\n")) << r.output;
  EXPECT_GT(SecondsAt(5657), 0.4) << "the never-played queue's next buffer";
  EXPECT_GT(SecondsAt(-5657), 0.4) << "the next buffer after audio_stop_all";
  EXPECT_GT(SecondsAt(11314), 0.25) << "the buffer queued with the stop";
}

// A queue given the voice an emitter's finished sound left played that
// sound's buffer (or, once it was freed, whatever buffer took its place)
// instead of its own.
TEST_F(SoundRecordingTest, AQueueOnAVoiceAnEmitterLeftPlaysItsOwnSamples) {
  RunResult r = Play("audio_queue_after_emitter.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nfreed 1\n")) << r.output;
  EXPECT_LT(SecondsAt(7071), 0.15) << "the emitter's sound was heard twice";
  EXPECT_EQ(0.0, SecondsAt(2121)) << "the buffer sound that was never played was heard";
  EXPECT_GT(SecondsAt(-5657), 0.15);
}

// A queue started on the voice a finished stream left kept the stream's mark,
// so the streams' update let the voice go while its source played on: the
// queue was not playing by its id, and stopping it did nothing.
TEST_F(SoundRecordingTest, AQueueOnAVoiceAStreamLeftPlaysUntilItIsStopped) {
  RunResult r = Play("audio_queue_after_stream.unx", {{"mono_1s", "tone.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"\nplaying 1\n", "\nstopped, playing 0\n"});
  // Frames 90 to 110 of the 2 s queue.
  EXPECT_GT(SecondsAt(5657), 0.2);
  EXPECT_LT(SecondsAt(5657), 0.6) << "the stop was not heard";
}

// A sync group's source is a mixer source the engine's pool let go: it kept
// the looping and the pitch of its last voice, so the group repeated its first
// block at twice the speed. The group plays its tone through, at its pitch.
TEST_F(SoundRecordingTest, ASyncGroupOnARecycledSourcePlaysAtItsOwnPitchAndMovesOn) {
  RunResult r = Play("audio_sync_recycled_source.unx", {{"mono_1s", "tone.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  const size_t at = r.output.find("\nposition ");
  ASSERT_NE(std::string::npos, at) << r.output;
  // Frame 70, 67 frames after the start.
  EXPECT_GT(std::stod(r.output.substr(at + 10)), 0.7) << r.output;
  const auto [first, last] = LoudSpan();
  ASSERT_GT(last - first, static_cast<size_t>(kRate / 2)) << "less than half a second heard";
  EXPECT_NEAR(441, ToneHz(first, last), 20);
}

// The legacy music player's source may be one a deleted sound played looping
// on: the music then repeated its first block until the game ended. It plays
// its second of tone once.
TEST_F(SoundRecordingTest, MusicAfterADeletedLoopingSoundPlaysOnce) {
  WriteTone("tone.wav");
  RunResult r = Play("sound_music_after_looping_sound.unx", {{"mono_1s", "theme.ogg"}});
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"\nlooping ", "\ndeleted\n", "\nmusic\n"});
  // The tone's first frames, then the music's second; the game runs 2 s, so
  // the recording ends quiet (a music that repeats sounds to the end). The
  // quiet end, not the loud time, tells: slow frames lengthen the tone.
  EXPECT_GT(LoudSeconds(), 0.8);
  const size_t quietEnd = left_.size() - LoudSpan().second;
  EXPECT_GT(quietEnd, static_cast<size_t>(kRate * 3 / 10)) << "the music did not end";
}

// A master volume below 0 is silence and one that is not finite is refused:
// the mixer refused the gain made from -1 and the looping tone played on at
// the gain made from the infinity before it.
TEST_F(SoundRecordingTest, ANegativeMasterVolumeSilencesLegacySounds) {
  RunResult r = Play("sound_global_volume_refused.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  ExpectInOrder(r.output, {"sound_global_volume : volume inf is not a finite number\n", "\nplaying 1\n"});
  ASSERT_GT(left_.size(), static_cast<size_t>(kRate / 4)) << r.output;
  EXPECT_EQ(0.0, LoudSeconds(500)) << "the tone was heard";
}

// An emitter gain that is not finite is refused: a sound of gain 0 played on
// the emitter had the gain 0 x infinity, which the mixer refused, and was
// heard at full. A queue played before its first buffer is queued gets the
// buffer, plays it, and no mixer error is reported for it.
TEST_F(SoundRecordingTest, AnInfiniteEmitterGainIsRefusedAndAQueuePlayedEarlyPlaysItsBuffer) {
  RunResult r = Play("audio_gain_refused.unx", {});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"audio_emitter_gain : gain inf is not a finite number\n",
                                              "\nqueued\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("OpenAL Error")) << r.output;
  EXPECT_EQ(0.0, SecondsAt(7071)) << "the sound of gain 0 was heard";
  EXPECT_GT(SecondsAt(-5657), 0.15) << "the queue was not heard";
}

}  // namespace
