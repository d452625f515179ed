/*
 * Shows a panorama video that a remote peer configures: the configuration is requested over a
 * RemoteStreamer's link, turned into local clone captures and drawn by a VideoCube. doUpdate
 * drives this, first choosing a streamer and handling the responses, then sending a request if one
 * is needed, and last updating the cube and the clones. applyConfiguration stores an accepted
 * answer as the received settings, which the cube, the clones and doDraw work from. Choosing
 * another remote entity drops the cube and the clones, and the cycle starts again.
 */
#include "entity/remote_stitched_video/remote_stitched_video.h"
#include "entity/remote_stitched_video/remote_stitched_video_impl.h"

#include <string>
#include <utility>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/panorama/stream_picture.h"
#include "entity/panorama/video_cube.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_clone.h"
#include "network/com_channel_manager.h"
#include "network/remote_entity_messages.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "scene/entity_register.h"
#include "services/undo_history.h"
#include "utils/timer.h"

namespace Mirn {

using Config::RemoteEntityRequest;
using Config::RemoteEntityRequestType;
using Config::RemoteEntityResponse;
using Config::RemoteEntityResponseType;


std::unique_ptr<Entity> RemoteStitchedVideo::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<RemoteStitchedVideo>(engine, settings);
}

RemoteStitchedVideo::RemoteStitchedVideo(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    impl_->engine = engine;
    impl_->rawRecorder = RawRecorder::create(engine, RawRecorderTarget{});
}

RemoteStitchedVideo::~RemoteStitchedVideo() {
    // The cube reads the clones' pictures: it goes first.
    dropRenderer();
    impl_->rawRecorder.destroy();
}

// Null when the entity has no settings. doUpdate and selectRemoteEntity check for that;
// applyConfiguration relies on doUpdate having done so.
Config::RemoteStitchedVideoSettings* RemoteStitchedVideo::ownSettings() const {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.remote_stitched_video() : nullptr;
}

bool RemoteStitchedVideo::sendConfigRequest(ComChannelManager& channels, const RemoteEntityRequest& request,
                                            const Uuid& link) {
    return send_remote_entity_request(channels, request, link);
}

std::vector<RemoteEntityResponse> RemoteStitchedVideo::handleConfigResponse(ComChannelManager& channels,
                                                                            const Uuid& link) {
    return take_remote_entity_responses(channels, link);
}

// ---- Entity ---------------------------------------------------------------------------------

const char* RemoteStitchedVideo::getTypeName() const { return "Remote Stitched Video"; }

const char* RemoteStitchedVideo::getIcon() const { return "\xEE\x83\x9D"; }  // U+E0DD

RawRecorder* RemoteStitchedVideo::getRawRecorder() { return &impl_->rawRecorder; }

// The empty cube is not valid, which also makes doUpdate request the configuration again.
void RemoteStitchedVideo::dropRenderer() {
    impl_->renderer = VideoCube();
    impl_->clones.clear();
}

