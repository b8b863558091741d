// The legacy sound layer on a mixer driven block by block: the RIFF WAVE
// loader, the four sources of a hardware sound, fades in whole frames, the
// sound table, the legacy and CD built-ins, and the music player's two
// buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "IO/LoadSave.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Sound_Main.h"
#include "Sound/Sound_Wave.h"
#include "Sound/ZQOpenAL/ContextFixture.h"
#include "Support/FrameTimer.h"
#include "Support/MemoryStream.h"

namespace fs = std::filesystem;

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body, uint32_t length) {
  out.insert(out.end(), id, id + 4);
  Put32(out, length);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}
std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
  std::vector<uint8_t> f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * channels * bits / 8);
  Put16(f, static_cast<uint16_t>(channels * bits / 8));
  Put16(f, bits);
  f.resize(f.size() + extra, 0);
  return f;
}
// RIFF WAVE bytes from chunks; the RIFF length is left as the chunks give it.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(chunks.size() + 4));
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}
// A plain 16-bit mono file of `frames` samples of `level`.
std::vector<uint8_t> Tone(uint32_t frames, int16_t level, uint32_t rate = 48000) {
  std::vector<uint8_t> data(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) memcpy(&data[i * 2], &level, 2);
  std::vector<uint8_t> chunks;
  Chunk(chunks, "fmt ", Format(1, 1, rate, 16), 16);
  Chunk(chunks, "data", data, static_cast<uint32_t>(data.size()));
  return Riff(chunks);
}

class SoundLegacyTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    g_Audio.enabled = false;
    g_Audio.noAudio = false;
    SND_ClearSlots();
    Sound_Clear();
    g_SoundHardware.masterVolume = 1.0f;
    g_SoundHardware.currentMusic.clear();
  }
  void TearDown() override {
    OggMusic::Release();
    Sound_Free();
    SND_ClearSlots();
    Function_Clear();
    ContextFixture::TearDown();
  }
  // A hardware slot over `bytes` (kept alive by the test).
  int32_t Slot(const std::vector<uint8_t>& bytes) {
    const int32_t slot = SND_AllocSlot(0);
    g_SoundHardware.slots[static_cast<size_t>(slot)].sound =
        SoundHardware_Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return slot;
  }
  HardwareSound* Hw(int32_t slot) { return g_SoundHardware.slots[static_cast<size_t>(slot)].sound.get(); }
  ALint State(ALuint source) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
  }
  ALint Offset(ALuint source) {
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    return offset;
  }
};

