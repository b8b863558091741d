// The INI built-ins through the real function table, on files in a temporary
// save area and bundle.
#include <filesystem>
#include <string>

#include "FileFamilyTestSupport.h"
#include "Function/Function_Ini.h"

using namespace dstest;

namespace {

// Calls the INI built-ins by name and compares both the text that closing returns and the bytes
// left in the save area. One document is current at a time: opening makes it, and reads, writes
// and deletes act on it. A changed document that came from a file is written back when it is
// closed, when another replaces it or at shutdown. The written form has CRLF line ends, quoted
// values and the latest added key first, which is why the expected texts list keys in reverse.
class IniFamilyTest : public FileFamilyTest {
 protected:
  static std::string Close() { return Call("ini_close").Text(); }
};

TEST_F(IniFamilyTest, RegistersElevenNamesInOrder) {
  const char* names[] = {"ini_open_from_string", "ini_open",          "ini_close",          "ini_read_string",
                         "ini_read_real",        "ini_write_string",  "ini_write_real",     "ini_key_exists",
                         "ini_section_exists",   "ini_key_delete",    "ini_section_delete"};
  // Runs parallel to names: entry 7, ini_key_exists, takes 2 arguments. The indexes must also be
  // consecutive, so a function registered in between would fail every name after it.
  const int counts[] = {1, 1, 0, 3, 3, 3, 3, 2, 1, 2, 1};
  int32_t first = -1;
  ASSERT_TRUE(Function_Find(names[0], &first));
  for (int i = 0; i < 11; ++i) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(names[i], &index)) << names[i];
    EXPECT_EQ(first + i, index) << names[i];
    EXPECT_EQ(counts[i], Function_Entry(index)->argCount) << names[i];
  }
}

TEST_F(IniFamilyTest, ReadBackReversesKeysAndLeavesUnchangedFileAlone) {
  WriteBytes(SaveDir() / "a.ini", "[a]\nx = 1\ny = 2\n");
  Call("ini_open", {"a.ini"});
  EXPECT_EQ(1, Num("ini_section_exists", {"a"}));
  // Section names compare with case, so "A" does not find [a].
  EXPECT_EQ(0, Num("ini_section_exists", {"A"}));
  EXPECT_EQ(1, Num("ini_key_exists", {"a", "x"}));
  EXPECT_EQ(0, Num("ini_key_exists", {"a", "z"}));
  // Closing returns the document in its written form, with y before x, quotes added and the blanks
  // around the equals sign gone. The file itself keeps its old bytes, since nothing was changed.
  EXPECT_EQ("[a]\r\ny=\"2\"\r\nx=\"1\"\r\n", Close());
  EXPECT_EQ("[a]\nx = 1\ny = 2\n", ReadBytes(SaveDir() / "a.ini"));
  // With no document open, closing gives an empty text and raises no error.
  EXPECT_EQ("", Close());
  EXPECT_EQ("", Raised());
}

TEST_F(IniFamilyTest, WriteOnEmptyDocumentIsReturnedAndWritten) {
  Call("ini_open", {"New.ini"});
  Call("ini_write_string", {"s", "k", "v"});
  EXPECT_EQ("[s]\r\nk=\"v\"\r\n", Close());
  // Opened as "New.ini" but found as "new.ini": the name is put in lower case on its way to the
  // save area.
  EXPECT_EQ("[s]\r\nk=\"v\"\r\n", ReadBytes(SaveDir() / "new.ini"));
}

TEST_F(IniFamilyTest, BundleDocumentIsWrittenToSaveAreaAndFoundFirst) {
  WriteBytes(BundleDir() / "opts.ini", "[v]\nscale=1\n");
  Call("ini_open", {"opts.ini"});
  EXPECT_EQ("1", Call("ini_read_string", {"v", "scale", ""}).Text());
  // A real is stored as text with six decimals, so 2 becomes "2.000000". The write goes to the
  // save area and the bundle's copy stays as it was.
  Call("ini_write_real", {"v", "scale", 2});
  Close();
  EXPECT_EQ("[v]\r\nscale=\"2.000000\"\r\n", ReadBytes(SaveDir() / "opts.ini"));
  EXPECT_EQ("[v]\nscale=1\n", ReadBytes(BundleDir() / "opts.ini"));
  // Both places now hold an opts.ini with different values, so reading "2.000000" and not "1"
  // shows which one is used.
  Call("ini_open", {"opts.ini"});
  EXPECT_EQ("2.000000", Call("ini_read_string", {"v", "scale", ""}).Text());
}