// Moves the settings out of `response`, which must not be read for them afterwards. doUpdate calls
// it only with a streamer found and an answer for the selected entity.
void RemoteStitchedVideo::applyConfiguration(RemoteEntityResponse& response) {
    Impl& m = *impl_;
    Config::RemoteEntityRequestConfigResponse& answer = response.typeData.request_config_response;
    // A fresh record, so that nothing of an earlier answer survives into this one.
    m.received = Config::EntitySettings();
    m.received.type = Config::EntityType::panorama_video;
    m.received.typeData.panorama_video().pv = std::move(answer.pv);
    Config::PanoramaVideoSettings& pv = *m.pv();

    // Every stream clones the packed video of the remote streamer's stream 1 that carries it: that
    // capture's id with the video's alignment id as its last byte.
    auto* streamer = dynamic_cast<RemoteStreamer*>(m.engine->entityRegister().findEntity(ownSettings()->remote_streamer));
    VideoCaptureBase* primary = streamer != nullptr ? streamer->getVideoCaptureByStreamId(1) : nullptr;
    for (Config::PanoramaVideoStream& stream : pv.streams) {
        Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
        capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
        // Cleared first: without a primary capture the stream is left with no source, not with an
        // id that came in the peer's settings.
        capture.implData.clone().clone_stream.clear();
        if (primary == nullptr) continue;
        Uuid source = primary->captureId();
        // Only the low byte fits: alignment id 3 gives 0x03 and 258 gives 0x02, so ids that are
        // equal modulo 256 would name the same capture.
        source.bytes[15] = static_cast<uint8_t>(stream.output_alignment_id & 0xFF);
        capture.implData.clone().clone_stream = source.toString();
    }
    // The peer's configuration is no edit of the operator's: kept in every state the undo history
    // keeps as well, so that no undo brings an older one back.
    const auto keep = [&pv](Config::EntitySettings& record, Config::ProjectSettings&) {
        if (record.type == Config::EntityType::remote_stitched_video) {
            record.typeData.remote_stitched_video().last_fake_settings_for_recording = pv;
        }
    };
    // False means that the change was not made through the undo history, so the live record is
    // written directly. Either way it gets a copy, as `pv` remains the settings the cube works
    // with.
    if (!change_entity_from_outside(*m.engine, getUuid(), keep)) ownSettings()->last_fake_settings_for_recording = pv;

    // If all changes are whitelisted, a valid cube and its clones are kept and take the new values
    // from `pv`. Any other change, or a missing cube, rebuilds both.
    if (!m.renderer.isValid() || !answer.all_changes_are_whitelisted) {
        dropRenderer();
        for (const Config::PanoramaVideoStream& stream : pv.streams) {
            // A clone that cannot be created is left out, so the list may be shorter than the
            // streams and its indices do not match theirs.
            if (auto clone = VideoCaptureClone::create(m.engine, stream, nullptr)) m.clones.push_back(std::move(clone));
        }
        if (engine_has_graphics(m.engine)) {
            // No frame cache: the clones hand their pictures to the cube directly.
            m.renderer = VideoCube::create(m.engine, &pv, this, nullptr, false);
            ++m.rendererBuilds;
        }
    }
    // Cleared only here, once an answer was applied: if an answer is lost, doUpdate asks again
    // after the interval.
    m.changed = false;
}