TEST_F(SoundLegacyTest, WaveLoaderTable) {
  const std::vector<uint8_t> four = {1, 2, 3, 4};
  std::vector<uint8_t> oddFirst, dataFirst, shortFormat, notPcm, bits24, truncated, mono16, stereo8, extraFormat;
  Chunk(oddFirst, "LIST", {9, 9, 9}, 3);  // an odd chunk and its pad byte
  Chunk(oddFirst, "fmt ", Format(1, 2, 22050, 16), 16);
  Chunk(oddFirst, "data", four, 4);
  Chunk(dataFirst, "data", four, 4);
  Chunk(dataFirst, "fmt ", Format(1, 1, 8000, 8), 16);
  Chunk(shortFormat, "fmt ", std::vector<uint8_t>(14, 1), 14);
  Chunk(notPcm, "fmt ", Format(3, 1, 8000, 32), 16);
  Chunk(bits24, "fmt ", Format(1, 1, 8000, 24), 16);
  Chunk(bits24, "data", {1, 2, 3, 4, 5, 6}, 6);
  // A data chunk that claims more than is left, though less than the whole file.
  Chunk(truncated, "fmt ", Format(1, 1, 8000, 16), 16);
  Chunk(truncated, "data", four, 20);
  Chunk(mono16, "fmt ", Format(1, 1, 8000, 16), 16);
  Chunk(mono16, "data", four, 4);
  Chunk(stereo8, "fmt ", Format(1, 2, 11025, 8), 16);
  Chunk(stereo8, "data", four, 4);
  Chunk(extraFormat, "fmt ", Format(1, 1, 44100, 8, 2), 18);
  Chunk(extraFormat, "data", four, 4);
  std::vector<uint8_t> notWave = Riff(mono16);
  memcpy(&notWave[8], "AVI ", 4);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int rate, bits, channels;  // 0: refused
  } cases[] = {
      {"mono 16-bit", Riff(mono16), 8000, 16, 1},
      {"stereo 8-bit", Riff(stereo8), 11025, 8, 2},
      {"odd chunk before the format", Riff(oddFirst), 22050, 16, 2},
      {"format with extra bytes", Riff(extraFormat), 44100, 8, 1},
      {"data before the format", Riff(dataFirst), 0, 0, 0},
      {"short format", Riff(shortFormat), 0, 0, 0},
      {"not PCM", Riff(notPcm), 0, 0, 0},
      {"24-bit", Riff(bits24), 0, 0, 0},
      {"truncated data chunk", Riff(truncated), 0, 0, 0},
      {"not WAVE", notWave, 0, 0, 0},
      {"three bytes", {'R', 'I', 'F'}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t buffer = WAV_LoadBuffer(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    if (c.rate == 0) {
      EXPECT_EQ(0u, buffer);
      continue;
    }
    ASSERT_NE(0u, buffer);
    ALint rate = 0, bits = 0, channels = 0, size = 0;
    alGetBufferi(buffer, AL_FREQUENCY, &rate);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_SIZE, &size);
    EXPECT_EQ(c.rate, rate);
    EXPECT_EQ(c.bits, bits);
    EXPECT_EQ(c.channels, channels);
    EXPECT_EQ(4, size);
    alDeleteBuffers(1, &buffer);
  }
  testing::internal::CaptureStdout();
  const std::vector<uint8_t> bad = Riff(truncated);
  EXPECT_EQ(nullptr, SoundHardware_Load(bad.data(), static_cast<uint32_t>(bad.size())));
  EXPECT_EQ("error on loading sfx\n", testing::internal::GetCapturedStdout());
}

TEST_F(SoundLegacyTest, TheFifthPlayRestartsTheFirstSource) {
  const std::vector<uint8_t> tone = Tone(48000, 4000);
  const int32_t slot = Slot(tone);
  HardwareSound* sound = Hw(slot);
  ASSERT_NE(nullptr, sound);
  for (int play = 0; play < 4; ++play) {
    SND_Play(nullptr, slot, false);
    EXPECT_EQ(AL_PLAYING, State(sound->sources[play]));
    Block(1000);
  }
  EXPECT_EQ(4000, Offset(sound->sources[0]));
  EXPECT_EQ(1000, Offset(sound->sources[3]));
  SND_Play(nullptr, slot, false);
  EXPECT_EQ(0, Offset(sound->sources[0]));
  EXPECT_EQ(3000, Offset(sound->sources[1]));
  EXPECT_TRUE(SND_IsPlaying(nullptr, slot));
  // A play sets the source's gain to the sound's gain times the master volume.
  SND_SetMasterVolume(0.5f);
  sound->gain = 0.5f;
  SND_Play(nullptr, slot, true);  // restarts the second
  EXPECT_FLOAT_EQ(0.25f, Source(sound->sources[1])->gain);
  EXPECT_TRUE(Source(sound->sources[1])->looping);
  SND_Stop(nullptr, slot);
  EXPECT_FALSE(SND_IsPlaying(nullptr, slot));
  EXPECT_FALSE(SND_IsPlaying(nullptr, slot + 1));  // no such slot
}

