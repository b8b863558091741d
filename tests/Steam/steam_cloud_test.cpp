// Cloud files and Workshop publishing against the tests' Steam library: its
// cloud store keeps what the runner writes, and the shares and publish calls
// are answered by the results each test posts.
#include <gtest/gtest.h>

#include <string>

#include "Platform/MemoryManager.h"
#include "Steam/Steam_RemoteStorage.h"
#include "SteamTestSupport.h"

namespace {

using steamtest::SteamTest;

class SteamCloudTest : public SteamTest {
 protected:
  void SetUp() override {
    SteamTest::SetUp();
    Start();
    // Start may itself call the library, so the log is emptied after it and each test compares
    // only its own calls. Clearing the log does not restart the call numbers: one test clears
    // after calls 1 and 2 and then sees 3.
    FakeSteam_ClearCalls();
  }

  // The cloud file as text ("<none>" when the read gives none), and what the
  // read printed.
  static std::pair<std::string, std::string> Read(const char* name) {
    testing::internal::CaptureStdout();
    char* block = SteamCloud_FileRead(name);
    std::string printed = testing::internal::GetCapturedStdout();
    // The block belongs to the caller and is copied before MemFree releases it. It is taken as a C
    // string, so a file holding the six bytes of "hello" and its zero reads back as five
    // characters.
    std::string text = block != nullptr ? block : "<none>";
    if (block != nullptr) MemFree(block);
    return {text, printed};
  }

  // Returns what f prints. GoogleTest allows one stdout capture at a time, so f must not capture
  // as well. An expectation that fails inside f still fails the test, but its message lands in the
  // returned text.
  template <typename F>
  static std::string Printed(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }

