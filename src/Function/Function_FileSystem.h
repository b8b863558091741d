// Whole-file, folder, file-name and search built-ins; processes, parameters
// and the environment; zip archives and CSV files.
#pragma once

// Registers file_exists .. environment_get_variable in their fixed order.
void FileSystem_Register();

// Registers zip_unzip and load_csv, the family's last two names.
void FileArchive_Register();
