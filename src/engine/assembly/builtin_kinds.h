#pragma once
// The built-in entity and capture kinds, registered into each engine's kind tables while its
// parts are assembled (Engine::Impl). These two functions are the one place that names every
// kind's class; the factories and the libraries below the engine only look kinds up.
// Main thread, before the render thread starts.

#include "entity/entity_kind_info.h"
#include "modules/video_capture/capture_kind_info.h"

namespace Mirn {

// Every value of the entity kind enumeration, in its order: the entity classes of this build,
// placeholders for the kinds whose classes this build does not have, and the kinds that make no
// entity (realtime_audio_receiver, texture_export).
void register_builtin_entity_kinds(EntityKindRegistry& registry);

// Every value of the capture kind enumeration, in its order: the sources of this build, and the
// kinds whose back-end this build lacks (they say so once and leave the stream to the inert source).
void register_builtin_capture_kinds(CaptureKindRegistry& registry);

// A plug-in entity for the record (its type resolved through the engine's plug-in manager when
// that type is loaded); the create function of the plug-in entity kind and of every plug-in type.
std::unique_ptr<Entity> make_plugin_entity(Engine* engine, Config::EntitySettings* settings, ApplicationType appKind);

// The plug-in video source for a stream of the plug-in kind; the create function of that kind
// and of every registered plug-in capture type. A type id no loaded plug-in registered still gets
// the source: it stays idle and its panel says which plug-in is missing.
std::unique_ptr<VideoCaptureBase> make_plugin_video_capture(Engine& engine, const CaptureOwner& owner,
                                                            Config::PanoramaVideoStream& stream);

}  // namespace Mirn
