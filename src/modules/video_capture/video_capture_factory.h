#pragma once
// The capture factory: the one place where the capture kind named in a stream's settings
// (`video.capture.impl`) becomes a source object. The panorama video entity asks it once per
// stream whenever it builds or rebuilds its captures. The kind is looked up in the engine's
// capture kinds (modules/video_capture/capture_kind_info.h; a plug-in stream by its type_id
// first), whose record makes the source. Every stream that is found gets a capture: a kind this
// build cannot capture, or one nobody registered, gets the inert Unspecified source, so no
// settings file can leave a stream without one.
//
// Captures of other entities are made by those entities: the remote streamer its LLTP captures,
// the virtual camera, cubemap and persistence map their virtual camera captures, the video
// composition its composition capture.
//
// Render thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Mirn {

class Engine;
class Entity;
class VideoCaptureBase;
namespace Config {
struct PanoramaVideoSettings;
struct PanoramaVideoStream;
}  // namespace Config

// What the factory knows of the entity that will own the capture.
struct CaptureOwner {
    Entity* entity = nullptr;  // the panorama video entity; clone sources resolve "self" to it
    // Hands the entity's frame cache manager to all its captures again; sources that replace
    // their transfer while running call it afterwards. Empty: nothing to re-attach.
    std::function<void()> attachFrameCacheManagers;
};

// The capture for the stream with `streamId`, or null (with the error "Unable to lookup video
// stream with id: %d") when the enabled video streams hold none; the first match in list order
// wins. The caller owns the result.
std::unique_ptr<VideoCaptureBase> instance_video_capture(Engine& engine, int32_t streamId, const CaptureOwner& owner,
                                                         Config::PanoramaVideoSettings& settings);

// The streams of type video, in list order. A stream of kind `v4l2` or `usb3` is reset to
// `unspecified` on the way ("V4L2 input not activated in this build", "USB3 input not activated
// in this build"): this build has no back-end for either.
std::vector<Config::PanoramaVideoStream*> get_enabled_streams(Config::PanoramaVideoSettings& settings);

}  // namespace Mirn
