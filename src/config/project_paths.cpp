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

// How the station turns a path of the project, read from the project's folder, into the path it
// opens.
using Reading = std::string (*)(const std::string& path, const std::string& folder);

std::string read_as_written(const std::string& path, const std::string& folder) { return path_resolve(path, folder); }

// Whether `path` read from `folder` reaches the file or folder `meant` (the same device and
// inode): the system, not the text, says what a path names.
bool names(Reading read, const std::string& folder, const std::string& path, const fs::path& meant) {
    std::error_code error;
    return fs::equivalent(fs::path(read(path, folder)), meant, error) && !error;
}

// The path that names `meant` from `to` (its real folder `realTo`) read by `read`: relative
// where one reaches it, else absolute; empty when nothing does.
std::string path_naming(Reading read, const fs::path& meant, const std::string& realFrom, const std::string& path,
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
        if (names(read, to, candidate, meant)) return candidate;
    }
    return {};
}

// rebased_path with the station's reading of the field.
std::string rebased(Reading read, const std::string& path, const std::string& from_folder,
                    const std::string& to_folder) {
    if (path.empty() || path.find("://") != std::string::npos || from_folder == to_folder) return path;
    if (path_resolve(path, from_folder) == path) return path;  // absolute
    // The file the path names as the system opens it: a link in either folder's path makes
    // ".." climb from where the link leads, not from the text before it.
    const fs::path meant(read(path, from_folder));
    std::error_code error;
    if (!fs::exists(meant, error)) return path;
    if (names(read, to_folder, path, meant)) return path;
    const std::string realFrom = real_folder(from_folder);
    const std::string realTo = real_folder(to_folder);
    if (realFrom.empty() || realTo.empty()) return path;
    const std::string found = path_naming(read, meant, realFrom, path, to_folder, realTo);
    return found.empty() ? path : found;
}

// The plug-in folder's text as the host reads it, before it is joined to the project's folder.
std::string plugin_folder_text(const std::string& folder) {
    std::string path = path_to_forward_slashes(expand_environment_variables(folder));
    if (path.starts_with("//?/")) path.erase(0, 4);
    return path;
}

}  // namespace

std::string rebased_path(const std::string& path, const std::string& from_folder, const std::string& to_folder) {
    return rebased(read_as_written, path, from_folder, to_folder);
}

std::string resolved_plugin_folder(const std::string& folder, const std::string& base) {
    std::string path = plugin_folder_text(folder);
    if (!base.empty()) {
        std::string joined = base;
        if (joined.back() != '/') joined += '/';
        joined += path;
        // Joined only where that is a folder. The text is normalised after that check: a ".."
        // after a link goes back to the folder that holds the link, not up from where it leads.
        if (directory_exists(joined)) path = joined;
    }
    return path_normalize(path.c_str());
}

std::string rebased_plugin_folder(const std::string& folder, const std::string& from_folder,
                                  const std::string& to_folder) {
    // A folder named through the environment names whatever the environment says where the
    // project is opened: it stays as written.
    if (expand_environment_variables(folder) != folder) return folder;
    const std::string text = plugin_folder_text(folder);
    const std::string result = rebased(resolved_plugin_folder, text, from_folder, to_folder);
    if (result == text) return folder;
    // A relative folder keeps the separator it was written with, so that the project still
    // opens where it was made.
    const bool windows = folder.find('\\') != std::string::npos;
    return windows && !result.starts_with('/') ? path_to_windows(result) : result;
}

std::string project_file_folder(const std::string& projectPath) {
    if (projectPath.empty()) return {};
    return path_normalize(path_directory(path_resolve(projectPath, current_directory())).c_str()) + "/";
}

int rebase_project_paths(ProjectSettings* project, const std::string& from_folder, const std::string& to_folder) {
    int changed = 0;
    const auto is_plugin_folder = [project](const std::string* path) {
        if (path == &project->plugin_dll_path) return true;
        for (const auto* folders : {&project->plugin_dll_paths, &project->recorded_plugin_dll_paths}) {
            for (const std::string& folder : *folders) {
                if (path == &folder) return true;
            }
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
