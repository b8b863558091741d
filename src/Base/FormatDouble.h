// Number-to-text for the script runtime: the shortest decimal text that reads
// back as the same double, or a fixed count of significant digits, in the
// script language's layout (plain digits between 1e-6 and about 1e21,
// exponent form outside).
#pragma once

// Writes the text of *value into buffer and returns a pointer to its NUL, or
// null when the buffer is too small. digits <= 0 asks for the shortest
// round-trip digits; digits > 0 for that many significant digits. The buffer
// must hold at least max(digits, 0) + 10 bytes, and for a finite non-zero value
// at least the digit count + 6 and the whole text.
char* FormatDouble(char* buffer, const double* value, int digits, int bufferSize);
