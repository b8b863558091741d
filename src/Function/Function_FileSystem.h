// Whole-file, folder, file-name and search built-ins; processes, parameters
// and the environment; zip archives and CSV files.
#pragma once

#include <cstdint>

// Registers file_exists .. environment_get_variable in their fixed order.
void FileSystem_Register();

// Registers zip_unzip and load_csv, the family's last two names.
void FileArchive_Register();

// The most one zip_unzip writes into the save area (the default), and the
// setting that changes it (0 or less: the default).
constexpr int64_t FILE_UNZIP_LIMIT = int64_t{256} << 20;
void FileArchive_SetUnzipLimit(int64_t bytes);
// The most entries of one archive zip_unzip unpacks.
constexpr int32_t FILE_UNZIP_ENTRY_LIMIT = 4096;