TEST_F(SoundLegacyTest, FadesTakeWholeFramesAtTheGameSpeed) {
  const std::vector<uint8_t> tone = Tone(4800, 4000);
  const int32_t slot = Slot(tone);
  HardwareSound* sound = Hw(slot);
  const bool flag = FrameTimerGameFlag;
  FrameTimerGameFlag = true;
  const struct {
    int32_t ms, speed, ticks;
  } cases[] = {{1000, 30, 30}, {1000, 2000, 1000}, {0, 30, 1}, {2000, 60, 125}, {10, 30, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ms) + " ms at " + std::to_string(c.speed));
    FrameTimer_SetFps(&GlobalFrameTimer, c.speed);
    sound->gain = 1.0f;
    SND_SetVolume(slot, c.ms, 0.0);
    EXPECT_EQ(c.ticks, sound->fadeTicks);
    EXPECT_FLOAT_EQ(-1.0f / static_cast<float>(c.ticks), sound->fadeStep);
  }
  // A fade over 30 frames moves the playing source's gain with the sound's.
  FrameTimer_SetFps(&GlobalFrameTimer, 30);
  sound->gain = 1.0f;
  SND_Play(nullptr, slot, true);
  SND_SetVolume(slot, 1000, 0.25);
  for (int tick = 0; tick < 10; ++tick) SoundHardware_Tick();
  EXPECT_NEAR(0.75f, Source(sound->sources[0])->gain, 1e-5);
  EXPECT_NEAR(1.0f, Source(sound->sources[1])->gain, 1e-5);  // not playing: left alone
  for (int tick = 0; tick < 25; ++tick) SoundHardware_Tick();
  EXPECT_NEAR(0.25f, sound->gain, 1e-5);
  EXPECT_EQ(0, sound->fadeTicks);
  // A fade to silence ends at silence: thirty float steps of -1/30 add up to
  // a little below or above 0, and the mixer refuses a negative gain. The
  // music's fade alike.
  const int32_t music = SND_AllocSlot(1);
  g_SoundHardware.musicVolume = 1.0f;
  sound->gain = 1.0f;
  SND_SetVolume(slot, 1000, 0.0);
  SND_SetVolume(music, 1000, 0.0);
  for (int tick = 0; tick < 30; ++tick) SoundHardware_Tick();
  EXPECT_EQ(0.0f, sound->gain);
  EXPECT_EQ(0.0f, Source(sound->sources[0])->gain);
  EXPECT_EQ(0.0f, g_SoundHardware.musicVolume);
  EXPECT_EQ(AL_NO_ERROR, alGetError());
  g_SoundHardware.musicVolume = 1.0f;
  FrameTimerGameFlag = flag;
}

