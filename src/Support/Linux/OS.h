// The thin operating-system layer of the Linux runner: opening URLs with the
// desktop's opener, the OS version, a machine identity, the locale's language.
#pragma once

// Starts the desktop's URL opener with the URL as its one argument (no shell).
// The opener runs in a grandchild that nobody waits for; the intermediate child
// is reaped here, so no zombie stays behind. Returns false when fork fails.
bool OS_OpenURL(const char* url);
// The program OS_OpenURL runs ("/usr/bin/xdg-open"); tests point it at a
// harmless program. nullptr restores the default.
void OS_SetURLOpener(const char* program);

// The release printed by "lsb_release -r" (label skipped), -1 when the command
// cannot be started.
double OS_GetVersion();

// A stable identity of this machine: 40 hexadecimal digits of a keyed hash of
// /etc/machine-id (else /var/lib/dbus/machine-id), never the id itself;
// "NOT YET SUPPORTED" when neither file can be read. The caller frees the
// result with free().
char* OS_GetMachineId();
// The same for the given machine-id text (the file's bytes).
void OS_HashMachineId(const char* id, unsigned long length, char hex[41]);

// The first two characters of the name of the environment's locale, as
// setlocale(LC_ALL, "") names it: "C" alone with no locale set (or "POSIX"),
// "LC" when its categories differ; the previous answer ("en" at first) when
// the locale is not installed. Leaves the process locale alone.
const char* OS_GetLanguage();
const char* OS_GetRegion();
const char* OS_GetPlayerName();

// Receives one file name found by OS_FindFiles; the list keeps its own copy.
using OS_FoundFile = void (*)(void* list, const char* name);
// Expands the save-area pattern and then the bundle pattern (either may be
// null) with glob, each expansion sorted, and hands every match's file name
// (the part after its last '/') to found, converted to UTF-8 from the character
// set named by LANG after its '.' (UTF-8 when LANG is unset or has no '.').
// A name the converter cannot take, or a set it does not know, is handed on
// unconverted. Filtering "." and ".." and repeats is the list's business.
// When `keep` is given, a match it refuses (given the whole path) is left out.
void OS_FindFiles(OS_FoundFile found, void* list, const char* savePattern, const char* bundlePattern,
                  bool (*keep)(const char* path) = nullptr);
