// The digests behind md5_string_utf8, md5_string_unicode, md5_file and their
// SHA-1 twins: lower-case hexadecimal texts (32 characters for MD5, 40 for
// SHA-1). The file forms read the save area's copy first, then the bundle's,
// and give "" for a file that is in neither or cannot be read.
#pragma once

#include <string>

std::string Hash_Md5Text(const char* text);
std::string Hash_Md5Wide(const char* text);
std::string Hash_Md5File(const char* name);
std::string Hash_Sha1Text(const char* text);
std::string Hash_Sha1Wide(const char* text);
std::string Hash_Sha1File(const char* name);