TEST_F(SoundLegacyTest, TheOlderSerialisedForm) {
  const struct {
    int32_t version;
    bool hasData, loads, keepsData;
  } cases[] = {{800, true, true, true}, {600, true, true, false}, {800, false, true, false}, {700, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    MemoryStream stream;
    stream.WriteInt32(c.version);
    stream.WriteInt32(2);
    stream.WriteString(".wav");
    stream.WriteString("boom.wav");
    stream.WriteBool(c.hasData);
    if (c.hasData) {
      stream.WriteInt32(3);
      stream.WriteBytes("abc", 3);
    }
    stream.WriteInt32(5);
    stream.WriteReal(0.75);
    stream.WriteReal(-0.5);
    stream.WriteBool(false);
    stream.SetPosition(0);
    CSound sound;
    ASSERT_EQ(c.loads, sound.LoadFromStream(&stream));
    if (!c.loads) continue;
    EXPECT_EQ(2, sound.kind);
    EXPECT_EQ(".wav", sound.extension);
    EXPECT_EQ("boom.wav", sound.fileName);
    EXPECT_EQ(5, sound.effects);
    EXPECT_DOUBLE_EQ(0.75, sound.volume);
    EXPECT_DOUBLE_EQ(-0.5, sound.pan);
    EXPECT_FALSE(sound.preload);
    ASSERT_EQ(c.keepsData, sound.data != nullptr);
    if (c.keepsData) {
      EXPECT_EQ(0, memcmp("abc", sound.data->GetData(), 3));
    }
  }
  // A data block longer than what is left is refused.
  MemoryStream stream;
  stream.WriteInt32(800);
  stream.WriteInt32(0);
  stream.WriteString("");
  stream.WriteString("");
  stream.WriteBool(true);
  stream.WriteInt32(1000);
  stream.SetPosition(0);
  CSound sound;
  EXPECT_FALSE(sound.LoadFromStream(&stream));
}

TEST_F(SoundLegacyTest, PauseAllAndNoAudio) {
  const std::vector<uint8_t> tone = Tone(48000, 4000);
  const int32_t slot = Slot(tone);
  HardwareSound* sound = Hw(slot);
  SND_Play(nullptr, slot, false);
  SND_PauseAll();
  EXPECT_TRUE(g_SoundHardware.slots[static_cast<size_t>(slot)].paused);
  EXPECT_EQ(AL_PAUSED, State(sound->sources[0]));
  SND_ResumeAll();
  EXPECT_FALSE(g_SoundHardware.slots[static_cast<size_t>(slot)].paused);
  EXPECT_EQ(AL_PLAYING, State(sound->sources[0]));
  // With "-noaudio" nothing plays, stops or fades, and every query says no.
  g_Audio.noAudio = true;
  EXPECT_FALSE(SND_IsPlaying(nullptr, slot));
  SND_Stop(nullptr, slot);
  SND_SetVolume(slot, 1000, 0.0);
  EXPECT_EQ(0, sound->fadeTicks);
  EXPECT_EQ(nullptr, SoundHardware_Load(tone.data(), static_cast<uint32_t>(tone.size())));
  g_Audio.noAudio = false;
  EXPECT_EQ(AL_PLAYING, State(sound->sources[0]));
}

class SoundTableTest : public SoundLegacyTest {
 protected:
  void SetUp() override {
    SoundLegacyTest::SetUp();
    char pattern[] = "/tmp/zq-legacy-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    home_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    fs::current_path(folder_);
    setenv("HOME", pattern, 1);
    SaveArea_SetGameName("legacy");
    tone_ = Tone(4800, 4000);
    ASSERT_TRUE(File_WriteSave("beep.wav", tone_.data(), tone_.size()));
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    Function_Clear();
    Sound_Register();
    Sound_RegisterResourceFamily();
  }
  void TearDown() override {
    Error_Reset();
    g_Error.suppressed = false;
    SoundLegacyTest::TearDown();
    fs::current_path(previous_);
    setenv("HOME", home_.c_str(), 1);
    fs::remove_all(folder_);
  }
  // The text of the last report or error shown, "" for none.
  std::string Reported() {
    const std::string m = g_Error.scriptFlag && g_Error.last != nullptr && g_Error.last->text != nullptr
                              ? g_Error.last->text
                              : "";
    Error_Reset();
    g_Error.suppressed = true;
    return m;
  }
  RValue Call(const char* name, std::vector<double> numbers, double prepared = -7) {
    std::vector<RValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) RValue_MakeReal(&args[i], numbers[i]);
    return CallValues(name, args, prepared);
  }
  RValue CallValues(const char* name, std::vector<RValue>& args, double prepared = -7) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    const char* found = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argCount = 0;
    Function_GetEntry(index, &found, &handler, &argCount);
    RValue result;
    RValue_MakeReal(&result, prepared);
    handler(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
  }

  fs::path folder_, previous_;
  std::string home_;
  std::vector<uint8_t> tone_;
};