  // An answer to a share call, with every field but the result zeroed. A result of 1 is reported
  // as success, and other values are printed as the error.
  static RemoteStorageFileShareResult_t Share(int32_t result) {
    RemoteStorageFileShareResult_t r{};
    r.result = result;
    return r;
  }
  // An answer to a publish call. The file id is filled in for failing results too, so the result
  // alone decides what is reported.
  static RemoteStoragePublishFileResult_t Publish(int32_t result) {
    RemoteStoragePublishFileResult_t r{};
    r.result = result;
    r.publishedFileId = 77;
    return r;
  }
};

TEST_F(SteamCloudTest, WriteReadMeasureAndDeleteACloudFile) {
  EXPECT_EQ(1, SteamCloud_IsEnabledForApp());
  EXPECT_EQ(1, SteamCloud_IsEnabledForAccount());
  EXPECT_EQ(0, SteamCloud_FileExists("save.txt"));
  EXPECT_EQ(1000000, SteamCloud_GetQuotaTotal());
  EXPECT_EQ(1000000, SteamCloud_GetQuotaFree());

  // A count past the text writes the text and its terminating zero byte.
  EXPECT_EQ(1, SteamCloud_FileWrite("save.txt", "hello", 100));
  // The six bytes are the five letters of "hello" and the terminating zero, although 100 were
  // asked for. The order is fixed: forget, write, then set the platforms with all 32 bits on. The
  // last step follows only a write that succeeded.
  EXPECT_EQ("FileForget(save.txt)\nFileWrite(save.txt,6)\nSetSyncPlatforms(save.txt,4294967295)\n", Calls());
  EXPECT_EQ(1, SteamCloud_FileExists("save.txt"));
  EXPECT_EQ(1, SteamCloud_FilePersisted("save.txt"));
  EXPECT_EQ(6, SteamCloud_FileSize("save.txt"));
  EXPECT_EQ(1000000 - 6, SteamCloud_GetQuotaFree());
  EXPECT_EQ((std::pair<std::string, std::string>{"hello", ""}), Read("save.txt"));

  // A shorter count writes a prefix; the read still ends the text.
  EXPECT_EQ(1, SteamCloud_FileWrite("save.txt", "hello", 3));
  EXPECT_EQ("hel", Read("save.txt").first);

  EXPECT_EQ(1, SteamCloud_FileDelete("save.txt"));
  // The second delete finds nothing and gives 0, so the result tells whether a file was removed.
  EXPECT_EQ(0, SteamCloud_FileDelete("save.txt"));
  EXPECT_EQ(0, SteamCloud_FileExists("save.txt"));
  // A missing file measures 0, the same as an empty one; only SteamCloud_FileExists tells them
  // apart.
  EXPECT_EQ(0, SteamCloud_FileSize("save.txt"));
}

TEST_F(SteamCloudTest, ReadsOfMissingAndEmptyFilesGiveNoText) {
  EXPECT_EQ((std::pair<std::string, std::string>{"<none>", "File read failed: file does not exist\n"}),
            Read("missing.txt"));
  // A count of 0 is a valid write that creates an empty file. Reading it gives no block, as for a
  // missing file, but prints no error.
  EXPECT_EQ(1, SteamCloud_FileWrite("empty.txt", "", 0));
  EXPECT_EQ((std::pair<std::string, std::string>{"<none>", ""}), Read("empty.txt"));
  // A refused write (negative count) reports 0 and marks nothing.
  FakeSteam_ClearCalls();
  EXPECT_EQ(0, SteamCloud_FileWrite("neg.txt", "abc", -1));
  EXPECT_EQ("FileForget(neg.txt)\nFileWrite(neg.txt,-1)\n", Calls());
}

TEST_F(SteamCloudTest, ALocalFileIsWrittenWholeFromTheSaveAreaOrTheBundle) {
  // The length of 3 is passed explicitly because a string built from the literal alone would stop
  // at the zero byte and hold just "a". The size of 3 checked below then shows that the file's
  // length is used, not its text length.
  WriteBytes(SaveDir() / "local.bin", std::string("a\0b", 3));
  WriteBytes(BundleDir() / "bundled.txt", "from the bundle");
  EXPECT_EQ(1, SteamCloud_FileWriteFile("one", "local.bin"));
  EXPECT_EQ(3, SteamCloud_FileSize("one"));
  EXPECT_EQ(1, SteamCloud_FileWriteFile("two", "bundled.txt"));
  EXPECT_EQ("from the bundle", Read("two").first);
  std::string out = Printed([] { EXPECT_EQ(0, SteamCloud_FileWriteFile("three", "nowhere.txt")); });
  EXPECT_EQ("Failed to find local file nowhere.txt\n", out);
  EXPECT_EQ(0, SteamCloud_FileExists("three"));
}

TEST_F(SteamCloudTest, SharingNeedsALoggedOnUserAndAWrittenFileAndReportsItsResult) {
  FakeSteam_SetInt("BLoggedOn", 0);
  // "a.txt" has not been written yet either, so this message also shows that the logon is checked
  // before the file.
  EXPECT_EQ("File share failed: must be logged on\n", Printed([] { EXPECT_EQ(0, SteamCloud_FileShare("a.txt")); }));
  FakeSteam_SetInt("BLoggedOn", 1);
  EXPECT_EQ("File share failed: \"a.txt\" does not exist, must write first\n",
            Printed([] { EXPECT_EQ(0, SteamCloud_FileShare("a.txt")); }));
  SteamCloud_FileWrite("a.txt", "x", 2);

  struct Case {
    int32_t result;
    bool ioFailure;
    const char* printed;
  };
  // The third case pairs a successful result of 1 with an I/O failure: the failure flag has to
  // win, since the result means nothing when the call itself failed.
  const Case cases[] = {{1, false, "File share success\n"},
                        {2, false, "File share failed with error: 2\n"},
                        {1, true, "File share failed : IO Failure\n"}};
  for (const Case& c : cases) {
    // The 1 returned here means only that the share was started; its outcome is printed later, by
    // Pump.
    EXPECT_EQ("Uploading a.txt to cloud...\n", Printed([] { EXPECT_EQ(1, SteamCloud_FileShare("a.txt")); }));
    // Each pass starts a new share with a new number, so the answer goes to the latest call
    // instead of a fixed one.
    PostResult(FakeSteam_LastCall(), Share(c.result), c.ioFailure);
    EXPECT_EQ(c.printed, Pump());
  }
  // A share the library could not make is never answered: 0 at once.
  FakeSteam_SetInt("FailNextCalls", 1);
  EXPECT_EQ("Uploading a.txt to cloud...\nFile share failed: the library made no call\n",
            Printed([] { EXPECT_EQ(0, SteamCloud_FileShare("a.txt")); }));
  EXPECT_TRUE(TakeSteamEvents().empty()) << "sharing posts no event";
}

TEST_F(SteamCloudTest, PublishingSharesTheFilesThenPublishesOnce) {
  SteamCloud_FileWrite("level.dat", "data", 5);
  SteamCloud_FileWrite("shot.png", "png", 4);
  FakeSteam_ClearCalls();
  EXPECT_EQ("workshop publish - uploading to cloud...\n",
            Printed([] { EXPECT_EQ(1, SteamCloud_PublishWorkshopFile("level.dat", "shot.png", "My level", "Fun")); }));
  // Both shares start inside the one call, before either is answered. Numbers 1 and 2 are the ones
  // the answers below are posted to.
  EXPECT_EQ("FileShare(level.dat)=1\nFileShare(shot.png)=2\n", Calls());
  EXPECT_TRUE(SteamCloud_IsPublishing());
  EXPECT_EQ("Workshop publish already in progress...\n",
            Printed([] { EXPECT_EQ(0, SteamCloud_PublishWorkshopFile("level.dat", "", "t", "d")); }));

  FakeSteam_ClearCalls();
  // One of two shares is answered here. The publish call has to wait for both, so the log must
  // stay empty after this pump.
  PostResult(1, Share(1));
  EXPECT_EQ("File share success\n", Pump());
  EXPECT_EQ("", Calls()) << "published before the second share came back";
  PostResult(2, Share(1));
  EXPECT_EQ("File share success\n", Pump());
  EXPECT_EQ("PublishWorkshopFile(level.dat,shot.png,480,My level,Fun,0,(null),0)=3\n", Calls());
  EXPECT_TRUE(SteamCloud_IsPublishing());
  PostResult(3, Publish(1));
  EXPECT_EQ("workshop publish success\n", Pump());
  EXPECT_FALSE(SteamCloud_IsPublishing());
  EXPECT_TRUE(TakeSteamEvents().empty()) << "publishing posts no event";
}

TEST_F(SteamCloudTest, PublishWithoutPreviewAndAPublishError) {
  SteamCloud_FileWrite("level.dat", "data", 5);
  FakeSteam_ClearCalls();
  EXPECT_EQ(1, SteamCloud_PublishWorkshopFile("level.dat", "", "T", "D"));
  // An empty preview name starts no share, so a single answer is enough to move on to publishing.
  EXPECT_EQ("FileShare(level.dat)=1\n", Calls());
  PostResult(1, Share(1));
  Pump();
  // The log was not cleared after the share, so it still begins with the FileShare line; hence a
  // search instead of an exact comparison.
  EXPECT_NE(std::string::npos, Calls().find("PublishWorkshopFile(level.dat,,480,T,D,0,(null),0)=2\n")) << Calls();
  PostResult(2, Publish(15));
  EXPECT_EQ("Error publishing to workshop - error code 15\n", Pump());
  EXPECT_FALSE(SteamCloud_IsPublishing());
}

TEST_F(SteamCloudTest, AFailedShareEndsThePublishAndANewOneIsAccepted) {
  SteamCloud_FileWrite("level.dat", "data", 5);
  SteamCloud_FileWrite("shot.png", "png", 4);
  EXPECT_EQ(1, SteamCloud_PublishWorkshopFile("level.dat", "shot.png", "T", "D"));
  FakeSteam_ClearCalls();
  PostResult(1, Share(9));
  EXPECT_EQ("File share failed with error: 9\n", Pump());
  // The second share was already under way when the first failed. Its answer still arrives and is
  // reported, but it must not lead to a publish call.
  PostResult(2, Share(1));
  EXPECT_EQ("File share success\n", Pump());
  EXPECT_EQ("", Calls()) << "nothing is published after a failed share";
  EXPECT_FALSE(SteamCloud_IsPublishing());
  EXPECT_EQ(1, SteamCloud_PublishWorkshopFile("level.dat", "", "T", "D"));
}

TEST_F(SteamCloudTest, CallsTheLibraryCouldNotMakeEndThePublish) {
  SteamCloud_FileWrite("level.dat", "data", 5);
  SteamCloud_FileWrite("shot.png", "png", 4);
  // The only share gets no call handle: the publish ends at once.
  FakeSteam_SetInt("FailNextCalls", 1);
  EXPECT_EQ("workshop publish - uploading to cloud...\nFile share failed: the library made no call\n",
            Printed([] { EXPECT_EQ(0, SteamCloud_PublishWorkshopFile("level.dat", "", "T", "D")); }));
  EXPECT_FALSE(SteamCloud_IsPublishing());

  // The first of two shares gets none: the second's answer ends it.
  FakeSteam_SetInt("FailNextCalls", 1);
  // FailNextCalls counts calls: the value 1 fails the first share and lets the second through. One
  // share is therefore pending, so this returns 1, where the single failed share above returned 0.
  EXPECT_EQ(1, SteamCloud_PublishWorkshopFile("level.dat", "shot.png", "T", "D"));
  EXPECT_TRUE(SteamCloud_IsPublishing());
  PostResult(FakeSteam_LastCall(), Share(1));
  Pump();
  EXPECT_FALSE(SteamCloud_IsPublishing());

  // The publish call itself gets none: the flag is cleared, a new publish
  // is accepted.
  EXPECT_EQ(1, SteamCloud_PublishWorkshopFile("level.dat", "", "T", "D"));
  PostResult(FakeSteam_LastCall(), Share(1));
  // Set after the answer is posted but before Pump, because the publish call is made while Pump
  // delivers the share's answer. Both lines below therefore come from one pump.
  FakeSteam_SetInt("FailNextCalls", 1);
  EXPECT_EQ("File share success\nError publishing to workshop - the library made no call\n", Pump());
  EXPECT_FALSE(SteamCloud_IsPublishing());
  EXPECT_EQ(1, SteamCloud_PublishWorkshopFile("level.dat", "", "T", "D"));
}

TEST_F(SteamCloudTest, PublishRefusals) {
  SteamCloud_FileWrite("level.dat", "data", 5);
  struct Case {
    const char* file;
    const char* preview;
    bool loggedOn;
    const char* printed;
  };
  // Each case breaks one condition. In the second, "level.dat" could be shared, but the empty log
  // shows that the preview is checked before any share starts.
  const Case cases[] = {
      {"nope.dat", "", true, "Write file \"nope.dat\" to remote storage first\n"},
      {"level.dat", "nope.png", true, "Write file \"nope.png\" to remote storage first\n"},
      {"level.dat", "", false, "Workshop publish error - user must be logged on\n"},
  };
  for (const Case& c : cases) {
    FakeSteam_SetInt("BLoggedOn", c.loggedOn ? 1 : 0);
    FakeSteam_ClearCalls();
    EXPECT_EQ(c.printed, Printed([&] { EXPECT_EQ(0, SteamCloud_PublishWorkshopFile(c.file, c.preview, "T", "D")); }));
    EXPECT_EQ("", Calls()) << c.printed;
    // A refusal must leave the flag clear, or the next case would get the "already in progress"
    // message instead of its own.
    EXPECT_FALSE(SteamCloud_IsPublishing());
  }
}

}  // namespace
