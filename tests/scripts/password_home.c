// Loaded before the C library into a test's processes: every look-up of an
// account in the password database answers with ZQ_PASSWORD_HOME as the
// account's home folder. A program that finds a folder through the password
// entry rather than through HOME then writes there, where a test sees it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>

static struct passwd* Moved(struct passwd* entry) {
  const char* home = getenv("ZQ_PASSWORD_HOME");
  if (entry != NULL && home != NULL) entry->pw_dir = (char*)home;
  return entry;
}

struct passwd* getpwuid(uid_t uid) {
  struct passwd* (*real)(uid_t) = (struct passwd * (*)(uid_t)) dlsym(RTLD_NEXT, "getpwuid");
  return Moved(real(uid));
}

struct passwd* getpwnam(const char* name) {
  struct passwd* (*real)(const char*) = (struct passwd * (*)(const char*)) dlsym(RTLD_NEXT, "getpwnam");
  return Moved(real(name));
}

int getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size, struct passwd** result) {
  int (*real)(uid_t, struct passwd*, char*, size_t, struct passwd**) =
      (int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**))dlsym(RTLD_NEXT, "getpwuid_r");
  int error = real(uid, entry, buffer, size, result);
  if (error == 0) Moved(*result);
  return error;
}

int getpwnam_r(const char* name, struct passwd* entry, char* buffer, size_t size, struct passwd** result) {
  int (*real)(const char*, struct passwd*, char*, size_t, struct passwd**) =
      (int (*)(const char*, struct passwd*, char*, size_t, struct passwd**))dlsym(RTLD_NEXT, "getpwnam_r");
  int error = real(name, entry, buffer, size, result);
  if (error == 0) Moved(*result);
  return error;
}

struct passwd* getpwent(void) {
  struct passwd* (*real)(void) = (struct passwd * (*)(void)) dlsym(RTLD_NEXT, "getpwent");
  return Moved(real());
}
