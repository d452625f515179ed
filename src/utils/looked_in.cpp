/*
 * Builds the text for a missing file, adding the searched folder when resolving changed the path.
 */
#include "utils/looked_in.h"

#include "utils/path.h"

namespace Mirn {

std::string looked_in_text(const std::string& given, const std::string& resolved) {
    if (given == resolved || resolved.empty()) return {};
    std::string folder = path_normalize(path_directory(resolved).c_str());
    // A folder that already ends in a slash gets no second one.
    if (!folder.ends_with('/')) folder += '/';
    return " (looked in " + folder + ")";
}

std::string missing_file_text(const std::string& given, const std::string& resolved) {
    return "Cannot open " + given + ": no such file" + looked_in_text(given, resolved);
}

}  // namespace Mirn
