// Saved games on tool-made games loaded in-process: whole states written and
// read back, damaged and cut streams refused without a change, the load
// queue, and files in a temporary save area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Variable_Services.h"
#include "IO/IO_VirtualKeys.h"
#include "IO/LoadSave.h"
#include "Javascript/Instance.h"
#include "Linux/Startup_SaveState.h"
#include "Run/RunTestSupport.h"
#include "Run/Run_SaveState.h"
#include "Run/Run_Step.h"
#include "Room/Draw/Room_Views.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "Support/MemoryStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starts the layers game for each test until a room is live in g_RunRoom, and offers helpers that
// turn the whole state into bytes and back. Tests compare those bytes to show that a state is the
// same or was left alone.
class SaveStateTest : public runtest::FrameFixture {
 protected:
  std::vector<CompiledCodeEntry> Table() const override { return runtest::FixtureTable({}); }
  std::string GameFile() const override { return "layers_game.unx"; }

  void SetUp() override {
    runtest::FrameFixture::SetUp();
    // An ASSERT that fails in the base only returns from the base's SetUp, so the failure has to
    // be looked for before going on.
    if (HasFatalFailure()) return;
    Variable_RegisterInstanceServices();
    Startup_RegisterSaveStateServices();
    VirtualKeys_Create();
    Start();
    ASSERT_NE(g_RunRoom, nullptr);
  }

  void TearDown() override {
    // A test that stops half-way can leave a load queued that names a buffer, so the queue is
    // emptied before the buffers are freed. The base goes last, as it was set up first.
    SaveState_ClearQueue();
    SaveState_SetHooks(nullptr);
    VirtualKeys_Free();
    Buffer_FreeAll();
    runtest::FrameFixture::TearDown();
  }

  static Bytes Save() {
    MemoryStream s;
    EXPECT_TRUE(SaveState_WriteStream(&s));
    // Only the bytes up to the write position belong to the state; they are copied out because the
    // stream ends with this function.
    return Bytes(s.GetData(), s.GetData() + s.GetPosition());
  }

  // Where two streams first differ, for messages.
  static size_t FirstDifference(const Bytes& a, const Bytes& b) {
    // If one stream is the start of the other, the result is the shorter length; for equal streams
    // it is their size.
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
  }

  // Applies quietly (a refused load prints why).
  static bool Load(const Bytes& bytes, size_t length) {
    testing::internal::CaptureStdout();
    bool ok = SaveState_Apply(bytes.data(), length, nullptr);
    testing::internal::GetCapturedStdout();
    return ok;
  }
  static bool Load(const Bytes& bytes) { return Load(bytes, bytes.size()); }

  static int32_t ThingObject() { return Object_Find("oThing"); }
};

