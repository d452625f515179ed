#pragma once
// The download folder of received projects and the writing of a record into it: the folder is
// emptied and made anew (this user's alone, 0700), "project.tproj" and the other files written
// 0600 without following a symbolic link at any step. An entry path is split on "/" and "\";
// an absolute, rooted, drive or share path, or one with a ".." part, is not written.
//
// Threads: any (the project writer's jobs call it, project_writer.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/halvo/halvo_plugin/project/project.h"

namespace Mirn::halvo_plugin::project {

inline constexpr const char* kProjectFileName = "project.tproj";

// "<private base>/halvo_client": this user's alone, like the link keys; nothing (reason in
// *error) when the private base cannot be had.
std::optional<std::filesystem::path> download_folder(std::string* error);
// Whether a received entry path stays inside the download folder; its parts when it does.
std::optional<std::vector<std::string>> entry_parts(std::string_view path);
// Empties `folder` and writes the record into it; the project file's path, or nothing with *error.
// The entries not written (their paths leave the folder) are added to *skipped.
std::optional<std::filesystem::path> write_download(const std::filesystem::path& folder, const Project& record,
                                                    std::vector<std::string>* skipped, std::string* error);

}  // namespace Mirn::halvo_plugin::project
