// The files a save and a conversion of the open project would write, and whether a file is the
// open project's own: what the interface asks about before either replaces a file that is there.
// Any thread that may read the project path (the render thread).

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/engine.h"
#include "utils/path.h"

namespace Mirn {

std::string Engine::projectSaveTarget(const std::string& path) const {
    std::string target = path.empty() ? projectPath() : path;
    if (!target.ends_with(".tproj")) target += ".tproj";
    return target;
}

std::string Engine::liveProjectTarget(const std::string& path) const {
    // A bare name goes beside the recording (its project's folder), as the dialog that asks starts there.
    return path_resolve(path.ends_with(".tproj") ? path : path + ".tproj", projectDirectory());
}

bool Engine::isOpenProjectFile(const std::string& target) const {
    const std::string& own = projectPath();
    if (own.empty() || target.empty()) return false;
    // The same file through a link, a "..", or a folder named twice: the file system decides
    // where both exist; the spelling where one of them is not there (yet).
    std::error_code error;
    if (std::filesystem::equivalent(target, own, error) && !error) return true;
    return path_normalize(path_resolve(target, current_directory()).c_str()) ==
           path_normalize(path_resolve(own, current_directory()).c_str());
}

}  // namespace Mirn