TEST_F(SaveStateTest, SaveLoadSaveGivesTheSameBytesAndRestoresEachPart) {
  CRoom* room = g_RunRoom;
  const int32_t more = 1000 - room->active.count;
  for (int k = 0; k < more; ++k) {
    CInstance* i = room->CreateInstance(ThingObject(), float(k), float(2 * k));
    i->i_hspeed = 0.5f;
    i->i_timer[3] = k;
  }
  ASSERT_EQ(1000, room->active.count);
  CLayer* ground = Layer_FindByName(room, "Ground");
  ASSERT_NE(ground, nullptr);
  CLayer* made = Layer_CreateDynamic(room, -20);
  ASSERT_NE(made, nullptr);
  // The id is kept because Layer_Destroy below takes the layer away; the loaded one is found again
  // by it.
  const int32_t madeId = made->id;
  auto* map = static_cast<CLayerTilemapElement*>(nullptr);
  for (CLayerElementBase* e = ground->elementsHead; e != nullptr; e = e->next)
    if (e->kind == LAYER_ELEMENT_TILEMAP) map = static_cast<CLayerTilemapElement*>(e);
  ASSERT_NE(map, nullptr);
  map->cells[4] = 77;
  g_GameRun.score = 1234;
  g_GameRun.lives = 3;
  g_GameRun.health = 12.5;
  // 10.7 comes back as 10: the fraction is dropped, not rounded to 11. The second save still
  // writes the same bytes, since it starts from 10.
  g_RunRoom->views[0].xview = 10.7f;
  const int32_t lastId = Room_GetLastInstanceId();
  const Bytes saved = Save();

  // Change everything, then load.
  g_GameRun.score = 0;
  g_GameRun.lives = 0;
  room->ClearActiveInstances();
  Layer_Destroy(room, madeId);
  // The counter is moved past the saved one, so the load has to set it back, not just keep the
  // larger value.
  Room_SetLastInstanceId(lastId + 500);
  ASSERT_TRUE(Load(saved));

  EXPECT_EQ(saved, Save());
  // The load can put another room object in place, so the room and everything in it are looked up
  // again.
  room = g_RunRoom;
  EXPECT_EQ(1000, room->active.count);
  EXPECT_EQ(1000, InstanceIdMap_Count());
  EXPECT_EQ(lastId, Room_GetLastInstanceId());
  CInstance* last = InstanceIdMap_Find(lastId);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(0.5f, last->i_hspeed);
  EXPECT_EQ(ThingObject(), last->i_objindex);
  EXPECT_NE(last->instanceFlags & INSTANCE_ON_LAYER, 0u);
  EXPECT_EQ(1234, g_GameRun.score);
  EXPECT_EQ(3, g_GameRun.lives);
  EXPECT_EQ(12.5, g_GameRun.health);
  EXPECT_EQ(10.0f, room->views[0].xview);  // views keep whole pixels
  CLayer* back = Layer_FindById(room, madeId);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->dynamic);
  CLayer* groundBack = Layer_FindByName(room, "Ground");
  ASSERT_NE(groundBack, nullptr);
  EXPECT_EQ(50, groundBack->depth);
  const CLayerTilemapElement* mapBack = nullptr;
  for (CLayerElementBase* e = groundBack->elementsHead; e != nullptr; e = e->next)
    if (e->kind == LAYER_ELEMENT_TILEMAP) mapBack = static_cast<const CLayerTilemapElement*>(e);
  ASSERT_NE(mapBack, nullptr);
  EXPECT_EQ(77u, mapBack->cells[4]);
  // A sprite element comes back at image 0.
  CLayer* assets = Layer_FindByName(room, "Assets");
  ASSERT_NE(assets, nullptr);
  int sprites = 0;
  for (CLayerElementBase* e = assets->elementsHead; e != nullptr; e = e->next)
    if (e->kind == LAYER_ELEMENT_SPRITE) {
      ++sprites;
      EXPECT_EQ(0.0f, static_cast<CLayerSpriteElement*>(e)->imageIndex);
    }
  // The count keeps the loop above from passing on a layer without sprite elements.
  EXPECT_EQ(2, sprites);
}

TEST_F(SaveStateTest, LegacyTilesKeepTheirIdsAndTheCounterGoesOn) {
  CRoom* room = g_RunRoom;
  room->tiles = static_cast<RoomTile*>(MemAllocClear(3 * sizeof(RoomTile)));
  room->tileCount = room->tileCapacity = 3;
  for (int k = 0; k < 3; ++k) room->tiles[k].id = 200 + k;
  room->lastTileIndex = 2;
  Room_SetLastTileId(202);
  const Bytes saved = Save();
  // 900 stands for tiles made since the save; the load must bring the counter back to 202, the
  // highest saved id.
  Room_SetLastTileId(900);
  ASSERT_TRUE(Load(saved));
  ASSERT_EQ(3, g_RunRoom->tileCount);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(200 + k, g_RunRoom->tiles[k].id);
  EXPECT_EQ(202, Room_GetLastTileId());
  EXPECT_EQ(2, g_RunRoom->lastTileIndex);
}