TEST_F(IniFamilyTest, ReadTables) {
  Call("ini_open_from_string", {"[s]\nreal=3.5abc\nword=abc\nq = 'a;b'\nbare = a;b\n"});
  struct RealCase { const char* key; Value fallback; double expected; };
  // A number is read from the front of the text, so "3.5abc" gives 3.5. A key that exists but
  // holds no number gives 0; the fallback 9 is used only when the key is missing.
  const RealCase reals[] = {{"real", 9, 3.5}, {"word", 9, 0}, {"missing", 9, 9}, {"missing", -1.5, -1.5}};
  for (const RealCase& c : reals) EXPECT_DOUBLE_EQ(c.expected, Num("ini_read_real", {"s", c.key, c.fallback})) << c.key;
  struct TextCase { const char* key; Value fallback; const char* expected; };
  // A numeric fallback comes back as text with at most two decimals here, so 1/3 gives "0.33". A
  // semicolon inside quotes belongs to the value, while in a bare value it starts a comment and
  // "a;b" reads as "a".
  const TextCase texts[] = {{"missing", 7, "7"},         {"missing", 7.25, "7.25"}, {"missing", 1.0 / 3, "0.33"},
                            {"missing", "dflt", "dflt"}, {"q", "", "a;b"},          {"bare", "", "a"}};
  for (const TextCase& c : texts)
    EXPECT_EQ(c.expected, Call("ini_read_string", {"s", c.key, c.fallback}).Text()) << c.key;
  EXPECT_EQ("", Raised());
}

TEST_F(IniFamilyTest, FlushCommandWritesAtOnceAndStoresNothing) {
  Call("ini_open", {"f.ini"});
  Call("ini_write_string", {"s", "k", "v"});
  // Writes stay in memory until something writes the document back, so no file exists yet.
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "f.ini"));
  Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
  EXPECT_EQ("[s]\r\nk=\"v\"\r\n", ReadBytes(SaveDir() / "f.ini"));
  // Other keys under SYSTEM_COMMAND are swallowed as well: the section never appears in the
  // document, so it cannot reach the file.
  Call("ini_write_string", {"SYSTEM_COMMAND", "other", "x"});
  EXPECT_EQ(0, Num("ini_section_exists", {"SYSTEM_COMMAND"}));
  EXPECT_EQ("[s]\r\nk=\"v\"\r\n", Close());
}

TEST_F(IniFamilyTest, ValuesWithQuotesReadBackExactly) {
  // Each value holds something a reader could take for syntax: a quote, a comment sign, outer
  // blanks, an equals sign or brackets. The last one is empty, and the fallback "MISSING" tells it
  // apart from a key that was not stored.
  const char* values[] = {"say \"hi\" now", "it's", "\"", "'", "a;b#c", "  padded  ", "=[x]", ""};
  auto key = [](size_t i) { return "k" + std::to_string(i); };
  Call("ini_open", {"q.ini"});
  for (size_t i = 0; i < std::size(values); ++i) Call("ini_write_string", {"s", key(i).c_str(), values[i]});
  Close();
  Call("ini_open", {"q.ini"});
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(values[i], Call("ini_read_string", {"s", key(i).c_str(), "MISSING"}).Text()) << values[i];
  EXPECT_EQ("", Raised());
  Close();
}

TEST_F(IniFamilyTest, ValuesNoQuotingKeepsAreRefused) {
  Call("ini_open", {"r.ini"});
  Call("ini_write_string", {"s", "k", "kept"});
  // Written as it is, the first value would add a section [evil] with a key of its own on the next
  // read. The last holds both kinds of quote, so neither kind can enclose it.
  for (const char* v : {"line1\n[evil]\nhack=1", "a\rb", "both \" and '"}) {
    Call("ini_write_string", {"s", "k", v});
    EXPECT_TRUE(Reported("an INI file cannot keep a value holding a line break")) << v;
  }
  Close();
  // A refused write leaves the earlier value in place.
  EXPECT_EQ("[s]\r\nk=\"kept\"\r\n", ReadBytes(SaveDir() / "r.ini"));
  Call("ini_open", {"r.ini"});
  EXPECT_EQ(0, Num("ini_section_exists", {"evil"}));
}

// Names the written form keeps read back as written; the others are refused
// as values no quoting keeps are, and nothing is stored.
TEST_F(IniFamilyTest, NamesReadBackOrAreRefused) {
  struct Case { const char* section; const char* key; bool kept; };
  const Case cases[] = {
      {"s", "a b", true},   {"s", "a;b#c", true},   {"s", "x[y]", true}, {"[t", "k", true},
      {"s;t", "k", true},   {"s t", "k", true},     {"s", "", true},     {"", "k", true},
      {"s", "a=b", false},  {"s", "[u]", false},    {"s", ";c", false},  {"s", "#c", false},
      {"s", " k", false},   {"s", "k ", false},     {"s", "k\t", false}, {"s", "\nk", false},
      {"s]x", "k", false},  {"]", "k", false},
  };
  for (const char* writer : {"ini_write_string", "ini_write_real"}) {
    Call("ini_open", {"n.ini"});
    for (const Case& c : cases) {
      // The number 5 suits both writers, because ini_read_real gets 5 back from either one's text.
      Call(writer, {c.section, c.key, 5});
      EXPECT_EQ(!c.kept, bool(Reported("an INI file cannot keep"))) << writer << " [" << c.section << "] " << c.key;
    }
    Close();
    Call("ini_open", {"n.ini"});
    for (const Case& c : cases) {
      if (!c.kept) continue;
      EXPECT_EQ(5, Num("ini_read_real", {c.section, c.key, -1})) << writer << " [" << c.section << "] " << c.key;
    }
    // These are names that refused entries could have turned into on reading: a key "[u]" would
    // open section u, "a=b" would split into key a, and " k" would be trimmed to k.
    for (const char* section : {"u", "x"}) EXPECT_EQ(0, Num("ini_section_exists", {section})) << writer;
    for (const char* key : {"a", "c", "k"}) EXPECT_EQ(0, Num("ini_key_exists", {"s", key})) << writer;
    Close();
    // Without this the second writer would open the first one's file, and its reads could pass on
    // values it never stored.
    std::filesystem::remove(SaveDir() / "n.ini");
  }
  EXPECT_EQ("", Raised());
}

