#pragma once
// CaptureKindInfo: what the program knows of one capture kind (its settings name, the name the
// interface shows, how to make its source), kept in the engine's CaptureKindRegistry.
// instance_video_capture looks a stream's `video.capture.impl` up there; the assembly registers
// the built-in kinds (register_builtin_capture_kinds), a plug-in host registers its kinds with
// register_plugin_capture_kind. Depends on forward declarations only.
//
// Filled on the main thread while the engine is assembled; `create` runs on the render thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/kind_registry.h"

namespace Mirn {

class Engine;
class VideoCaptureBase;
struct CaptureOwner;
namespace Config {
enum class PanoramaVideoStreamCaptureVideoType : int32_t;
struct PanoramaVideoStream;
}  // namespace Config

struct CaptureKindInfo {
    using Create = std::function<std::unique_ptr<VideoCaptureBase>(Engine& engine, const CaptureOwner& owner,
                                                                   Config::PanoramaVideoStream& stream)>;

    Config::PanoramaVideoStreamCaptureVideoType kind{};
    std::string typeName;     // as in settings files ("ffmpeg"); a plug-in's type id
    std::string displayName;  // "FFmpeg"
    // The source for a stream of this kind, or null when this build cannot capture it (the
    // factory then gives the stream the inert Unspecified source).
    Create create;
};

// A class of its own (not an alias) so that the engine can name it by a forward declaration.
class CaptureKindRegistry : public KindRegistry<CaptureKindInfo, &CaptureKindInfo::kind> {
public:
    CaptureKindRegistry() : KindRegistry("Capture") {}
};

// A plug-in's capture kind, made for streams of the plug-in kind whose type_id is
// `info.typeName`; `info.kind` is set to the plug-in kind. False (logged) when the name is taken.
bool register_plugin_capture_kind(CaptureKindRegistry& registry, CaptureKindInfo info);

}  // namespace Mirn
