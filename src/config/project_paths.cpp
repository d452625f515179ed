#include "config/project_paths.h"

#include "config/reflection.h"
#include "generated_settings/project_settings.h"
#include "utils/path.h"

namespace Mirn::Config {

std::string rebased_path(const std::string& path, const std::string& from_folder, const std::string& to_folder) {
    if (path.empty() || path.find("://") != std::string::npos || from_folder == to_folder) return path;
    const std::string resolved = path_resolve(path, from_folder);
    if (resolved == path) return path;  // absolute
    if (!file_exists(resolved) && !directory_exists(resolved)) return path;
    const std::string normal = path_normalize(resolved.c_str());
    std::string relative;
    if (!path_relative(to_folder, normal, relative)) return normal;
    if (relative.starts_with("./")) relative.erase(0, 2);
    return relative.empty() ? std::string(".") : relative;
}

int rebase_project_paths(ProjectSettings* project, const std::string& from_folder, const std::string& to_folder) {
    int changed = 0;
    reflection::for_each_path(project, [&](std::string* path) {
        std::string rebased = rebased_path(*path, from_folder, to_folder);
        if (rebased == *path) return;
        *path = std::move(rebased);
        ++changed;
    });
    return changed;
}

}  // namespace Mirn::Config