TEST_F(SaveStateTest, RoomsStayInTheirSlots) {
  // A persistent room stays live in its slot when the game moves on, so the save holds two rooms.
  g_RunRoom->persistent = true;
  Room_Switch(1);
  ASSERT_EQ(1, g_GameRun.roomIndex);
  ASSERT_NE(Run_GetLiveRoom(0), nullptr);
  const int32_t left = Run_GetLiveRoom(0)->active.count;
  const Bytes saved = Save();
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(2, Run_LiveRoomCount());
  ASSERT_NE(Run_GetLiveRoom(0), nullptr);
  EXPECT_EQ(left, Run_GetLiveRoom(0)->active.count);
  EXPECT_EQ(g_RunRoom, Run_GetLiveRoom(1));
  // The room left behind keeps its instances out of the game's id map.
  EXPECT_EQ(nullptr, InstanceIdMap_Find(Run_GetLiveRoom(0)->active.head->i_id));
  const Bytes again = Save();
  EXPECT_EQ(saved.size(), again.size());
  EXPECT_EQ(saved.size(), FirstDifference(saved, again));
  if (getenv("ZQ_DUMP") != nullptr) {
    size_t d = FirstDifference(saved, again) & ~size_t{3};
    for (size_t k = d - 16; k < d + 16; k += 4)
      printf("%zu: %08x %08x\n", k, *reinterpret_cast<const uint32_t*>(&saved[k]), *reinterpret_cast<const uint32_t*>(&again[k]));
  }
}

// Applying a saved game redoes the loaded room's display set-up, as a room
// start does: the device size is the one its views (or its size) ask for.
TEST_F(SaveStateTest, ALoadSetsTheDeviceSizeOfTheLoadedRoom) {
  const Bytes saved = Save();
  int wanted = 0, wantedHeight = 0;
  Room_DeviceSizeFor(g_RunRoom, Display_GetWidth(), Display_GetHeight(), &wanted, &wantedHeight);
  // A wanted width of 7 or less could match the wrong size set next and prove nothing.
  ASSERT_GT(wanted, 7);
  Graphics_SetDeviceSize(7, 5);
  ASSERT_TRUE(Load(saved));
  int width = 0, height = 0;
  Graphics_GetDeviceSize(&width, &height);
  EXPECT_EQ(wanted, width);
  EXPECT_EQ(wantedHeight, height);
}

TEST_F(SaveStateTest, RefusedStreamsChangeNothing) {
  const Bytes saved = Save();
  Bytes older = saved;
  // The version is stored low byte first and 852 is 0x354, so 0x53 in the first byte makes it 851
  // and the second byte can stay.
  older[0] = 851 & 0xFF;  // version 851
  Bytes noRoom = saved;
  noRoom[8] = 5;  // the current room names a slot the stream does not have
  Bytes absent = saved;
  absent[8] = 1;  // a slot that is empty
  // The score is changed after the streams were taken, so a load that applied even part of one
  // could show up in the comparison with before.
  g_GameRun.score = 55;
  const Bytes before = Save();
  for (const Bytes* bad : {&older, &noRoom, &absent}) {
    EXPECT_FALSE(Load(*bad));
    EXPECT_EQ(before, Save());
  }
}

// Every cut of a whole stream, and every byte of it flipped: a refused load
// leaves exactly the state that was there.
TEST_F(SaveStateTest, EveryCutAndFlippedByteLeavesTheGameOrLoadsWhole) {
  const Bytes saved = Save();
  g_GameRun.score = 99;
  const Bytes before = Save();
  for (size_t cut = 0; cut < saved.size(); cut += 1) {
    ASSERT_FALSE(Load(saved, cut)) << cut;
    // A change made at a cut between two checks would still be there at the next one or at the
    // check after the loop.
    if (cut % 97 == 0) {
      ASSERT_EQ(before, Save()) << cut;
    }
  }
  EXPECT_EQ(before, Save());
  // A changed global count is a runtime error once the state is in place.
  g_Error.suppressed = true;
  for (size_t at = 0; at < saved.size(); ++at) {
    Bytes flipped = saved;
    // The mask is not zero, so the byte really changes: 0x54 becomes 0xF1.
    flipped[at] ^= 0xA5;
    // Some flips only alter a plain value and still load. The known state is then put back so that
    // the next byte is tried from the same start.
    if (Load(flipped)) {
      ASSERT_TRUE(Load(before)) << at;
    } else if (at % 31 == 0) {
      ASSERT_EQ(before, Save()) << at;
    }
  }
  g_Error.suppressed = false;
  EXPECT_EQ(before, Save());
}

