#include "processing/raw_recorder/recorded_file_path.h"

#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Whether `file` lies in `folder` or below it, by the text of both paths.
bool inside_folder(const std::string& file, const std::string& folder) {
    std::string relative;
    return path_relative(folder, file, relative) && !relative.starts_with("..");
}

}  // namespace

std::string resolve_recorded_file(const std::string& recorded, const std::string& projectDirectory) {
    if (recorded.empty() || projectDirectory.empty()) return recorded;
    const std::string resolved = path_resolve(recorded, projectDirectory);
    const bool resolvedInside = inside_folder(resolved, projectDirectory);
    if (resolvedInside && file_exists(resolved)) return resolved;
    // A recording written on Windows names its files with backslashes.
    const std::string name = path_file_name(path_to_forward_slashes(recorded));
    const std::string beside = name.empty() ? std::string() : path_resolve(name, projectDirectory);
    // The recording's own folder first: a copy (on a stick, cut short by a full one) plays what
    // it holds, never the original's files at the paths they were written at.
    if (!beside.empty() && file_exists(beside)) {
        if (path_normalize(beside.c_str()) == path_normalize(resolved.c_str())) return beside;
        if (file_exists(resolved)) {
            MIRN_LOG_INFO("Recorded file %s is another copy; playing %s from the recording's folder", resolved.c_str(),
                          beside.c_str());
        } else {
            MIRN_LOG_INFO("Recorded file %s is not there; playing %s from the recording's folder instead",
                          resolved.c_str(), beside.c_str());
        }
        return beside;
    }
    if (!resolvedInside && file_exists(resolved)) {
        MIRN_LOG_INFO("Recorded file %s is played from outside the recording's folder %s (no %s there)",
                      resolved.c_str(), projectDirectory.c_str(), name.c_str());
    }
    return resolved;
}

}  // namespace Mirn
