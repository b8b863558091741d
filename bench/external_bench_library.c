/* The native functions that external_bench calls. */
#include <string.h>

double xb_add(double a, double b) { return a + b; }
double xb_length(const char* s) { return (double)strlen(s); }
