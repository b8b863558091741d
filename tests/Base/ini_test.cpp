/*
 * Checks IniFile from parsing to saving. A document comes either from a text, with no file behind
 * it, or from a path that is looked for in the save area and then in the bundle. Lookups and edits
 * work on the sections in memory and edits set the dirty flag; Serialise and the flush command
 * sent through WriteString save the document and clear the flag if that succeeds. The file tests
 * use the directories of the SaveAreaTest fixture and compare the bytes on disk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/IniFile.h"
#include "IO/save_area_fixture.h"
#include "Platform/MemoryManager.h"

namespace {

std::unique_ptr<IniFile> FromText(const char* text) { return std::unique_ptr<IniFile>(IniFile::OpenFromString(text)); }

// Copies the text before freeing it, as Serialise hands its buffer to the caller. The call also
// clears the dirty flag when saving succeeds, which some tests below depend on.
std::string Serialised(IniFile& ini) {
  char* text = ini.Serialise();
  std::string result(text);
  MemFree(text);
  return result;
}

TEST(IniParse, ValuesTable) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // null: no such key
  };
  // An unquoted value ends at ; or # and loses the blanks around it; quotes of either kind keep
  // all of that, and an unclosed quote ends with its line. A key with nothing after the = is not
  // stored at all. When a key is repeated the later value wins. Names are case-sensitive, and
  // blanks inside the brackets belong to the section name.
  const Case cases[] = {
      {"[s]\nk=\"a;b\"\n", "s", "k", "a;b"},
      {"[s]\nk=a;b\n", "s", "k", "a"},
      {"[s]\nk=a#b\n", "s", "k", "a"},
      {"[s]\nkey =   value   \n", "s", "key", "value"},
      {"[s]\r\nkey\t=\tvalue\t\r\n", "s", "key", "value"},
      {"[s]\nk=\n", "s", "k", nullptr},
      {"[s]\nk=\nj=2\n", "s", "j", "2"},
      {"[s]\nk=#comment\n", "s", "k", nullptr},
      {"[s]\nk=\"#kept\"\n", "s", "k", "#kept"},
      {"[s]\nk='single \"inner\"' trailing\n", "s", "k", "single \"inner\""},
      {"[s]\nk=\"unclosed\nj=1\n", "s", "k", "unclosed"},
      {"[s]\nk=\"  spaced  \"\n", "s", "k", "  spaced  "},
      {"; top comment\n# another\n[s]\n; c\nk=v\n", "s", "k", "v"},
      {"junk before\n[s]\nk=v", "s", "k", "v"},
      {"\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
      {"[ spaced name ]\nk=v\n", " spaced name ", "k", "v"},
      {"[s]\nk=1\nk=2\n", "s", "k", "2"},
      {"[s]\nk=1\n[s]\nk=2\n", "s", "k", "2"},
      {"[s]\nk=v\n[t]\n", "s", "k", "v"},
      {"[s]\nk", "s", "k", nullptr},
      {"[s", "s", "k", nullptr},
      {"[s]\nk=v", "S", "k", nullptr},
  };
  for (const Case& c : cases) {
    auto ini = FromText(c.text);
    IniKey* key = ini->FindKey(c.section, c.key);
    if (c.expected == nullptr) {
      EXPECT_EQ(nullptr, key) << c.text;
    } else {
      ASSERT_NE(nullptr, key) << c.text;
      EXPECT_STREQ(c.expected, key->value) << c.text;
    }
  }
}

TEST(IniParse, LaterSectionOfSameNameIsNotSearched) {
  auto ini = FromText("[s]\na=1\n[s]\nb=2\n");
  EXPECT_STREQ("2", ini->ReadString("s", "b", "none"));
  // The two sections are not merged: the lookup stops at the later one, so a key held only by the
  // earlier one counts as missing.
  EXPECT_STREQ("none", ini->ReadString("s", "a", "none"));
}

TEST(IniParse, ReadInt) {
  auto ini = FromText("[n]\na=42\nb=  -7x\nc=abc\nd=99999999999\n");
  EXPECT_EQ(42, ini->ReadInt("n", "a", -1));
  // Reading stops at the first character that is not part of the number.
  EXPECT_EQ(-7, ini->ReadInt("n", "b", -1));
  // The default is for missing keys only. A value without digits gives 0, and one too large stops
  // at the 32-bit maximum.
  EXPECT_EQ(0, ini->ReadInt("n", "c", -1));
  EXPECT_EQ(2147483647, ini->ReadInt("n", "d", -1));
  EXPECT_EQ(-1, ini->ReadInt("n", "missing", -1));
}

TEST(IniWrite, SerialiseReversesOrderNewestFirst) {
  auto ini = FromText("[a]\nx=1\ny=2\n[b]\nz=3\n");
  // Writing a key that exists replaces its value and adds no second entry.
  ini->WriteString("b", "z", "3");
  int32_t length = 0;
  char* text = ini->Serialise(nullptr, &length);
  const std::string expected = "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n";
  EXPECT_EQ(expected, text);
  // 5 * 2 + 7 * 3 = 31 characters; the NUL is not counted.
  EXPECT_EQ(static_cast<int32_t>(expected.size()), length);
  // (name + 4) per section and (name + value + 5) per key.
  EXPECT_EQ((1 + 4) * 2 + (1 + 1 + 5) * 3, length);
  MemFree(text);
}

TEST(IniWrite, EditsAndDeletes) {
  auto ini = FromText("");
  EXPECT_EQ(nullptr, ini->sections);
  ini->WriteString("s", "k", "v1");
  ini->WriteString("s", "k", "v2");
  // A null value is stored as empty text, whereas parsing an empty value stores no key.
  ini->WriteString("s", "j", nullptr);
  ini->WriteString("t", "k", "x");
  ini->WriteString(nullptr, "k", "x");
  // The null key is refused before the section is made, so "u" does not appear either.
  ini->WriteString("u", nullptr, "x");
  EXPECT_STREQ("v2", ini->ReadString("s", "k", nullptr));
  EXPECT_STREQ("", ini->ReadString("s", "j", nullptr));
  EXPECT_EQ(nullptr, ini->FindSection("u"));
  EXPECT_EQ("[t]\r\nk=\"x\"\r\n[s]\r\nj=\"\"\r\nk=\"v2\"\r\n", Serialised(*ini));

  // Serialising just above cleared the flag, so it is the deletion that sets it again.
  EXPECT_FALSE(ini->dirty);
  EXPECT_TRUE(ini->DeleteKey("s", "k"));
  EXPECT_TRUE(ini->dirty);
  EXPECT_FALSE(ini->DeleteKey("s", "k"));
  EXPECT_FALSE(ini->DeleteKey("nope", "k"));
  EXPECT_TRUE(ini->DeleteSection("t"));
  EXPECT_FALSE(ini->DeleteSection("t"));
  EXPECT_EQ("[s]\r\nj=\"\"\r\n", Serialised(*ini));
}

TEST(IniWrite, RoundTripThroughText) {
  auto ini = FromText("[s]\nk=\"a;b # c\"\nn=  plain  \n");
  // Values are written in quotes, which carry ; and # through the second parse.
  std::string once = Serialised(*ini);
  auto again = FromText(once.c_str());
  EXPECT_STREQ("a;b # c", again->ReadString("s", "k", nullptr));
  EXPECT_STREQ("plain", again->ReadString("s", "n", nullptr));
}

using IniFiles = SaveAreaTest;

TEST_F(IniFiles, OpenedFromTextNeverWrites) {
  auto ini = FromText("[s]\nk=v\n");
  // With no file behind the document the flush has nothing to write and still reports success.
  EXPECT_TRUE(ini->WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  ini->WriteString("s", "k", "w");
  bool saved = false;
  MemFree(ini->Serialise(&saved));
  EXPECT_TRUE(saved);
  EXPECT_FALSE(ini->dirty);
  EXPECT_EQ(0, CountEntries(SaveDir()));
}

TEST_F(IniFiles, FlushCommandWritesAtOnceAndStoresNothing) {
  IniFile ini("Config/Settings.ini");
  ini.WriteString("video", "scale", "2");
  // The path is lowercased on its way to the save area, and edits alone do not reach the disk.
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "config" / "settings.ini"));
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_EQ("[video]\r\nscale=\"2\"\r\n", ReadBytes(SaveDir() / "config" / "settings.ini"));
  EXPECT_EQ(nullptr, ini.FindSection("SYSTEM_COMMAND"));
  EXPECT_FALSE(ini.dirty);
  // The whole section name is reserved: a command that is not known is dropped, not stored as a
  // setting.
  ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW");
  EXPECT_EQ(nullptr, ini.FindSection("SYSTEM_COMMAND"));
}

TEST_F(IniFiles, ReadsSaveAreaFirstThenBundle) {
  WriteBytes(BundleDir() / "options.ini", "[Linux]\nDisplayName=From Bundle\n");
  {
    IniFile ini("options.ini");
    EXPECT_STREQ("From Bundle", Ini_ApplyDisplayName(&ini));
  }
  WriteBytes(SaveDir() / "options.ini", "[Linux]\nDisplayName=\"From Save\"\n");
  // Being static, the string can be used by the lambda without a capture.
  static std::string caption;
  Ini_SetCaptionHook([](const char* text) { caption = text; });
  {
    IniFile ini("options.ini");
    EXPECT_STREQ("From Save", Ini_ApplyDisplayName(&ini));
    EXPECT_EQ("From Save", caption);
  }
  // Takes the hook out again, so it does not run in later tests.
  Ini_SetCaptionHook(nullptr);
  IniFile missing("missing.ini");
  EXPECT_EQ(nullptr, missing.sections);
  EXPECT_EQ(nullptr, Ini_ApplyDisplayName(&missing));
}

TEST_F(IniFiles, FailedSaveIsReportedAndKeepsOldFile) {
  WriteBytes(SaveDir() / "game.ini", "[old]\nk=\"v\"\n");
  IniFile ini("game.ini");
  ini.WriteString("new", "k", "v");
  // A folder takes the place of the file: the rename cannot succeed.
  std::filesystem::rename(SaveDir() / "game.ini", SaveDir() / "moved.ini");
  std::filesystem::create_directories(SaveDir() / "game.ini");
  // Starts with the opposite of the expected result, so the check shows that Serialise sets it.
  bool saved = true;
  MemFree(ini.Serialise(&saved));
  EXPECT_FALSE(saved);
  EXPECT_TRUE(ini.dirty);  // still unsaved: a later save tries again
  EXPECT_FALSE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));

  std::filesystem::remove(SaveDir() / "game.ini");
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  // The document still holds both the section loaded at the start and the new one, so the repeated
  // save loses nothing.
  EXPECT_EQ("[new]\r\nk=\"v\"\r\n[old]\r\nk=\"v\"\r\n", ReadBytes(SaveDir() / "game.ini"));
}

// A settings file the save area holds but refuses to read (it has a second
// hard link, as a backup tool may leave) is never replaced by the document
// that started empty for it.
TEST_F(IniFiles, AFileThatCannotBeReadIsNotWrittenOver) {
  WriteBytes(SaveDir() / "settings.ini", "[audio]\r\nvolume=\"7\"\r\n");
  std::filesystem::create_hard_link(SaveDir() / "settings.ini", SaveDir() / "backup.ini");
  // Capturing starts before the file is opened, so the message is caught whether opening or saving
  // prints it.
  testing::internal::CaptureStdout();
  IniFile ini("settings.ini");
  ini.WriteString("video", "fullscreen", "1");
  bool saved = true;
  MemFree(ini.Serialise(&saved));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(saved);
  EXPECT_EQ("[audio]\r\nvolume=\"7\"\r\n", ReadBytes(SaveDir() / "settings.ini"));
  EXPECT_NE(std::string::npos, printed.find("settings.ini cannot be read, so it will not be written")) << printed;
}

// In a document backed by a file, names that the written form would cut or
// read as something else are not stored, so what is written always reads
// back; a document opened from a text is never written and keeps them, with
// values holding line breaks and both kinds of quote.
TEST_F(IniFiles, NamesTheFileCannotKeepAreStoredOnlyWithoutAFile) {
  // In a file = would end the key early, a leading [ would start a section, ; or # would make the
  // line a comment, outer blanks and \r would be trimmed, and ] would cut the section name.
  const struct {
    const char* section;
    const char* key;
  } cases[] = {{"s", "a=b"}, {"s", "[u]"}, {"s", ";c"}, {"s", "#c"}, {"s", " k"}, {"s", "k\r"}, {"s]x", "k"}};
  IniFile file("n.ini");
  auto text = FromText("");
  for (const auto& c : cases) {
    // True here does not mean the value was stored.
    EXPECT_TRUE(file.WriteString(c.section, c.key, "v")) << c.section << " " << c.key;
    EXPECT_EQ(nullptr, file.sections) << c.section << " " << c.key;
    text->WriteString(c.section, c.key, "v");
    EXPECT_STREQ("v", text->ReadString(c.section, c.key, nullptr)) << c.section << " " << c.key;
  }
  // Blanks inside a name survive; only those at its ends are lost.
  file.WriteString("s t", "a b", "v");
  EXPECT_STREQ("v", FromText(Serialised(file).c_str())->ReadString("s t", "a b", nullptr));
  // A line break would end the value early, and a value with both kinds of quote leaves none to
  // enclose it.
  for (const char* value : {"line1\nline2", "it's \"x\"", "a\rb"}) {
    file.WriteString("s", "k", value);
    EXPECT_EQ(nullptr, file.FindKey("s", "k")) << value;
    text->WriteString("s", "k", value);
    EXPECT_STREQ(value, text->ReadString("s", "k", nullptr));
  }
}

}  // namespace
