#pragma once
// The operator's project on disk and through the service. Upload: the host saves its open
// project, the project file and every other file of its folder (depth first, relative paths
// joined with "\", linked folders not followed, "project.tproj" files left out) go as one
// compressed record for a vehicle. Download: the record is written into the folder
// "halvo_client" of the private base (emptied first, this user's alone, 0700) as
// "project.tproj" and its other files, away from the render thread (project_writer.h), and the
// host is asked to open it. A received entry path
// is split on "/" and "\"; an absolute, rooted, drive or share path or one with a ".." part is
// not written, and nothing is written through a symbolic link.
//
// Threads: the update callback's (the upload runs synchronously inside it).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_sdk/params.h"
#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_plugin/project/project.h"
#include "plugins/halvo/halvo_plugin/project/project_download.h"
#include "plugins/halvo/halvo_plugin/project/project_writer.h"

namespace Mirn::halvo_plugin::project {

// The files below `folder`; false with *error (the I/O text) when a listing or read fails.
bool collect_project_files(const std::filesystem::path& folder, std::vector<ProjectFile>& files, std::string* error);
// Saves, reads, collects, compresses and sends the open project for `vehicle`; the error's text.
std::optional<std::string> upload_project(const Sdk::UpdateParams& update, halvo_client::HalvoClient& client,
                                          const halvo_shared::VehicleId& vehicle, std::string remoteStreamer);

// Asks the host to open a record that the ProjectWriter wrote into the download folder (the
// entries it left out are logged); its remote streamer, or nothing with *error (the write's).
// The host reads and parses the file on a thread of its own.
std::optional<std::string> load_project(const Sdk::UpdateParams& update, ProjectWriter::Result written, std::string* error);

}  // namespace Mirn::halvo_plugin::project
