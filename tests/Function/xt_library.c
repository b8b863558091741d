/* A native library that the external-function tests bind and call. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

static int g_calls;
static int g_callbacksSeen;
static void* g_createMap;
static void* g_addReal;
static void* g_post;

double xt_sum16(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
                double k, double l, double m, double n, double o, double p) {
  ++g_calls;
  return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p;
}

const char* xt_greet(const char* name) {
  static char text[256];
  ++g_calls;
  snprintf(text, sizeof text, "hello %s", name != NULL ? name : "(null)");
  return text;
}

/* Each argument lands in its own decimal place, so a swapped one shows. */
double xt_mixed(double a, const char* s, double b, const char* t) {
  ++g_calls;
  return a + 10.0 * (double)strlen(s) + 100.0 * b + 1000.0 * (double)strlen(t);
}

const char* xt_none(void) {
  ++g_calls;
  return NULL;
}

double xt_calls(void) { return g_calls; }

double xt_RegisterCallbacks(void* post, void* create, void* addReal, void* addText) {
  g_callbacksSeen = (post != NULL) + (create != NULL) + (addReal != NULL) + (addText != NULL);
  g_createMap = create;
  g_addReal = addReal;
  g_post = post;
  return 0;
}

double xt_callbacks_seen(void) { return g_callbacksSeen; }

/* Makes a map through the handed entry points: {"a": 1.5, "b": 2.5}. */
double xt_make_map(void) {
  if (g_createMap == NULL) return -1;
  int map = ((int (*)(int, ...))g_createMap)(1, "a", 1.5, (const char*)NULL);
  ((_Bool (*)(int, const char*, double))g_addReal)(map, "b", 2.5);
  return map;
}

/* Posts Other event 70 with the map {"id": 7} and returns the map. */
double xt_post_event(void) {
  if (g_post == NULL || g_createMap == NULL) return -1;
  int map = ((int (*)(int, ...))g_createMap)(1, "id", 7.0, (const char*)NULL);
  ((void (*)(int, int))g_post)(map, 70);
  return map;
}
