/*
 * Fills a registry with one entry per built-in capture kind, pairing the enumeration value and its
 * names with a function that makes the video source. Nothing is created during registration: the
 * entries are stored, and a create function runs later with the engine, owner and stream it is
 * given. Most entries are small adapters that bring the common signature into the form a source
 * class expects. Kinds without a source of their own have either a null create function or one
 * that logs an error and returns null.
 */
#include "engine/assembly/builtin_kinds.h"

#include "generated_settings/panorama_video_settings.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "entity/plugin_entity/video_capture_plugin.h"
#include "modules/gstreamer/video_capture_gstreamer.h"
#include "modules/video_capture/video_capture_clone.h"
#include "modules/video_capture/video_capture_dshow.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "modules/video_capture/video_capture_factory.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "modules/video_capture/video_capture_gig_e.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_capture/video_capture_ids.h"
#include "modules/video_capture/video_capture_image.h"
#include "modules/video_capture/video_capture_lucid.h"
#include "modules/video_capture/video_capture_ndi.h"
#include "modules/video_capture/video_capture_open_vr.h"
#include "modules/video_capture/video_capture_raw_recording.h"
#include "modules/video_capture/video_capture_rtp.h"
#include "modules/video_capture/video_capture_rtsp.h"
#include "modules/video_capture/video_capture_spinnaker.h"
#include "modules/video_capture/video_capture_spout.h"
#include "utils/log.h"

namespace Mirn {

namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;
using Stream = Config::PanoramaVideoStream;
using Made = std::unique_ptr<VideoCaptureBase>;

// The owner's re-attach call; sources that replace their transfer need a callable, so an owner
// without frame caches gets one that does nothing.
std::function<void()> reattach(const CaptureOwner& owner) {
    // Returns a copy of the owner's callable. Calling an empty std::function throws
    // std::bad_function_call, so the do-nothing lambda lets a source call the result without
    // testing it first.
    if (owner.attachFrameCacheManagers) return owner.attachFrameCacheManagers;
    return [] {};
}

// Kinds that have no source of their own here, with the error they report.
CaptureKindInfo::Create fails_with(const char* error) {
    // The lambda captures the pointer, not the text, so error must stay valid as long as the
    // registered entry does. The string literals passed in the table meet this.
    return [error](Engine&, const CaptureOwner&, Stream&) -> Made {
        // Logs at each call, not at registration, so a kind that nobody uses stays silent.
        MIRN_LOG_ERROR("%s", error);
        return nullptr;
    };
}

}  // namespace