TEST_F(SoundTableTest, AddDeleteFindAndNames) {
  EXPECT_EQ(0, Sound_Add("beep.wav", 0, true));
  EXPECT_EQ(1, Sound_Add("beep.wav", 0, false));
  EXPECT_EQ(-1, Sound_Add("none.wav", 0, true));  // the index and name stay
  EXPECT_EQ(3, Sound_Count());
  EXPECT_STREQ("none.wav", Sound_GetName(2));
  EXPECT_EQ(".wav", Sound_Get(0)->extension);
  EXPECT_EQ("beep.wav", Sound_Get(0)->fileName);
  EXPECT_GE(Sound_Get(0)->slot, 0);   // preloaded
  EXPECT_EQ(-1, Sound_Get(1)->slot);  // loaded at its first play
  EXPECT_EQ(0, Sound_Find("beep.wav"));
  EXPECT_TRUE(Sound_Delete(0));
  EXPECT_FALSE(Sound_Delete(0));
  EXPECT_STREQ("<undefined>", Sound_GetName(0));
  EXPECT_EQ(1, Sound_Find("beep.wav"));  // deleted sounds are skipped
  EXPECT_EQ(3, Sound_Add("beep.wav", 0, true));  // appended after a delete
  EXPECT_FALSE(Sound_Replace(4, "beep.wav", 0, true));
  EXPECT_TRUE(Sound_Replace(1, "beep.wav", 2, true));
  EXPECT_EQ(2, Sound_Get(1)->kind);
  EXPECT_STREQ("beep.wav", Sound_GetName(1));
}

// A record that outlives an emptied slot table (a second SND_Init) holds an
// index that a newer sound may now have: deleting the record leaves that
// sound's buffer alone, and the record's next play loads it into a slot of
// its own.
TEST_F(SoundTableTest, ARecordFromBeforeTheSlotTableWasEmptiedLeavesItsOldSlotAlone) {
  ASSERT_EQ(0, Sound_Add("beep.wav", 0, true));
  ASSERT_EQ(1, Sound_Add("beep.wav", 0, true));
  const int32_t oldSlot = Sound_Get(0)->slot;
  ASSERT_GE(oldSlot, 0);
  SND_ClearSlots();
  ASSERT_EQ(2, Sound_Add("beep.wav", 0, true));
  CSound* newer = Sound_Get(2);
  ASSERT_EQ(oldSlot, newer->slot);  // the first free entry again
  HardwareSound* hw = Hw(newer->slot);
  ASSERT_NE(nullptr, hw);
  EXPECT_TRUE(Sound_Delete(0));
  EXPECT_EQ(hw, Hw(newer->slot));
  ALuint buffer = 0;
  alGetSourcei(hw->sources[0], AL_BUFFER, reinterpret_cast<ALint*>(&buffer));
  EXPECT_EQ(hw->buffer, buffer);
  EXPECT_TRUE(alIsBuffer(hw->buffer));
  // The other surviving record gets a slot of its own.
  const int32_t own = Sound_Get(1)->GetSoundId();
  EXPECT_GE(own, 0);
  EXPECT_NE(newer->slot, own);
  SND_Play(nullptr, newer->slot, false);
  EXPECT_TRUE(SND_IsPlaying(nullptr, newer->slot));
  EXPECT_FALSE(SND_IsPlaying(nullptr, own));
}

