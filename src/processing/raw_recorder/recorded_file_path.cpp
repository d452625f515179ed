#include "processing/raw_recorder/recorded_file_path.h"

#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

std::string resolve_recorded_file(const std::string& recorded, const std::string& projectDirectory) {
    if (recorded.empty() || projectDirectory.empty()) return recorded;
    const std::string resolved = path_resolve(recorded, projectDirectory);
    if (file_exists(resolved)) return resolved;
    // A recording written on Windows names its files with backslashes.
    const std::string name = path_file_name(path_to_forward_slashes(recorded));
    const std::string beside = path_resolve(name, projectDirectory);
    if (name.empty() || beside == resolved || !file_exists(beside)) return resolved;
    MIRN_LOG_INFO("Recorded file %s is not there; playing %s from the recording's folder instead", resolved.c_str(),
                  beside.c_str());
    return beside;
}

}  // namespace Mirn
