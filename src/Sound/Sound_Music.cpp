// The legacy music player: the Ogg file of a music name, decoded on the main
// thread and streamed to one source through two buffers refilled from the
// tick. Each tick decodes about as many bytes ahead as the elapsed time plays
// (into the staging block), so a block is mostly ready when a buffer frees.
// The mixer reads a queued buffer's samples in place, so each buffer has its
// own block, written only while that buffer is off the queue.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <tremor/ivorbisfile.h>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Sound/Sound_Main.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"
#include "Support/Clock.h"

namespace {

constexpr int kBlock = 32768;

struct MusicPlayer {
  int64_t lastTick = 0;
  int fill = 0;
  bool playing = false;
  bool created = false;
  bool hasData = false;
  bool loop = false;
  float volume = 1.0f;
  OggVorbis_File decoder{};
  vorbis_info* info = nullptr;
  ALuint buffers[2] = {0, 0};
  ALuint source = 0;
  ALenum format = AL_FORMAT_STEREO16;
  char staging[kBlock];
  char blocks[2][kBlock];  // the samples each buffer holds while queued
};
MusicPlayer g_Music;

void LogAlError() {
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) ReleaseConsole.Output("OpenAL error: %d\n", error);
}

ALint SourceState() {
  ALint state = 0;
  alGetSourcei(g_Music.source, AL_SOURCE_STATE, &state);
  return state;
}

void Halt() {
  alSourceStop(g_Music.source);
  ALint queued = 0;
  alGetSourcei(g_Music.source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(g_Music.source, 1, &buffer);
    LogAlError();
  }
  ov_clear(&g_Music.decoder);
}

// Decodes into the staging block until it holds a whole block (rewinding a
// looping stream at its end), then hands the bytes to `which` buffer.
bool FillBuffer(int which) {
  // A stream that gives nothing even from its start (no samples at all) ends
  // here instead of being rewound for ever.
  bool rewoundSinceData = false;
  while (g_Music.fill < kBlock) {
    int bitstream = 0;
    const long got = ov_read(&g_Music.decoder, g_Music.staging + g_Music.fill, kBlock - g_Music.fill, &bitstream);
    if (got < 0) {
      ReleaseConsole.Output("ov_read error: %d\n", static_cast<int>(got));
      return false;
    }
    if (got == 0) {
      if (g_Music.loop && !rewoundSinceData) {
        const int rewound = ov_raw_seek(&g_Music.decoder, 0);
        rewoundSinceData = true;
        if (rewound == 0) continue;
        ReleaseConsole.Output("ov_raw_seek error %d\n", rewound);
      }
      if (g_Music.fill == 0) return false;
      break;
    }
    rewoundSinceData = false;
    g_Music.fill += static_cast<int>(got);
  }
  memcpy(g_Music.blocks[which], g_Music.staging, static_cast<size_t>(g_Music.fill));
  alBufferData(g_Music.buffers[which], g_Music.format, g_Music.blocks[which], g_Music.fill,
               static_cast<ALsizei>(g_Music.info->rate));
  g_Music.fill = 0;
  LogAlError();
  return true;
}

bool Start() {
  if (SourceState() == AL_PLAYING) return true;
  g_Music.fill = 0;
  const bool first = FillBuffer(0);
  const bool second = first && FillBuffer(1);
  if (!first) return false;
  alSourceQueueBuffers(g_Music.source, second ? 2 : 1, g_Music.buffers);
  alSourcePlay(g_Music.source);
  g_Music.hasData = true;
  return true;
}

void Open(const std::string& path, bool loop) {
  if (!g_Music.created) {
    alGenBuffers(2, g_Music.buffers);
    LogAlError();
    alGenSources(1, &g_Music.source);
    LogAlError();
    // The mixer may hand back the source of a deleted sound that last played
    // looping; the music loops by rewinding its stream, never its source,
    // which would repeat the first block for ever.
    alSourcei(g_Music.source, AL_LOOPING, AL_FALSE);
    alSourcef(g_Music.source, AL_GAIN, g_Music.volume);
    g_Music.created = true;
  }
  FILE* file = File_OpenStream(path.c_str(), "rb");
  if (file == nullptr) return;
  const int opened = ov_open(file, &g_Music.decoder, nullptr, 0);
  if (opened < 0) {
    fclose(file);
    ReleaseConsole.Output("Could not open Ogg stream: Error %d\n", opened);
    return;
  }
  g_Music.info = ov_info(&g_Music.decoder, -1);
  g_Music.format = g_Music.info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  g_Music.loop = loop;  // the first blocks already rewind a looping stream
  // The decoder owns the open file: with nothing playing, no later stop or
  // play would halt it, so it is closed here rather than left open.
  if (!Start()) {
    ov_clear(&g_Music.decoder);
    g_Music.loop = false;
    return;
  }
  g_Music.playing = true;
  ReleaseConsole.Output("playing %s\n", path.c_str());
}

