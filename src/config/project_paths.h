#pragma once
// The files and folders a project names (pictures, models, media files, plug-in folders,
// recording folders: the settings fields marked `path`), and what a save into another folder does
// to the relative ones among them.

#include <string>

namespace Mirn::Config {

struct ProjectSettings;

// The same file named from `to_folder`: a relative `path` that names an existing file or folder
// from `from_folder` becomes the path from `to_folder` to it (relative where the two folders
// share a root, absolute otherwise). Absolute paths, empty ones, URLs and relative paths that name
// nothing from `from_folder` (a device, a stream name) come back as they are. Both folders are
// absolute and end in '/'.
std::string rebased_path(const std::string& path, const std::string& from_folder, const std::string& to_folder);

// Rewrites every path of the project by rebased_path; the number of paths that changed.
int rebase_project_paths(ProjectSettings* project, const std::string& from_folder, const std::string& to_folder);

}  // namespace Mirn::Config
