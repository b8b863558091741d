#include "Support/Linux/OS.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glob.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <iconv.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/SHA1.h"

namespace {

const char kDefaultOpener[] = "/usr/bin/xdg-open";
std::string g_opener = kDefaultOpener;

// Mixed into the machine-id hash so that the identity given to games differs
// from what other programs could derive from the same file.
const char kMachineIdKey[] = "Tessarine runner machine identity v1";

// The character set named by LANG after its '.' (a modifier after '@' left
// out), or UTF-8.
std::string SystemCharset() {
  const char* lang = std::getenv("LANG");
  const char* dot = lang != nullptr ? std::strchr(lang, '.') : nullptr;
  std::string set = dot != nullptr ? dot + 1 : "";
  size_t at = set.find('@');
  if (at != std::string::npos) set.resize(at);
  return set.empty() ? "UTF-8" : set;
}

// The name that setlocale(LC_ALL, "") gives the environment's locale, found
// without adopting it: the process keeps its locale (the runner formats
// numbers under it) and no other thread sees it change. Empty when a category
// names a locale that is not installed, where setlocale gives no name. With
// every category under one name that name ("C" for "POSIX" or none at all),
// else the composite "LC_CTYPE=...;LC_NUMERIC=...;..." in the C library's
// order of the categories.
std::string EnvironmentLocaleName() {
  locale_t environment = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (environment == static_cast<locale_t>(0)) return "";
  static const struct {
    int category;
    const char* name;
  } kCategories[] = {
      {LC_CTYPE, "LC_CTYPE"},     {LC_NUMERIC, "LC_NUMERIC"},     {LC_TIME, "LC_TIME"},
      {LC_COLLATE, "LC_COLLATE"}, {LC_MONETARY, "LC_MONETARY"},   {LC_MESSAGES, "LC_MESSAGES"},
      {LC_PAPER, "LC_PAPER"},     {LC_NAME, "LC_NAME"},           {LC_ADDRESS, "LC_ADDRESS"},
      {LC_TELEPHONE, "LC_TELEPHONE"}, {LC_MEASUREMENT, "LC_MEASUREMENT"}, {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
  };
  std::string first = nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), environment);
  std::string composite;
  bool same = true;
  for (const auto& c : kCategories) {
    const char* name = nl_langinfo_l(_NL_LOCALE_NAME(c.category), environment);
    same = same && first == name;
    composite += std::string(composite.empty() ? "" : ";") + c.name + "=" + name;
  }
  freelocale(environment);
  return same ? first : composite;
}

bool IsUtf8(const std::string& set) { return strcasecmp(set.c_str(), "UTF-8") == 0 || strcasecmp(set.c_str(), "utf8") == 0; }

// The name in UTF-8 through the open converter; the name itself when there is
// no converter or it cannot convert the name.
std::string ToUtf8(iconv_t converter, const std::string& name) {
  if (converter == reinterpret_cast<iconv_t>(-1)) return name;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  std::string out(name.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(name.data());
  size_t inLeft = name.size(), outLeft = out.size();
  char* o = out.data();
  if (iconv(converter, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) return name;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

void OS_SetURLOpener(const char* program) { g_opener = program != nullptr ? program : kDefaultOpener; }

bool OS_OpenURL(const char* url) {
  if (url == nullptr) url = "";
  // Copied before fork: the child may only use what is already in place.
  std::string program = g_opener;
  std::string argument = url;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The intermediate child starts the opener in a grandchild and leaves at
    // once; the grandchild is adopted by init, which reaps it.
    pid_t grandchild = fork();
    if (grandchild == 0) {
      char* argv[] = {argument.data(), argument.data(), nullptr};
      execvp(program.c_str(), argv);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

double OS_GetVersion() {
  FILE* pipe = popen("lsb_release -r", "r");
  if (pipe == nullptr) return -1.0;
  char line[256] = "";
  char last[256] = "";
  while (fgets(line, sizeof line, pipe) != nullptr) std::memcpy(last, line, sizeof last);
  // popen starts a shell even when the command is missing; the shell's 127
  // ("command not found") or 126 ("cannot execute") says it never started.
  int status = pclose(pipe);
  if (status == -1 || (WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 126))) return -1.0;
  const char* p = last;
  while (*p != '\0' && static_cast<unsigned char>(*p) > '9') ++p;
  return std::strtod(p, nullptr);
}

void OS_HashMachineId(const char* id, unsigned long length, char hex[41]) {
  SHA1Context context;
  SHA1_Reset(&context);
  SHA1_Input(&context, kMachineIdKey, sizeof kMachineIdKey - 1);
  SHA1_Input(&context, id, length);
  SHA1_Input(&context, kMachineIdKey, sizeof kMachineIdKey - 1);
  uint8_t digest[20];
  SHA1_Result(&context, digest);
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[40] = '\0';
}

char* OS_GetMachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) continue;
    char id[256];
    size_t length = std::fread(id, 1, sizeof id, file);
    std::fclose(file);
    char hex[41];
    OS_HashMachineId(id, length, hex);
    return strdup(hex);
  }
  return strdup("NOT YET SUPPORTED");
}

const char* OS_GetLanguage() {
  // Kept from call to call: a locale that cannot be adopted leaves the
  // previous answer.
  static char language[3] = "en";
  const std::string name = EnvironmentLocaleName();
  if (!name.empty()) {
    language[0] = name[0];
    language[1] = name[1];  // the end of a one-letter name such as "C"
  }
  return language;
}

const char* OS_GetRegion() { return "us"; }
const char* OS_GetPlayerName() { return "player"; }

void OS_FindFiles(OS_FoundFile found, void* list, const char* savePattern, const char* bundlePattern,
                  bool (*keep)(const char* path)) {
  if (found == nullptr) return;
  const std::string charset = SystemCharset();
  iconv_t converter = IsUtf8(charset) ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-8", charset.c_str());
  for (const char* pattern : {savePattern, bundlePattern}) {
    if (pattern == nullptr || pattern[0] == '\0') continue;
    glob_t matches = {};
    if (glob(pattern, 0, nullptr, &matches) == 0) {
      for (size_t i = 0; i < matches.gl_pathc; ++i) {
        const char* path = matches.gl_pathv[i];
        if (keep != nullptr && !keep(path)) continue;
        const char* slash = std::strrchr(path, '/');
        found(list, ToUtf8(converter, slash != nullptr ? slash + 1 : path).c_str());
      }
    }
    globfree(&matches);
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
}
