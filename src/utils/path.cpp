#include "utils/path.h"

#include <cstring>

#include "platform/platform.h"

namespace Mirn {

const char* source_file_name(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    if (!slash) slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string local_app_data_dir() { return Platform::local_app_data_dir(); }

std::string app_data_dir() { return local_app_data_dir() + "mirn/"; }

}  // namespace Mirn
