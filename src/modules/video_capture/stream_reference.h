#pragma once
// Stream references: how one capture names another in settings. Either the capture's UUID
// text, or "[scene@]entity:index": an optional scene name and at-sign, an entity name, a colon
// and the decimal index of the capture among the entity's captures. Without a scene name, or
// with one no scene bears, the active scene is searched; the entity name "self", or an empty
// one, means the entity that asks.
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