TEST_F(SaveStateTest, BuffersSaveAndTheLastQueuedLoadWins) {
  const int32_t a = Buffer_Create(16, BUFFER_GROW, 1);
  const int32_t b = Buffer_Create(16, BUFFER_GROW, 1);
  const int32_t fixed = Buffer_Create(16, BUFFER_FIXED, 1);
  EXPECT_FALSE(SaveState_Write(b + 100));  // no such buffer
  g_GameRun.score = 1;
  ASSERT_TRUE(SaveState_Write(a));
  g_GameRun.score = 2;
  ASSERT_TRUE(SaveState_Write(b));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SaveState_Write(fixed));  // too small: reported, not pretended
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("does not fit"));
  EXPECT_EQ(852, static_cast<int32_t>(Buffer_Get(a)->data[0] | Buffer_Get(a)->data[1] << 8));
  // Writing leaves the cursor behind the state and a load reads from the cursor, so both go back
  // to the start.
  Buffer_Get(a)->Seek(0, 0);
  Buffer_Get(b)->Seek(0, 0);
  g_GameRun.score = 3;
  ASSERT_TRUE(SaveState_QueueBuffer(a));
  ASSERT_TRUE(SaveState_QueueBuffer(b));
  EXPECT_EQ(3, g_GameRun.score);  // nothing before the frame step
  ASSERT_TRUE(SaveState_ApplyQueued());
  EXPECT_EQ(2, g_GameRun.score);
  EXPECT_EQ(Buffer_Get(b)->used, Buffer_Get(b)->cursor);  // read to the end of the state
  EXPECT_FALSE(SaveState_ApplyQueued());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SaveState_QueueBuffer(b + 100));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("WARNING: No buffer available for " + std::to_string(b + 100)));
}

TEST_F(SaveStateTest, FilesInTheSaveArea) {
  // mkdtemp writes the name it made over the X's, so this must be a writable array.
  char folder[] = "/tmp/zq_save_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* home = getenv("HOME");
  // Copied, since setenv can make the pointer from getenv invalid.
  const std::string oldHome = home != nullptr ? home : "";
  // The save area is .config/fennet_save_test under HOME, so the files land in the temporary
  // folder.
  setenv("HOME", folder, 1);
  SaveArea_SetGameName("fennet_save_test");
  GetSavePrePend();

  g_GameRun.score = 17;
  ASSERT_TRUE(Game_SaveToFile("slots/one.sav"));
  g_GameRun.score = 18;
  ASSERT_TRUE(Game_SaveToFile("slots/two.sav"));
  g_GameRun.score = 0;
  testing::internal::CaptureStdout();
  // These calls only queue a load: the score stays 0 until the queued one is applied.
  Game_LoadFromFile("slots/one.sav");
  Game_LoadFromFile("slots/two.sav");  // one load waits already
  EXPECT_FALSE(SaveState_QueueBuffer(0));
  Game_LoadFromFile("nowhere.sav");
  Game_LoadFromFile(nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("WARNING: Load game being ignored due to load game already queued\n"));
  EXPECT_NE(std::string::npos, printed.find("WARNING: Game load failed, nowhere.sav not found\n"));
  EXPECT_NE(std::string::npos, printed.find("WARNING: Game load failed, null filename passed\n"));
  EXPECT_EQ(0, g_GameRun.score);
  ASSERT_TRUE(SaveState_ApplyQueued());
  // The first file asked for wins, 17 and not 18, unlike queued buffers, where the last one does.
  // The missing and null names did not disturb it.
  EXPECT_EQ(17, g_GameRun.score);
  EXPECT_FALSE(SaveState_LoadQueued());

  // A damaged file is refused at the step and the game goes on unchanged.
  std::filesystem::path one = std::filesystem::path(folder) / ".config" / "fennet_save_test" / "slots" / "one.sav";
  // Half a file can still be found and queued, so the refusal comes only when the queue is
  // applied.
  std::filesystem::resize_file(one, std::filesystem::file_size(one) / 2);
  g_GameRun.score = 5;
  Game_LoadFromFile("slots/one.sav");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SaveState_ApplyQueued());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Saved game not loaded"));
  EXPECT_EQ(5, g_GameRun.score);

  // A HOME that was not set is taken away again, not left as an empty text.
  if (home != nullptr)
    setenv("HOME", oldHome.c_str(), 1);
  else
    unsetenv("HOME");
  std::filesystem::remove_all(folder);
}

}  // namespace