TEST_F(SoundTableTest, LegacyBuiltIns) {
  FrameTimerGameFlag = false;  // no room: a game speed of 30
  ASSERT_EQ(0, Sound_Add("beep.wav", 0, false));
  CSound* sound = Sound_Get(0);
  // The engine serves the game: nothing happens and nothing is reported.
  g_Audio.enabled = true;
  EXPECT_EQ(-7, Call("sound_play", {0}).val);
  EXPECT_EQ(-7, Call("sound_play", {9}).val);
  EXPECT_EQ(-7, Call("sound_isplaying", {0}).val);
  EXPECT_EQ("", Reported());
  EXPECT_EQ(-1, sound->slot);
  g_Audio.enabled = false;
  // A sound that does not exist.
  Call("sound_play", {9});
  EXPECT_NE(std::string::npos, Reported().find("Sound does not exist.\n"));
  EXPECT_EQ(0, Call("sound_isplaying", {9}).val);
  EXPECT_EQ("", Reported());
  // The first play loads the sound.
  Call("sound_play", {0});
  ASSERT_GE(sound->slot, 0);
  EXPECT_EQ(1, Call("sound_isplaying", {0}).val);
  // A fade leaves the stored volume; the next play goes back to it.
  Call("sound_fade", {0, 0.5, 2000});
  HardwareSound* hw = Hw(sound->slot);
  EXPECT_EQ(60, hw->fadeTicks);  // 2000 / (1000 / 30)
  EXPECT_DOUBLE_EQ(1.0, sound->volume);
  for (int tick = 0; tick < 60; ++tick) SoundHardware_Tick();
  EXPECT_NEAR(0.5f, hw->gain, 1e-5);
  Call("sound_play", {0});
  SoundHardware_Tick();
  EXPECT_NEAR(1.0f, hw->gain, 1e-5);
  Call("sound_volume", {0, 0.25});
  EXPECT_DOUBLE_EQ(0.25, sound->volume);
  Call("sound_stop", {0});
  EXPECT_EQ(0, Call("sound_isplaying", {0}).val);
  // Pan, effects and 3D load a sound that has no slot (a discarded one).
  Call("sound_discard", {0});
  EXPECT_EQ(-1, sound->slot);
  Call("sound_effect_echo", {0, 1, 2, 3, 4, 5});
  EXPECT_GE(sound->slot, 0);
  // The CD answers and MCI_command.
  const struct {
    const char* name;
    std::vector<double> args;
    double expected;
  } cd[] = {{"cd_present", {}, 1}, {"cd_playing", {}, 0},         {"cd_number", {}, 0},
            {"cd_track_length", {3}, 0}, {"cd_position", {}, 0}, {"cd_play", {1, 2}, -7}};
  for (const auto& c : cd) EXPECT_EQ(c.expected, Call(c.name, c.args).val) << c.name;
  EXPECT_EQ(0, Call("cd_playing", {}).val);
  RValue text = Call("MCI_command", {0});
  EXPECT_STREQ("", RValue_StringText(&text));
  RValue_Free(&text);
  // The resource queries read the legacy table.
  EXPECT_EQ(0, Call("sound_get_kind", {0}).val);
  EXPECT_EQ(-1, Call("sound_get_kind", {5}).val);
  EXPECT_EQ(0, Call("sound_get_preload", {0}).val);
  EXPECT_EQ(1, Call("sound_delete", {0}).val);
  EXPECT_EQ(0, Call("sound_delete", {0}).val);
  // A runtime error report, framed.
  const std::string report = Reported();
  EXPECT_NE(std::string::npos, report.find("\n\n\nTrying to delete non-existing sound.\n####")) << report;
  EXPECT_EQ(0, Call("sound_exists", {0}).val);
}

std::vector<int16_t> DecodeFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  OggVorbis_File decoder;
  EXPECT_EQ(0, ov_open(file, &decoder, nullptr, 0));
  std::vector<int16_t> samples;
  char chunk[4096];
  int bitstream = 0;
  for (long got; (got = ov_read(&decoder, chunk, sizeof chunk, &bitstream)) > 0;)
    samples.insert(samples.end(), reinterpret_cast<int16_t*>(chunk), reinterpret_cast<int16_t*>(chunk + got));
  ov_clear(&decoder);
  return samples;
}

