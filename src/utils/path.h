#pragma once
// Paths are UTF-8 text with '/' as the separator inside the program. Folders returned by the
// special-folder functions end in '/', so a file name can be appended directly.

#include <string>

namespace Mirn {

// The part of a source path after its last '\' or '/' (a pointer into the same text).
const char* source_file_name(const char* path);

// The per-user local application-data folder (see Platform::local_app_data_dir).
std::string local_app_data_dir();
// The program's per-user data folder: local_app_data_dir() + "mirn/". mirn.conf, the daily
// log files and the crash dumps live here.
std::string app_data_dir();

}  // namespace Mirn
