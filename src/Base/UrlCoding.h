// URL percent-encoding: ASCII letters and digits and "-._~" pass as they are,
// every other byte becomes '%' and two upper-case hexadecimal digits.
#pragma once

// A new memory-manager text (free with MemFree); null for a null or empty text.
char* Url_Encode(const char* text);