// The arguments the CD and legacy built-ins read and then ignore are read all
// the same: a value of the wrong kind is an error there as anywhere else (the
// handlers did not look at them). Those whose rows only ignore them, or do
// not read them, stay quiet; the legacy sound rows read theirs only when the
// legacy layer serves the game.
TEST_F(SoundTableTest, ArgumentsReadAndIgnoredAreCheckedForTheirKind) {
  ASSERT_EQ(0, Sound_Add("beep.wav", 0, false));
  const struct {
    const char* name;
    std::vector<const char*> args;  // null: the number 0
    bool engine;                    // the audio engine serves the game
    int wrong;                      // the argument reported, counted from 1; 0 for none
  } cases[] = {
      {"cd_play", {"a", nullptr}, false, 1},
      {"cd_play", {nullptr, "b"}, true, 2},
      {"cd_track_length", {"a"}, false, 1},
      {"cd_set_position", {"a"}, false, 1},
      {"cd_set_track_position", {"a"}, true, 1},
      {"sound_pan", {nullptr, "left"}, false, 2},
      {"sound_pan", {nullptr, "left"}, true, 0},
      {"sound_background_tempo", {"a"}, false, 1},
      {"sound_background_tempo", {"a"}, true, 0},
      {"sound_effect_set", {nullptr, "a"}, false, 0},
      {"MCI_command", {nullptr}, false, 0},
  };
  for (const auto& c : cases) {
    g_Audio.enabled = c.engine;
    std::vector<RValue> args(c.args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      if (c.args[i] == nullptr)
        RValue_MakeReal(&args[i], 0);
      else
        RValue_SetString(&args[i], c.args[i]);
    }
    g_Error.occurred = false;
    RValue result = CallValues(c.name, args);
    const std::string message = g_Error.occurred ? Error_LastMessage() : "";
    if (c.wrong == 0)
      EXPECT_EQ("", message) << c.name;
    else
      EXPECT_NE(std::string::npos, message.find("argument " + std::to_string(c.wrong) + " incorrect type (string)"))
          << c.name << ": " << message;
    for (RValue& v : args) RValue_Free(&v);
    RValue_Free(&result);
  }
  g_Audio.enabled = false;
}

TEST_F(SoundTableTest, MusicPathsAndItsTwoBuffers) {
  const struct {
    const char* name;
    const char* path;
  } paths[] = {{"Music/Title.MP3", "assets/music/title.ogg"},
               {"theme.mid", "assets/theme.ogg"},
               {"/abs/Song.MP3", "/abs/Song.ogg"},
               {"/ab", "/ab"}};
  for (const auto& p : paths) EXPECT_EQ(p.path, OggMusic::PathFor(p.name)) << p.name;

  // A looping stream of 10000 frames, shorter than one block of 16384.
  fs::create_directories(folder_ / "assets");
  fs::copy_file(std::string(ZQ_OGG_FIXTURES) + "/loop_10000.ogg", folder_ / "assets" / "theme.ogg");
  const std::vector<int16_t> reference = DecodeFile("assets/theme.ogg");
  ASSERT_EQ(10000u, reference.size());
  testing::internal::CaptureStdout();
  SND_Play("theme.mid", -1, true);  // the player opens theme.ogg
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, said.find("OpenAL_PlayMP3: theme.mp3\n")) << said;
  EXPECT_TRUE(OggMusic::IsPlaying());
  EXPECT_TRUE(SND_IsPlaying("theme.mid", -1));
  ALsource* source = nullptr;
  for (ALsource* s = context_->sourceHead; s != nullptr; s = s->next)
    if (s->queueHead != nullptr) source = s;
  ASSERT_NE(nullptr, source);
  // Each queued buffer holds the next 16384 samples of the looping stream.
  auto holds = [&](const ALbuffer* buffer, int64_t start) {
    const int16_t* samples = static_cast<const int16_t*>(buffer->data);
    int mismatches = 0;
    for (int64_t i = 0; i < 16384; ++i)
      if (samples[i] != reference[static_cast<size_t>((start + i) % 10000)]) ++mismatches;
    return mismatches;
  };
  const ALbuffer* first = source->queueHead;
  const ALbuffer* second = first->queueNext;
  ASSERT_NE(nullptr, second);
  ASSERT_EQ(32768, first->size);
  EXPECT_NE(first->data, second->data);
  EXPECT_EQ(0, holds(first, 0));
  EXPECT_EQ(0, holds(second, 16384));
  // Play the first buffer through; the tick refills it with the third block
  // while the second, still queued, keeps its samples.
  for (int i = 0; i < 40 && source->queueHead == first; ++i) {
    ALint processed = 0;
    alGetSourcei(source->id, AL_BUFFERS_PROCESSED, &processed);
    if (processed > 0) break;
    Block(1024);
  }
  OggMusic::Tick();
  ASSERT_EQ(second, source->queueHead);
  ASSERT_EQ(first, second->queueNext);
  EXPECT_EQ(0, holds(second, 16384));
  EXPECT_EQ(0, holds(first, 32768));
  // Pausing keeps the music; stopping by name ends it.
  OggMusic::Pause();
  EXPECT_TRUE(OggMusic::IsPlaying());
  OggMusic::Resume();
  SND_Stop("theme.mid", -1);
  EXPECT_FALSE(OggMusic::IsPlaying());
  EXPECT_FALSE(SND_IsPlaying("theme.mid", -1));
  // The longer ending gives the same music name (not "theme.mmp3").
  testing::internal::CaptureStdout();
  SND_Play("theme.midi", -1, false);
  const std::string longer = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, longer.find("OpenAL_PlayMP3: theme.mp3\n")) << longer;
  EXPECT_TRUE(SND_IsPlaying("theme.midi", -1));
  SND_Stop("theme.midi", -1);
  EXPECT_FALSE(OggMusic::IsPlaying());
}

