/* The shared library that the extension tests' packages name: numbers and
 * texts in and out, initialisation and finalisation functions that log their
 * order, and a function that posts an asynchronous event through the entry
 * points the runner hands to ext_RegisterCallbacks. */
#include <stdio.h>
#include <string.h>

static char g_log[512];
static void* g_post;
static void* g_createMap;
static void* g_addText;

static void Log(const char* what) {
  size_t used = strlen(g_log);
  snprintf(g_log + used, sizeof g_log - used, "%s;", what);
  /* Beside the runner's own output, in order. */
  printf("ext: %s\n", what);
  fflush(stdout);
}

double ext_add(double a, double b) { return a + b; }

/* A text and a number: "text:number" */
const char* ext_join(const char* text, double n) {
  static char out[256];
  snprintf(out, sizeof out, "%s:%g", text != NULL ? text : "(null)", n);
  return out;
}

double ext_length(const char* text) { return text != NULL ? (double)strlen(text) : -1; }

double ext_sub(double a, double b) { return a - b; }

double ext_init_a(void) {
  Log("init a");
  return 0;
}
double ext_init_b(void) {
  Log("init b");
  return 0;
}
double ext_final_a(void) {
  Log("final a");
  return 0;
}
double ext_final_b(void) {
  Log("final b");
  return 0;
}

const char* ext_log(void) { return g_log; }
double ext_clear_log(void) {
  g_log[0] = '\0';
  return 0;
}

double ext_RegisterCallbacks(void* post, void* createMap, void* addReal, void* addText) {
  (void)addReal;
  g_post = post;
  g_createMap = createMap;
  g_addText = addText;
  return 0;
}

/* Posts Other event 70 with the map {"id": id, "from": "ext"}; returns the map. */
double ext_post(double id) {
  if (g_post == NULL || g_createMap == NULL || g_addText == NULL) return -1;
  int map = ((int (*)(int, ...))g_createMap)(1, "id", id, (const char*)NULL);
  ((_Bool (*)(int, const char*, const char*))g_addText)(map, "from", "ext");
  ((void (*)(int, int))g_post)(map, 70);
  return map;
}
