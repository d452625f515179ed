#include "config/project_paths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "config/reflection.h"
#include "generated_settings/project_settings.h"
#include "utils/path.h"

namespace Mirn::Config {

namespace {

namespace fs = std::filesystem;

// The folder's path with every link and ".." resolved, ending in '/'; empty when the folder is
// not there.
std::string real_folder(const std::string& folder) {
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error) return {};
    std::string text = real.generic_string();
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

// Whether `path` opened from `folder` reaches the file or folder `meant` (the same device and
// inode): the system, not the text, says what a path names.
bool names(const std::string& folder, const std::string& path, const fs::path& meant) {
    std::error_code error;
    return fs::equivalent(fs::path(path_resolve(path, folder)), meant, error) && !error;
}

// The path that names `meant` from `to` (its real folder `realTo`): relative where one reaches
// it, else absolute; empty when nothing does.
std::string path_naming(const fs::path& meant, const std::string& realFrom, const std::string& path,
                        const std::string& to, const std::string& realTo) {
    std::error_code error;
    const std::string real = fs::canonical(meant, error).generic_string();
    // Through the links the path itself takes (a "pictures" link inside the old folder) where
    // that still reaches the file, else straight to where the file is.
    std::vector<std::string> candidates;
    for (const std::string& full : {path_normalize((realFrom + path).c_str()), real}) {
        std::string relative;
        if (full.empty() || !path_relative(realTo, full, relative)) continue;
        if (relative.starts_with("./")) relative.erase(0, 2);
        candidates.push_back(relative.empty() ? std::string(".") : relative);
    }
    if (!error) candidates.push_back(real);
    for (const std::string& candidate : candidates) {
        if (names(to, candidate, meant)) return candidate;
    }
    return {};
}

}  // namespace

std::string rebased_path(const std::string& path, const std::string& from_folder, const std::string& to_folder) {
    if (path.empty() || path.find("://") != std::string::npos || from_folder == to_folder) return path;
    const std::string resolved = path_resolve(path, from_folder);
    if (resolved == path) return path;  // absolute
    // The file the path names as the system opens it: a link in either folder's path makes
    // ".." climb from where the link leads, not from the text before it.
    const fs::path meant(resolved);
    std::error_code error;
    if (!fs::exists(meant, error)) return path;
    if (names(to_folder, path, meant)) return path;
    const std::string realFrom = real_folder(from_folder);
    const std::string realTo = real_folder(to_folder);
    if (realFrom.empty() || realTo.empty()) return path;
    const std::string rebased = path_naming(meant, realFrom, path, to_folder, realTo);
    return rebased.empty() ? path : rebased;
}

std::string plugin_folder_as_read(const std::string& folder) {
    std::string path = path_to_forward_slashes(expand_environment_variables(folder));
    if (path.starts_with("//?/")) path.erase(0, 4);
    return path;
}

std::string rebased_plugin_folder(const std::string& folder, const std::string& from_folder,
                                  const std::string& to_folder) {
    // A folder named through the environment names whatever the environment says where the
    // project is opened: it stays as written.
    if (expand_environment_variables(folder) != folder) return folder;
    const std::string read = plugin_folder_as_read(folder);
    const std::string rebased = rebased_path(read, from_folder, to_folder);
    if (rebased == read) return folder;
    // A relative folder keeps the separator it was written with, so that the project still
    // opens where it was made.
    const bool windows = folder.find('\\') != std::string::npos;
    return windows && !rebased.starts_with('/') ? path_to_windows(rebased) : rebased;
}

int rebase_project_paths(ProjectSettings* project, const std::string& from_folder, const std::string& to_folder) {
    int changed = 0;
    const auto is_plugin_folder = [project](const std::string* path) {
        if (path == &project->plugin_dll_path) return true;
        for (const std::string& folder : project->plugin_dll_paths) {
            if (path == &folder) return true;
        }
        return false;
    };
    reflection::for_each_path(project, [&](std::string* path) {
        std::string rebased = is_plugin_folder(path) ? rebased_plugin_folder(*path, from_folder, to_folder)
                                                     : rebased_path(*path, from_folder, to_folder);
        if (rebased == *path) return;
        *path = std::move(rebased);
        ++changed;
    });
    return changed;
}

}  // namespace Mirn::Config