// The music player's source may be one a deleted sound played looping on:
// the music then repeated its first block for ever. It plays on through.
TEST_F(SoundTableTest, MusicOnTheSourceOfADeletedLoopingSoundPlaysOn) {
  const std::vector<uint8_t> tone = Tone(4800, 4000);
  const int32_t slot = Slot(tone);
  for (int play = 0; play < 4; ++play) SND_Play(nullptr, slot, true);  // every source loops
  SoundHardware_Free(g_SoundHardware.slots[static_cast<size_t>(slot)].sound);
  fs::create_directories(folder_ / "assets");
  fs::copy_file(std::string(ZQ_OGG_FIXTURES) + "/mono_1s.ogg", folder_ / "assets" / "theme.ogg");
  testing::internal::CaptureStdout();
  SND_Play("theme.mid", -1, false);
  testing::internal::GetCapturedStdout();
  ALsource* source = nullptr;
  for (ALsource* s = context_->sourceHead; s != nullptr; s = s->next)
    if (s->queueHead != nullptr) source = s;
  ASSERT_NE(nullptr, source);
  EXPECT_FALSE(source->looping);
  // More than the first block of 16384 frames (44100 a second) is heard.
  const ALbuffer* first = source->queueHead;
  Block(20000);
  ALint processed = 0;
  alGetSourcei(static_cast<ALuint>(source->id), AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(1, processed);
  EXPECT_NE(first, source->currentBuffer);
}

TEST_F(SoundTableTest, MusicWithoutLoopingEndsAfterTheSourceRunsDry) {
  fs::create_directories(folder_ / "assets");
  fs::copy_file(std::string(ZQ_OGG_FIXTURES) + "/loop_10000.ogg", folder_ / "assets" / "short.ogg");
  testing::internal::CaptureStdout();
  SND_Play("short.mp3", -1, false);
  OggMusic::Play("missing.mp3", false);  // nothing plays, nothing is said
  SND_Play("short.mp3", -1, false);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, said.find("Could not open")) << said;
  ASSERT_TRUE(OggMusic::IsPlaying());
  for (int i = 0; i < 20; ++i) {
    Block(2048);
    OggMusic::Tick();
  }
  EXPECT_FALSE(OggMusic::IsPlaying());
}

}  // namespace