void RemoteStitchedVideo::doUpdate(UpdateContext* context, Mat4* world) {
    Config::RemoteStitchedVideoSettings* s = ownSettings();
    if (s == nullptr || !impl_) return;
    Impl& m = *impl_;
    EntityRegister& entities = m.engine->entityRegister();

    // Only a nil streamer is filled in, with the first one in the register; a streamer chosen
    // earlier is kept even if it cannot be found now.
    if (s->remote_streamer.isNil()) {
        for (Entity* entity : entities.getEntities()) {
            if (dynamic_cast<RemoteStreamer*>(entity) == nullptr) continue;
            // The streamer it follows is filled in, no edit of the operator's: in every state the
            // undo history keeps that has this video, so an undo neither clears it nor, for a
            // video added frames before, keeps the video.
            const Uuid streamer = entity->getUuid();
            const auto fill = [&streamer](Config::EntitySettings& record, Config::ProjectSettings&) {
                // Checked in every record by itself, so that an undo state in which another
                // streamer was chosen keeps that choice.
                if (record.type == Config::EntityType::remote_stitched_video &&
                    record.typeData.remote_stitched_video().remote_streamer.isNil()) {
                    record.typeData.remote_stitched_video().remote_streamer = streamer;
                }
            };
            if (!change_entity_from_outside(*m.engine, getUuid(), fill)) s->remote_streamer = streamer;
            break;
        }
    }
    // Without the streamer there is no capture to clone. The answer is then ignored and, as
    // nothing was applied, requested again later.
    const bool streamerFound = dynamic_cast<RemoteStreamer*>(entities.findEntity(s->remote_streamer)) != nullptr;

    ComChannelManager& channels = m.engine->comChannelManager();
    if (channels) {
        // Responses are handled before the request below, so an answer applied in this frame
        // already makes a further request needless.
        for (RemoteEntityResponse& response : handleConfigResponse(channels, s->remote_streamer)) {
            switch (response.type) {
            case RemoteEntityResponseType::request_config_response:
                // Drops late answers: if the operator switched from entity A to B, an answer for A
                // still carries A's id and must not replace B's settings.
                if (streamerFound && response.typeData.request_config_response.entity_uuid == s->remote_stitched_video) {
                    applyConfiguration(response);
                }
                break;
            case RemoteEntityResponseType::list_available_response:
                m.available = std::move(response.typeData.list_available_response.available_entities);
                break;
            case RemoteEntityResponseType::remote_entity_changed:
                // Only noted here. Several notices in one frame lead to a single request, and the
                // timer limits that one too.
                if (response.typeData.remote_entity_changed.entity_uuid == s->remote_stitched_video) m.changed = true;
                break;
            }
        }
        // A nil link would address every peer: no streamer, no request.
        if ((!m.renderer.isValid() || m.changed) && !s->remote_stitched_video.isNil() && !s->remote_streamer.isNil() &&
            m.requestTimer.elapsedMs() > kRequestIntervalMs) {
            RemoteEntityRequest request;
            request.type = RemoteEntityRequestType::request_config_message;
            request.typeData.request_config_message.entity_uuid = s->remote_stitched_video;
            sendConfigRequest(channels, request, s->remote_streamer);
            // Reset only when a request is sent, so unanswered requests are repeated no faster
            // than the interval allows.
            m.requestTimer.reset();
        }
    }

    if (m.renderer.isValid()) {
        Config::PanoramaVideoSettings* pv = m.pv();
        // Listed only now, because a response handled above may have replaced the clones in this
        // same call.
        const VideoCaptureList captures = m.captureList();
        pump_stream_transfers(captures, pv, context != nullptr ? context->time : 0.0);
        m.renderer.update(context, *world, getSettings(), pv, collect_stream_pictures(captures, pv));
        for (const auto& clone : m.clones) {
            // Matched by id, not by index. A whitelisted configuration keeps the clones but
            // replaces the streams, so a clone may find no stream and is then skipped.
            Config::PanoramaVideoStream* stream = find_stream(pv->streams, clone->streamId());
            if (stream != nullptr && context != nullptr) clone->update(*context, *stream);
        }
    }
    // Outside the renderer check: the recorder is updated even while there is no picture.
    m.rawRecorder.update();
}

void RemoteStitchedVideo::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    // Nothing is drawn until a configuration was applied and a cube was built from it.
    if (!impl_ || !impl_->renderer.isValid()) return;
    Config::PanoramaVideoSettings* pv = impl_->pv();
    impl_->renderer.draw(context, model, viewProjection, pv, collect_stream_pictures(impl_->captureList(), pv));
}

// ---- Operations -----------------------------------------------------------------------------

void RemoteStitchedVideo::selectRemoteEntity(const Uuid& remoteEntity) {
    Config::RemoteStitchedVideoSettings* s = ownSettings();
    if (s == nullptr) return;
    s->remote_stitched_video = remoteEntity;
    // Takes the old entity's picture away at once, even if the same entity is chosen again. The
    // request timer is not reset, so the new request may go out in the next update.
    dropRenderer();
}

bool RemoteStitchedVideo::hasRenderer() const { return impl_->renderer.isValid(); }

const std::vector<std::unique_ptr<VideoCaptureClone>>& RemoteStitchedVideo::clones() const { return impl_->clones; }

// Empty until the first answer. The next answer overwrites the record in place, so a reference
// that is kept shows the new settings.
const Config::EntitySettings& RemoteStitchedVideo::receivedSettings() const { return impl_->received; }

// The list from the latest list_available_response, which replaces the one before as a whole;
// empty until one has come.
const std::vector<Config::RemoteEntityAvailableEntity>& RemoteStitchedVideo::availableEntities() const {
    return impl_->available;
}

// Counts the cubes built. A whitelisted change to a valid cube does not raise it, which tells an
// update in place from a rebuild.
int32_t RemoteStitchedVideo::rendererBuilds() const { return impl_->rendererBuilds; }

}  // namespace Mirn