// Opening the file that is open writes the open document back first, so the
// new one sees every write and none is lost.
TEST_F(IniFamilyTest, ReopeningTheOpenFileKeepsItsWrites) {
  Call("ini_open", {"o.ini"});
  Call("ini_write_string", {"s", "k1", "v1"});
  Call("ini_open", {"o.ini"});
  EXPECT_EQ("v1", Call("ini_read_string", {"s", "k1", "default"}).Text());
  Call("ini_write_string", {"s", "k2", "v2"});
  Close();
  // k1 came in from the file and k2 was added after it, so k2 is written first.
  EXPECT_EQ("[s]\r\nk2=\"v2\"\r\nk1=\"v1\"\r\n", ReadBytes(SaveDir() / "o.ini"));
}

TEST_F(IniFamilyTest, DeletesAndReplacementWriteBack) {
  Call("ini_open", {"d.ini"});
  Call("ini_write_string", {"a", "k", "1"});
  Call("ini_write_string", {"a", "j", "2"});
  Call("ini_write_string", {"b", "k", "3"});
  Call("ini_key_delete", {"a", "k"});
  Call("ini_section_delete", {"b"});
  // Deleting from a section that does not exist changes nothing.
  Call("ini_key_delete", {"none", "k"});
  // Opening another document writes this one back first.
  Call("ini_open_from_string", {"[t]\nk=v\n"});
  EXPECT_EQ("[a]\r\nj=\"2\"\r\n", ReadBytes(SaveDir() / "d.ini"));
  // A document from a text is never written.
  Call("ini_write_string", {"t", "k", "w"});
  EXPECT_EQ("[t]\r\nk=\"w\"\r\n", Close());
  // The only entry is d.ini, so the document opened from a text left no file behind.
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(SaveDir()), {}));
}

TEST_F(IniFamilyTest, EmptyNameKeepsCurrentDocument) {
  Call("ini_open_from_string", {"[s]\nk=v\n"});
  Call("ini_open", {""});
  // Had the empty name replaced the document, this read would give its empty fallback and not "v".
  EXPECT_EQ("v", Call("ini_read_string", {"s", "k", ""}).Text());
}

TEST_F(IniFamilyTest, DocumentLeftOpenIsWrittenAtShutdown) {
  Call("ini_open", {"left.ini"});
  Call("ini_write_string", {"s", "k", "v"});
  // Closing the file slots also writes and drops the current document, so the ini_close that
  // follows finds none and returns an empty text.
  File_CloseAllSlots();
  EXPECT_EQ("[s]\r\nk=\"v\"\r\n", ReadBytes(SaveDir() / "left.ini"));
  EXPECT_EQ(nullptr, Ini_Current());
  EXPECT_EQ("", Close());
}

TEST_F(IniFamilyTest, NoDocumentRaisesClearMessages) {
  struct Case { const char* name; std::vector<Value> args; const char* message; };
  const Case cases[] = {
      {"ini_read_string", {"s", "k", "d"}, "Trying to read from undefined INI file"},
      {"ini_key_exists", {"s", "k"}, "Trying to read from undefined INI file"},
      {"ini_section_exists", {"s"}, "Trying to read from undefined INI file"},
      {"ini_read_real", {"s", "k", 4}, "Trying to read from undefined INI file"},
      {"ini_write_string", {"s", "k", "v"}, "Trying to write to undefined INI file"},
      {"ini_write_real", {"s", "k", 1}, "Trying to write to undefined INI file"},
      {"ini_key_delete", {"s", "k"}, "Trying to change undefined INI file"},
      {"ini_section_delete", {"s"}, "Trying to change undefined INI file"},
  };
  for (const Case& c : cases) {
    Value result = Call(c.name, c.args);
    EXPECT_NE(std::string::npos, Raised().find(c.message)) << c.name;
    // ini_read_real still returns its fallback, 4, along with the error.
    if (std::string(c.name) == "ini_read_real") {
      EXPECT_EQ(4, result.Real());
    }
  }
  // None of the refused calls may create a file, not even the writes.
  EXPECT_EQ(0, CountEntries(SaveDir()));
}

}  // namespace