void Refill(int64_t ms) {
  const int64_t ahead = (static_cast<int64_t>(g_Music.info->rate * g_Music.info->channels * ms * 2 * 0.001) + 128) &
                        ~static_cast<int64_t>(0xFF);
  const int target = static_cast<int>(std::min<int64_t>(g_Music.fill + ahead, kBlock));
  while (g_Music.fill < target) {
    int bitstream = 0;
    const long got = ov_read(&g_Music.decoder, g_Music.staging + g_Music.fill, target - g_Music.fill, &bitstream);
    if (got < 1) break;
    g_Music.fill += static_cast<int>(got);
  }
  ALint processed = 0;
  alGetSourcei(g_Music.source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(g_Music.source, 1, &buffer);
    LogAlError();
    const int which = buffer == g_Music.buffers[0] ? 0 : 1;
    g_Music.hasData = FillBuffer(which);
    if (g_Music.hasData) {
      alSourceQueueBuffers(g_Music.source, 1, &buffer);
      LogAlError();
    }
  }
}

}  // namespace

void OpenAL_PlayMP3(const char* name, bool loop) {
  ReleaseConsole.Output("OpenAL_PlayMP3: %s\n", name);
  OggMusic::Play(name, loop);
}

namespace OggMusic {

std::string PathFor(const char* name) {
  std::string path;
  if (name[0] == '/' || name[0] == '\\') {
    path = name;
  } else {
    path = GetAssetsPrefix();
    for (const char* c = name; *c != '\0'; ++c) path += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  }
  if (path.size() > 3) path.replace(path.size() - 4, 4, ".ogg");
  return path;
}

void Play(const char* name, bool loop) {
  if (g_Music.playing) Halt();
  g_Music.playing = g_Music.hasData = g_Music.loop = false;
  // An empty name would make a path of the bundle prefix alone, its end cut
  // off for the extension: it names no music, so there is nothing to open.
  if (name == nullptr || name[0] == '\0') return;
  Open(PathFor(name), loop);
}

void Stop() {
  if (g_Music.playing) Halt();
  g_Music.playing = g_Music.hasData = g_Music.loop = false;
}

void Pause() {
  if (g_Music.playing) alSourcePause(g_Music.source);
}

void Resume() {
  if (g_Music.playing && SourceState() == AL_PAUSED) alSourcePlay(g_Music.source);
}

void SetVolume(float volume) {
  g_Music.volume = volume;
  if (g_Music.created) alSourcef(g_Music.source, AL_GAIN, volume);
}

bool IsPlaying() { return g_Music.playing; }

void Tick() {
  const int64_t now = Timing_Now() / 1000;
  const int64_t elapsed = g_Music.lastTick == 0 ? 16 : now - g_Music.lastTick;
  g_Music.lastTick = now;
  if (!g_Music.playing) return;
  const ALint state = SourceState();
  if (state == AL_PAUSED) return;
  Refill(elapsed);
  if (state == AL_STOPPED) {
    if (g_Music.hasData) {
      alSourcePlay(g_Music.source);  // it ran dry
    } else {
      Halt();
      g_Music.playing = false;
    }
  }
}

void Release() {
  if (g_Music.playing) Halt();
  g_Music.playing = g_Music.hasData = g_Music.loop = false;
  // The mixer may never have started, or be gone before us at shutdown:
  // without a current context there is nothing of ours left to delete.
  if (g_Music.created && alcGetCurrentContext() != nullptr) {
    alDeleteSources(1, &g_Music.source);
    alDeleteBuffers(2, g_Music.buffers);
  }
  g_Music.created = false;
}

}  // namespace OggMusic
