#include "modules/video_capture/video_capture_factory.h"

#include "config/reflection.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/capture_kind_info.h"
#include "modules/video_capture/video_capture_unspecified.h"
#include "utils/log.h"

namespace Mirn {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;

std::vector<Config::PanoramaVideoStream*> get_enabled_streams(Config::PanoramaVideoSettings& settings) {
    std::vector<Config::PanoramaVideoStream*> streams;
    for (Config::PanoramaVideoStream& stream : settings.streams) {
        if (stream.type != Config::PanoramaVideoStreamType::video) continue;
        Kind& kind = stream.typeData.video.capture.impl;
        if (kind == Kind::v4l2) {
            MIRN_LOG_ERROR("V4L2 input not activated in this build");
            kind = Kind::unspecified;
        } else if (kind == Kind::usb3) {
            MIRN_LOG_ERROR("USB3 input not activated in this build");
            kind = Kind::unspecified;
        }
        streams.push_back(&stream);
    }
    return streams;
}

namespace {

// The stream's kind record: a plug-in stream's own kind when a plug-in registered its type id,
// else the built-in record of the kind value.
const CaptureKindInfo* find_kind(Engine& engine, const Config::PanoramaVideoStream& stream) {
    if (!engine) return nullptr;
    const CaptureKindRegistry& kinds = engine.captureKinds();
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    if (capture.impl == Kind::plugin) {
        if (const CaptureKindInfo* plugin = kinds.findPlugin(capture.implData.plugin().type_id)) return plugin;
    }
    return kinds.find(capture.impl);
}

}  // namespace

bool register_plugin_capture_kind(CaptureKindRegistry& registry, CaptureKindInfo info) {
    info.kind = Kind::plugin;
    return registry.addPlugin(std::move(info));
}

std::unique_ptr<VideoCaptureBase> instance_video_capture(Engine& engine, int32_t streamId, const CaptureOwner& owner,
                                                         Config::PanoramaVideoSettings& settings) {
    Config::PanoramaVideoStream* found = nullptr;
    for (Config::PanoramaVideoStream* stream : get_enabled_streams(settings)) {
        if (stream->id == streamId) {
            found = stream;
            break;
        }
    }
    if (found == nullptr) {
        MIRN_LOG_ERROR("Unable to lookup video stream with id: %d", streamId);
        return nullptr;
    }
    // The kind's settings are made before the source takes them: a stream created in code and never
    // written holds no member of its capture union yet, and a source keeping a reference to the
    // shared default it reads as would not see the writes of the panels.
    reflection::make_selected_members(&found->typeData.video.capture);
    // A kind nobody registered, or one this build cannot capture: the inert source.
    const CaptureKindInfo* kind = find_kind(engine, *found);
    std::unique_ptr<VideoCaptureBase> capture = kind != nullptr && kind->create ? kind->create(engine, owner, *found) : nullptr;
    if (!capture) capture = std::make_unique<VideoCaptureUnspecified>(engine, *found);
    return capture;
}

}  // namespace Mirn