// Each row gives the kind, its settings name, its display name and its create function. A null
// create function and fails_with are different choices: the first marks a kind with nothing to
// call, the second is callable, reports an error and yields no source. The lambdas in the table
// capture nothing, so they hold no engine or stream and depend wholly on their arguments.
void register_builtin_capture_kinds(CaptureKindRegistry& registry) {
    // unspecified, v4l2, usb3: the inert source (get_enabled_streams resets the last two).
    // lltp: LLTP video reaches a scene through the remote streamer entity, never through a stream.
    // virtual_camera, video_composition: made by their own entities.
    const CaptureKindInfo kinds[] = {
        {Kind::unspecified, "unspecified", "No Input", nullptr},
        {Kind::gstreamer, "gstreamer", "GStreamer Pipeline",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             return VideoCaptureGstreamer::create(&engine, stream, reattach(owner));
         }},
        // The camera SDK sources: without their SDK they show so in their panels.
        {Kind::ids, "ids", "IDS",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // The cast yields null when the owner has no entity or when its entity does not
             // implement HasVideoCaptures, so the source can be handed a null pointer here.
             return VideoCaptureIds::create(&engine, stream, dynamic_cast<HasVideoCaptures*>(owner.entity),
                                            reattach(owner));
         }},
        {Kind::ffmpeg, "ffmpeg", "FFmpeg",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             return VideoCaptureFfmpeg::create(&engine, stream, reattach(owner));
         }},
        {Kind::clone, "clone", "Clone Stream",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // This source receives the owner's entity itself and no re-attach call.
             return VideoCaptureClone::create(&engine, stream, owner.entity);
         }},
        // Local capture devices (Video4Linux2 here) under the kind's settings name.
        {Kind::dshow, "dshow", "Direct Show",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // Built directly instead of through a create function: make_unique either returns an
             // object or throws, so this entry never yields null.
             return std::make_unique<VideoCaptureDshow>(&engine, stream, reattach(owner));
         }},
        {Kind::ndi, "ndi", "NDI",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // Passes the owner's callable as it is, not through reattach. For an owner without
             // frame caches the source receives an empty std::function, which it can test for but
             // must not call.
             return VideoCaptureNdi::create(&engine, stream, owner.attachFrameCacheManagers);
         }},
        {Kind::v4l2, "v4l2", "V4L2", nullptr},
        {Kind::raw_recording, "raw_recording", "TRAW",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // Here the engine goes in as a reference where most of the neighbouring create
             // functions take a pointer; the adapter hides this difference from the registry.
             return VideoCaptureRawRecording::create(engine, stream, reattach(owner));
         }},
        {Kind::nvdec, "nvdec", "HW Decode",
         [](Engine& engine, const CaptureOwner&, Stream& stream) -> Made {
             // The owner is left unnamed because nothing of it is passed on: this source gets
             // neither an entity nor a re-attach call.
             return std::make_unique<VideoCaptureHwDecode>(engine, stream);
         }},
        {Kind::spinnaker, "spinnaker", "FLIR (Spinnaker)",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // As with NDI, the owner's callable is passed unwrapped and may be empty.
             return VideoCaptureSpinnaker::create(&engine, stream, owner.attachFrameCacheManagers);
         }},
        {Kind::virtual_camera, "virtual_camera", "Virtual Camera",
         fails_with("Unexpected input type - should not come here")},
        {Kind::video_composition, "video_composition", "Video Composition",
         fails_with("Unexpected input type - should not come here")},
        {Kind::image, "image", "Image",
         [](Engine& engine, const CaptureOwner&, Stream& stream) -> Made {
             return VideoCaptureImage::create(&engine, stream);
         }},
        {Kind::spout, "spout", "Spout",
         [](Engine& engine, const CaptureOwner&, Stream& stream) -> Made {
             return VideoCaptureSpout::create(&engine, stream);
         }},
        {Kind::gig_e, "gig_e", "GigE",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // The callable is unwrapped here too, so an owner without frame caches gives this
             // source an empty one.
             return VideoCaptureGigE::create(&engine, stream, owner.attachFrameCacheManagers);
         }},
        {Kind::usb3, "usb3", "USB3", nullptr},
        {Kind::argus, "argus", "Argus", fails_with("Argus input not activated in this build")},
        {Kind::open_vr, "open_vr", "OpenVR",
         [](Engine& engine, const CaptureOwner&, Stream& stream) -> Made {
             return VideoCaptureOpenVr::create(&engine, stream);
         }},
        {Kind::lltp, "lltp", "LLTP", nullptr},
        {Kind::plugin, "plugin", "Plugin", make_plugin_video_capture},
        {Kind::encoder_test, "encoder_test", "Encoder Test",
         [](Engine& engine, const CaptureOwner&, Stream& stream) -> Made {
             return VideoCaptureEncoderTest::create(&engine, stream);
         }},
        {Kind::rtsp, "rtsp", "RTSP",
         [](Engine& engine, const CaptureOwner&, Stream& stream) -> Made {
             // Like the RTP entry below, this constructs the source directly, so a failure can
             // show only as an exception or in the object itself, not as a null result.
             return std::make_unique<VideoCaptureRtsp>(engine, stream);
         }},
        {Kind::rtp, "rtp", "RTP",
         [](Engine& engine, const CaptureOwner&, Stream& stream) -> Made {
             return std::make_unique<VideoCaptureRtp>(engine, stream);
         }},
        {Kind::lucid, "lucid", "Lucid (Arena)",
         [](Engine& engine, const CaptureOwner& owner, Stream& stream) -> Made {
             // Goes through reattach, unlike the Spinnaker and GigE camera entries, so the
             // callable this source receives is never empty.
             return VideoCaptureLucid::create(&engine, stream, reattach(owner));
         }},
    };
    // The array is local and ends with this function, while the names in it are string literals
    // that live as long as the program.
    for (const CaptureKindInfo& k : kinds) registry.add(k);
}

// Outside the unnamed namespace because the header declares it for use elsewhere too; the "plugin"
// row above names it directly, as its signature already fits the create function.
std::unique_ptr<VideoCaptureBase> make_plugin_video_capture(Engine& engine, const CaptureOwner& owner,
                                                            Config::PanoramaVideoStream& stream) {
    // Passes on only the owner's entity, so a plug-in source gets no re-attach call from here. The
    // entity comes before the stream in this call, the reverse of the clone source's order.
    return VideoCapturePlugin::create(engine, owner.entity, stream);
}

}  // namespace Mirn
