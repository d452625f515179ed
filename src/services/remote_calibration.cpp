/*
 * Polls a remote streamer for a chosen stitched video's camera rig and copies it into a record the
 * caller owns. The update pass reads the answers and then sends a settings request if one is due;
 * the drawing pass asks for the list and lets the user pick. They meet in the pending flag, which
 * a new choice or a change notice raises and a matching answer lowers, and in the list of
 * available entities, which an answer replaces and the picker shows.
 */
#include "services/remote_calibration.h"

#include <utility>

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "gui/imgui_user.h"
#include "network/com_channel_manager.h"
#include "network/remote_entity_messages.h"
#include "scene/entity_register.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

using Config::RemoteEntityRequest;
using Config::RemoteEntityRequestType;
using Config::RemoteEntityResponse;
using Config::RemoteEntityResponseType;

// The remote streamer class sits above this layer: its entities are known by their record's kind.
bool is_remote_streamer(const Entity* entity) {
    // A null entity and one without settings both count as no streamer, so update and the combo
    // can pass register entries unchecked.
    const Config::EntitySettings* settings = entity != nullptr ? entity->getSettings() : nullptr;
    return settings != nullptr && settings->type == Config::EntityType::remote_streamer;
}

}  // namespace

std::unique_ptr<RemoteCalibration> RemoteCalibration::create(Engine* engine) {
    if (engine == nullptr) return nullptr;
    return std::make_unique<RemoteCalibration>(*engine);
}

RemoteCalibration::RemoteCalibration(Engine& engine) : engine_(&engine) {}

// Copies field by field instead of assigning the record, so whatever else `to` holds keeps its
// local value.
void RemoteCalibration::copyRig(const Config::CameraRigSettings& from, Config::CameraRigSettings& to) {
    to.global_position = from.global_position;
    to.global_rotation = from.global_rotation;
    to.distance_to_floor = from.distance_to_floor;
    to.views = from.views;
}
RemoteCalibration::~RemoteCalibration() = default;

bool RemoteCalibration::update(Uuid* streamer, const Uuid* stitchedVideo, Config::CameraRigSettings* rig) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (streamer == nullptr || stitchedVideo == nullptr) return false;
    // The pick is written into the caller's uuid, so later calls skip this search while it stays
    // set.
    if (streamer->isNil()) {
        for (Entity* entity : engine_->entityRegister().getEntities()) {
            if (!is_remote_streamer(entity)) continue;
            *streamer = entity->getUuid();
            break;
        }
    }
    ComChannelManager& channels = engine_->comChannelManager();
    if (!channels || streamer->isNil()) return false;

    bool copied = false;
    for (RemoteEntityResponse& response : take_remote_entity_responses(channels, *streamer)) {
        switch (response.type) {
        case RemoteEntityResponseType::request_config_response: {
            const Config::RemoteEntityRequestConfigResponse& answer = response.typeData.request_config_response;
            // An answer for a video chosen earlier is dropped and leaves pending_ as it is, so the
            // current choice is still asked for.
            if (stitchedVideo->isNil() || answer.entity_uuid != *stitchedVideo) break;
            // Lowered before the rig is looked at: an answer without a usable rig must end the
            // wait too, or it would be requested again every 100 ms.
            pending_ = false;
            // Only a stitched video has a rig: the empty one of another kind must not wipe ours.
            if (rig == nullptr || answer.pv.type != Config::PanoramaVideoType::panorama_video_config) break;
            copyRig(answer.pv.typeData.panorama_video_config.camera_rig, *rig);
            copied = true;
            break;
        }
        case RemoteEntityResponseType::list_available_response:
            available_ = std::move(response.typeData.list_available_response.available_entities);
            break;
        case RemoteEntityResponseType::remote_entity_changed:
            // Order of arrival counts: a notice behind an answer in the same batch raises the flag
            // again.
            if (!stitchedVideo->isNil() && response.typeData.remote_entity_changed.entity_uuid == *stitchedVideo) {
                pending_ = true;
            }
            break;
        }
    }

    // pending_ stays set after sending, so a lost request or answer is repeated. With 16 ms frames
    // the sixth frame, at 96 ms, still waits and the seventh, at 112 ms, sends.
    if (pending_ && !stitchedVideo->isNil() && configRequestTimer_.elapsedMs() > kRequestIntervalMs) {
        RemoteEntityRequest request;
        request.type = RemoteEntityRequestType::request_config_message;
        request.typeData.request_config_message.entity_uuid = *stitchedVideo;
        send_remote_entity_request(channels, request, *streamer);
        configRequestTimer_.reset();
    }
    return copied;
}

void RemoteCalibration::drawGui(Uuid* streamer, Uuid* stitchedVideo) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (streamer == nullptr || stitchedVideo == nullptr) return;
    if (listRequestTimer_.elapsedMs() > kRequestIntervalMs) {
        ComChannelManager& channels = engine_->comChannelManager();
        if (channels && !streamer->isNil()) {
            RemoteEntityRequest list;
            list.type = RemoteEntityRequestType::list_available_message;
            list.typeData.list_available_message.dummy = 0;
            send_remote_entity_request(channels, list, *streamer);
        }
        // Restarted even when nothing was sent, so a missing streamer is looked at again after
        // another interval.
        listRequestTimer_.reset();
    }

    engine_->entityRegister().drawEntityCombo("Remote Streamer", *streamer, is_remote_streamer);

    // Row 0 is None, so available_[i] sits at row i + 1. A chosen video that is not in the list
    // shows as None, yet its uuid is kept unless the user picks a row.
    std::vector<std::string> items = {"None"};
    int selected = 0;
    for (size_t i = 0; i < available_.size(); ++i) {
        items.push_back(remote_entity_label(available_[i]));
        if (available_[i].entity_uuid == *stitchedVideo) selected = static_cast<int>(i) + 1;
    }
    if (!MirnComboStrings("Remote Entity", &selected, items)) return;
    if (selected <= 0 || static_cast<size_t>(selected) > available_.size()) {
        *stitchedVideo = Uuid();
        return;
    }
    *stitchedVideo = available_[static_cast<size_t>(selected) - 1].entity_uuid;
    pending_ = true;
}

std::string remote_entity_label(const Config::RemoteEntityAvailableEntity& entity) {
    if (entity.entity_name.empty()) {
        return format_string("Stitched Video (%d / %d)", entity.sent_streams, entity.stream_count);
    }
    return format_string("%s (%d / %d)", entity.entity_name.c_str(), entity.sent_streams, entity.stream_count);
}

}  // namespace Mirn
