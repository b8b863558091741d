// The system description that os_get_info hands to games.
#pragma once

#include <cstdint>

// A new map (its index) holding "gl_vendor_string", "gl_renderer_string" and
// "gl_version_string": the current GL context's strings, cut to 2047
// characters (empty without a context). Built under the data-structure lock.
int32_t OS_GetInfo();
