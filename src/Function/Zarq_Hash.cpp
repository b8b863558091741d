// MD5 and SHA-1 digests of strings and files, and base64, for scripts.
//
// The _utf8 forms hash a text's bytes; the _unicode forms hash its wide form:
// one little-endian 16-bit unit per code point below 0x10000, and for a code
// point above that two units, its low 16 bits first and then the rest (not a
// surrogate pair; digests that games stored stay valid). Files
// are looked up in the save area first, then in the bundle; a file found in
// neither, or one that cannot be read, gives "".
#include "Function/Zarq_Hash.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Base64.h"
#include "Base/MD5.h"
#include "Base/SHA1.h"
#include "Base/UTF8.h"
#include "Function/Zarq_Internal.h"
#include "IO/LoadSave.h"

namespace {

// Save-area and bundle files are read the same way, in bounded memory
// whatever their size; the digest does not depend on the chunk, and 64 KiB
// keeps the reads few.
constexpr size_t kFileChunk = 64 * 1024;

std::vector<uint8_t> WideForm(const char* text) {
  std::vector<uint8_t> out;
  const char* cursor = text;
  while (*cursor != '\0') {
    const uint32_t c = UTF8_ReadChar(&cursor);
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
    if (c >= 0x10000) {
      out.push_back(static_cast<uint8_t>(c >> 16));
      out.push_back(static_cast<uint8_t>(c >> 24));
    }
  }
  return out;
}

struct Md5Digest {
  MD5Context context;
  Md5Digest() { MD5_Init(&context); }
  void Feed(const void* data, size_t n) { MD5_Update(&context, data, n); }
  std::string Finish() {
    MD5_Final(&context);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", context.digest[i]);
    return hex;
  }
};

struct Sha1Digest {
  SHA1Context context;
  Sha1Digest() { SHA1_Reset(&context); }
  void Feed(const void* data, size_t n) { SHA1_Input(&context, data, n); }
  std::string Finish() {
    if (SHA1_Result(&context) == 0) return "";
    char hex[41];
    for (int i = 0; i < 5; ++i) snprintf(hex + 8 * i, 9, "%08x", context.digest[i]);
    return hex;
  }
};

// The path a file name is read from, "" when it exists nowhere.
std::string FilePath(const char* name) {
  char path[FILE_PATH_MAX];
  if (File_ExistsSave(name) && File_SavePath(path, name) > 0) return path;
  if (File_ExistsBundle(name) && File_BundlePath(path, name) > 0) return path;
  return "";
}

template <class Digest>
std::string DigestFile(const char* name) {
  const std::string path = FilePath(name);
  if (path.empty()) return "";
  FILE* file = File_OpenStream(path.c_str(), "rb");
  if (file == nullptr) return "";
  Digest digest;
  std::vector<uint8_t> chunk(kFileChunk);
  bool failed = false;
  for (;;) {
    const size_t n = fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0) digest.Feed(chunk.data(), n);
    if (n < chunk.size()) {
      failed = ferror(file) != 0;
      break;
    }
  }
  fclose(file);
  return failed ? "" : digest.Finish();
}

template <class Digest>
std::string DigestBytes(const void* data, size_t n) {
  Digest digest;
  digest.Feed(data, n);
  return digest.Finish();
}

}  // namespace

std::string Hash_Md5Text(const char* text) { return DigestBytes<Md5Digest>(text, strlen(text)); }
std::string Hash_Md5Wide(const char* text) {
  const std::vector<uint8_t> wide = WideForm(text);
  return DigestBytes<Md5Digest>(wide.data(), wide.size());
}
std::string Hash_Md5File(const char* name) { return DigestFile<Md5Digest>(name); }
std::string Hash_Sha1Text(const char* text) { return DigestBytes<Sha1Digest>(text, strlen(text)); }
std::string Hash_Sha1Wide(const char* text) {
  const std::vector<uint8_t> wide = WideForm(text);
  return DigestBytes<Sha1Digest>(wide.data(), wide.size());
}
std::string Hash_Sha1File(const char* name) { return DigestFile<Sha1Digest>(name); }

namespace zarq {
namespace {

const char* Text(int argc, Args args) { return argc >= 1 ? Arg_GetString(args, 0) : ""; }

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const char* text = Text(argc, args);
  const size_t n = strlen(text);
  std::vector<char> out(Base64_EncodedSize(n));
  Base64_Encode(text, n, out.data());
  SetString(result, out.data());
}

// The decoded bytes up to the first zero byte among them.
void F_Base64Decode(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const char* text = Text(argc, args);
  // Sized from the text itself, which is never less than the decoder writes:
  // no slack is needed beyond the closing zero.
  const int capacity = Base64_DecodedSize(text) + 1;
  std::vector<char> out(static_cast<size_t>(capacity), 0);
  Base64_Decode(text, capacity, out.data(), true);
  SetString(result, out.data());
}

template <std::string (*Hash)(const char*)>
void F_Hash(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetString(result, Hash(Text(argc, args)).c_str());
}

const Entry kHashes[] = {
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Hash<Hash_Md5Wide>, 1},
    {"md5_string_utf8", F_Hash<Hash_Md5Text>, 1},
    {"md5_file", F_Hash<Hash_Md5File>, 1},
    {"sha1_string_unicode", F_Hash<Hash_Sha1Wide>, 1},
    {"sha1_string_utf8", F_Hash<Hash_Sha1Text>, 1},
    {"sha1_file", F_Hash<Hash_Sha1File>, 1},
};

}  // namespace

void RegisterHashes() { AddAll(kHashes); }

}  // namespace zarq
