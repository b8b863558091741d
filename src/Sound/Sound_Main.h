// The legacy sound layer, which serves the game when its options do not enable
// the audio engine: one CSound record and one name per sound (from the "SOND"
// and "AUDO" chunks or added at run time), a table of hardware slots (a mixer
// buffer with four sources played in turn, so a sound overlaps itself up to
// four times), the music player that streams the Ogg file of a music name, and
// the per-frame tick that moves fades and refills the music. Slots are never
// released while the game runs; a record keeps its slot index together with the
// table's generation, so a record that outlived an emptied table (a second
// SND_Init) neither uses nor frees a slot that now belongs to another sound.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MemoryStream;

// One legacy sound.
struct CSound {
  CSound();
  ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  int32_t kind = -1;  // 0 normal, 1 background music, 2 3D, 3 multimedia
  std::string extension;  // dot included
  std::string fileName;   // without its folder
  std::unique_ptr<MemoryStream> data;  // the whole file, for sounds loaded from one
  bool preload = true;
  int32_t effects = 0;
  double volume = 1.0;
  double pan = 0.0;
  int32_t slot = -1;                  // hardware slot, -1 when not loaded
  uint32_t slotTable = 0;             // the slot table's generation when `slot` was given
  const uint8_t* waveData = nullptr;  // the "AUDO" entry: uint32 length, then the bytes
  int32_t audioIndex = 0;

  void Reset();
  // A "SOND" record of 36 bytes; its texts are looked up in `image`.
  void LoadFromChunk(const uint8_t* record, const uint8_t* image, uint32_t imageSize);
  bool LoadFromFile(const char* path, int32_t kind, bool preload);
  // The older serialised form (versions 600 and 800).
  bool LoadFromStream(MemoryStream* stream);
  void Prepare();
  void LoadIntoHardware();
  void Release();
  // The hardware slot, loading the sound into the hardware layer first when it
  // has none (or its slot went with an emptied table).
  int32_t GetSoundId();
  // True when `slot` is this record's in the current slot table.
  bool HoldsSlot() const;
};

// ---- The sound table --------------------------------------------------------

// The "SOND" chunk: one record and name per nonzero offset. False, with a
// message, when a record or a text lies outside the file.
bool Sound_Init(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize);
// The "AUDO" chunk: points each sound at its entry. False, with a message
// naming the sound, when an entry runs past the end of the file.
bool Wave_Init(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize);
bool Sound_Prepare();
void Sound_Clear();
void Sound_Free();
int32_t Sound_Count();
bool Sound_Exists(int32_t index);
const char* Sound_GetName(int32_t index);  // "<undefined>" when the sound does not exist
int32_t Sound_Find(const char* name);
CSound* Sound_Get(int32_t index);
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);

// ---- The hardware layer -----------------------------------------------------

// One loaded sound: a buffer and the four sources that play it in turn.
struct HardwareSound {
  uint32_t buffer = 0;
  uint32_t sources[4] = {0, 0, 0, 0};
  int32_t nextSource = 0;
  float gain = 1.0f;
  float fadeStep = 0.0f;
  int32_t fadeTicks = 0;
  // Where the fade ends: its last tick lands here exactly (steps added up in
  // floats miss it, and a gain a hair below 0 is refused by the mixer).
  float fadeTarget = 0.0f;
};

struct SoundSlot {
  bool used = false;
  bool paused = false;
  int32_t kind = 0;  // kind 3 is stored as 1
  std::unique_ptr<HardwareSound> sound;
  // The file bytes the buffer reads in place (a sound added from a file), or
  // null: the buffer must go before they do.
  const MemoryStream* bytes = nullptr;
};

struct SoundHardwareState {
  bool initialised = false;
  std::string musicName;       // the music file now routed to the music player
  std::string currentMusic;    // the name last given to SND_Play for music
  float musicVolume = 1.0f;
  float musicFadeStep = 0.0f;
  int32_t musicFadeTicks = 0;
  float musicFadeTarget = 0.0f;
  float masterVolume = 1.0f;
  std::string labelName;       // the file name of the sound being loaded
  std::vector<SoundSlot> slots;
  uint32_t slotTable = 0;      // counts the times the slot table was emptied
};
extern SoundHardwareState g_SoundHardware;

// Brings the layer up: master volume 1, the slot table empty, the mixer
// (the silent device when no output opens) and the audio engine on it.
int32_t SND_Init();
// Stops the music and every slot; the engine and mixer go at Sound_Free.
bool SND_Quit();
int32_t SND_AllocSlot(int32_t kind);
int32_t SND_LoadWave(const uint8_t* waveData, int32_t kind);
int32_t SND_LoadStream(MemoryStream* stream, int32_t kind);
void SND_ClearSlots();
// Stops and frees the hardware sound of every slot whose buffer reads these
// bytes (the slots stay taken). A slot given up by sound_discard or
// sound_restore still plays them, so all of them go, not only the record's.
void SND_FreeSoundsReading(const MemoryStream* bytes);
void SND_SetMasterVolume(float volume);
void SND_Play(const char* fileName, int32_t slot, bool loop);
void SND_Stop(const char* fileName, int32_t slot);
bool SND_IsPlaying(const char* fileName, int32_t slot);
void SND_StopAll();
void SND_PauseAll();
void SND_ResumeAll();
// Moves the slot's gain (or the music's, for a music slot) to `volume` over
// `ms`, in whole frames at the game speed; at least one frame.
void SND_SetVolume(int32_t slot, int32_t ms, double volume);
// The hardware tick: music refills, sound and music fades.
void SoundHardware_Tick();

// A mixer buffer over the PCM samples of RIFF WAVE data, wrapped in four
// sources; null (with "error on loading sfx") when the data is not such a file.
std::unique_ptr<HardwareSound> SoundHardware_Load(const uint8_t* data, uint32_t size);
void SoundHardware_Play(HardwareSound* sound, bool loop);
void SoundHardware_Stop(HardwareSound* sound);
bool SoundHardware_IsPlaying(const HardwareSound* sound);
void SoundHardware_Free(std::unique_ptr<HardwareSound>& sound);

// ---- The music player ------------------------------------------------------

// Streams the Ogg file of a music name on one source through two buffers,
// decoding on the main thread from the tick. Each buffer has its own block of
// samples, so refilling one never changes the samples of the other while the
// mixer still reads them.
void OpenAL_PlayMP3(const char* name, bool loop);
namespace OggMusic {
void Play(const char* name, bool loop);
void Stop();
void Pause();
void Resume();
void SetVolume(float volume);
bool IsPlaying();
void Tick();
void Release();
// The path the player opens for a name (the bundle prefix and lower case for a
// relative name, the last four characters replaced by ".ogg").
std::string PathFor(const char* name);
}  // namespace OggMusic

// ---- Built-ins and start-up ---------------------------------------------------

// Enters the sound_*, cd_* and MCI_command built-ins in the registrar's order.
void Sound_RegisterLegacy();
// The chunk loaders and the table reset of the legacy layer, and the lookup of
// legacy sounds by name.
void Sound_RegisterServices();
