#pragma once
// A stream reference (see stream_selector.h) resolved to the capture with its owner and its
// stream record, for the captures that follow another one (the clone).
//
// Render thread (reads the scene trees and the entity register).

#include <string>

namespace Mirn {

class Engine;
class Entity;
class HasVideoCaptures;
class VideoCaptureBase;
namespace Config {
struct PanoramaVideoStream;
}

struct StreamReference {
    VideoCaptureBase* capture = nullptr;
    Entity* entity = nullptr;                // the capture's owner, when it is an entity
    HasVideoCaptures* owner = nullptr;       // the owner's capture face
    Config::PanoramaVideoStream* stream = nullptr;  // the owner's stream record of the capture
};

// Every field null when the text names nothing.
StreamReference resolve_stream_reference(Engine& engine, const std::string& text, Entity* self);

}  // namespace Mirn
