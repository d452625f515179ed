#pragma once
// The files and folders a project names (pictures, models, media files, plug-in folders,
// recording folders: the settings fields marked `path`), and what a save into another folder does
// to the relative ones among them.

#include <string>

namespace Mirn::Config {

struct ProjectSettings;

// The same file named from `to_folder`: a relative `path` that names an existing file or folder
// from `from_folder` becomes a path that names that one from `to_folder`, as the system opens it
// (links in either folder's path followed: ".." climbs from where a link leads). It stays as
// written where it already does; else it is relative where one reaches it, absolute otherwise,
// and checked against the file itself (device and inode). Absolute paths, empty ones, URLs and
// relative paths that name nothing from `from_folder` (a device, a stream name) come back as they
// are, and so does a path that no rewrite reaches (the file went meanwhile). Both folders are
// absolute and end in '/'.
std::string rebased_path(const std::string& path, const std::string& from_folder, const std::string& to_folder);

// A plug-in folder as the plug-in host reads it, from the project's folder `base` (empty: none):
// %NAME% references expanded, '\' (projects made on Windows) read as '/', no long-path prefix;
// joined to `base` where that gives a folder, then normalised as text.
std::string resolved_plugin_folder(const std::string& folder, const std::string& base);
// rebased_path for a plug-in folder, read as the plug-in host reads it (resolved_plugin_folder).
// A folder named through the environment stays as written; a relative one keeps its '\'
// separators.
std::string rebased_plugin_folder(const std::string& folder, const std::string& from_folder,
                                  const std::string& to_folder);

// The folder of a project file as the rebase takes it: absolute (a relative path read from the
// working folder), normalised, ending in '/'; empty for no file.
std::string project_file_folder(const std::string& projectPath);

// Rewrites every path of the project by rebased_path (plug-in folders by rebased_plugin_folder);
// the number of paths that changed, each checked to name its file from `to_folder`.
int rebase_project_paths(ProjectSettings* project, const std::string& from_folder, const std::string& to_folder);

}  // namespace Mirn::Config
