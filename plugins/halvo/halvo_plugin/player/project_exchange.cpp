// The operator's project exchange inside the update: a received project, once decoded, written
// out and opened while the client is authenticated, and the open project uploaded after each
// save of a change.
#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/project/project_files.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kExchangeTag = "halvo_plugin::player";

}  // namespace

void Player::takeDecodedProject() {
    std::optional<ProjectDecoder::Result> decoded = projectDecoder_->take();
    if (!decoded) return;
    if (decoded->project) {
        pendingProject_ = std::move(*decoded->project);
        refusedProject_.reset();
        return;
    }
    MIRN_SDK_ERROR(kExchangeTag, "Failed to decode project %s", decoded->error.c_str());
    refusedProject_ = std::move(decoded->error);
    pendingProject_ = default_project();
}

void Player::openPendingProject(const Sdk::UpdateParams& update) {
    takeDecodedProject();
    if (pendingProject_) {
        // Written out on a thread of its own; a write still under way is superseded.
        projectWriter_->start(std::move(*pendingProject_));
        pendingProject_.reset();
    }
    std::optional<project::ProjectWriter::Result> written = projectWriter_->take();
    if (!written) return;
    std::string error;
    if (std::optional<std::string> remoteStreamer = project::load_project(update, std::move(*written), &error)) {
        loadedRemoteStreamer_ = std::move(remoteStreamer);
    } else {
        MIRN_SDK_ERROR(kExchangeTag, "Failed to load project %s", error.c_str());
    }
}

void Player::uploadCheck(const Sdk::UpdateParams& update) {
    const bool unsaved = update.project_has_unsaved_changes();
    if (!(projectHadUnsavedChanges_ && !unsaved && autoUpload_)) {
        projectHadUnsavedChanges_ = unsaved;
        return;
    }
    for (const Connection& connection : controlConnections_) {
        if (!connection.links.entity) continue;
        if (std::optional<std::string> error =
                project::upload_project(update, client_, connection.links.vehicleId, *connection.links.entity)) {
            MIRN_SDK_ERROR(kExchangeTag, "Project Upload Failed: %s", error->c_str());
        }
    }
    projectHadUnsavedChanges_ = false;
}

}  // namespace Mirn::halvo_plugin
