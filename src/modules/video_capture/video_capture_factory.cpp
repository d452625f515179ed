#include "modules/video_capture/video_capture_factory.h"

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/gstreamer/video_capture_gstreamer.h"
#include "modules/video_capture/video_capture_clone.h"
#include "modules/video_capture/video_capture_dshow.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_capture/video_capture_image.h"
#include "modules/video_capture/video_capture_ndi.h"
#include "modules/video_capture/video_capture_open_vr.h"
#include "modules/video_capture/video_capture_raw_recording.h"
#include "modules/video_capture/video_capture_spout.h"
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

// Kinds whose back-end belongs to work not in this build (machine-vision SDKs, plug-in host,
// RTSP/RTP reception): one clear line, then the inert source.
void report_not_available(const Config::PanoramaVideoStream& stream, const char* what) {
    MIRN_LOG_WARN("%s input not available in this build: stream %d shows nothing", what, stream.id);
}

// The owner's re-attach call; sources that replace their transfer need a callable, so an owner
// without frame caches gets one that does nothing.
std::function<void()> reattach(const CaptureOwner& owner) {
    if (owner.attachFrameCacheManagers) return owner.attachFrameCacheManagers;
    return [] {};
}

std::unique_ptr<VideoCaptureBase> make_backend(Engine& engine, const CaptureOwner& owner,
                                               Config::PanoramaVideoStream& stream) {
    switch (stream.typeData.video.capture.impl) {
        case Kind::unspecified:
        case Kind::v4l2:
        case Kind::usb3: return nullptr;
        case Kind::argus: MIRN_LOG_ERROR("Argus input not activated in this build"); return nullptr;
        // LLTP video reaches a scene through the remote streamer entity, never through a stream.
        case Kind::lltp: return nullptr;
        case Kind::virtual_camera:
        case Kind::video_composition:
            MIRN_LOG_ERROR("Unexpected input type - should not come here");
            return nullptr;
        case Kind::ffmpeg: return VideoCaptureFfmpeg::create(&engine, stream, reattach(owner));
        case Kind::clone: return VideoCaptureClone::create(&engine, stream, owner.entity);
        case Kind::nvdec: return std::make_unique<VideoCaptureHwDecode>(engine, stream);
        case Kind::image: return VideoCaptureImage::create(&engine, stream);
        case Kind::encoder_test: return VideoCaptureEncoderTest::create(&engine, stream);
        case Kind::ndi: return VideoCaptureNdi::create(&engine, stream, owner.attachFrameCacheManagers);
        case Kind::spout: return VideoCaptureSpout::create(&engine, stream);
        case Kind::open_vr: return VideoCaptureOpenVr::create(&engine, stream);
        case Kind::gstreamer: return VideoCaptureGstreamer::create(&engine, stream, reattach(owner));
        // Local capture devices (Video4Linux2 here) under the kind's settings name.
        case Kind::dshow: return std::make_unique<VideoCaptureDshow>(&engine, stream, reattach(owner));
        case Kind::raw_recording: return VideoCaptureRawRecording::create(engine, stream, reattach(owner));
        case Kind::ids: report_not_available(stream, "IDS"); return nullptr;
        case Kind::spinnaker: report_not_available(stream, "Spinnaker"); return nullptr;
        case Kind::gig_e: report_not_available(stream, "GigE"); return nullptr;
        case Kind::lucid: report_not_available(stream, "Lucid"); return nullptr;
        case Kind::plugin: report_not_available(stream, "Plugin"); return nullptr;
        case Kind::rtsp: report_not_available(stream, "RTSP"); return nullptr;
        case Kind::rtp: report_not_available(stream, "RTP"); return nullptr;
    }
    return nullptr;  // a value outside the enumeration (a hand-edited file): the inert source
}

}  // namespace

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
    std::unique_ptr<VideoCaptureBase> capture = make_backend(engine, owner, *found);
    if (!capture) capture = std::make_unique<VideoCaptureUnspecified>(engine, *found);
    return capture;
}

}  // namespace Mirn
