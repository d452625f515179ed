/*
 * Turns reference text into the capture, its owner and its stream record by one of two routes.
 * UUID text is looked up directly in the entity register, while a readable path goes through
 * StreamSelector. Both routes end in fill_stream, which needs owner and capture to be set already.
 */
#include "modules/video_capture/stream_reference.h"

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/stream_selector.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "utils/uuid.h"

namespace Mirn {
namespace {

// Matches by stream id, not by position in the list; without a match the stream stays null while
// the other fields keep their values.
void fill_stream(StreamReference& ref) {
    if (ref.owner == nullptr || ref.capture == nullptr) return;
    for (Config::PanoramaVideoStream* stream : ref.owner->getStreams()) {
        if (stream != nullptr && stream->id == ref.capture->streamId()) {
            ref.stream = stream;
            return;
        }
    }
}

}  // namespace

StreamReference resolve_stream_reference(Engine& engine, const std::string& text, Entity* self) {
    StreamReference ref;
    EntityRegister& reg = engine.entityRegister();
    Uuid id;
    if (Uuid::parse(text, &id)) {
        ref.capture = reg.findVideoCapture(id);
        // Only the capture is required here: entity, owner and stream may each still be null in
        // the result.
        if (ref.capture == nullptr) return {};
        ref.entity = reg.findEntity(id);
        ref.owner = reg.findStream(id);
        fill_stream(ref);
        return ref;
    }
    SceneManager& scenes = engine.sceneManager();
    // A null self, or one without the capture interface, gives null here, so "self" then resolves
    // to nothing.
    auto* own = dynamic_cast<HasVideoCaptures*>(self);
    HasVideoCaptures* owner = StreamSelector::findEntity(&reg, &scenes, own, text.c_str());
    if (owner == nullptr) return {};
    ref.capture = StreamSelector::findCapture(&reg, &scenes, own, text.c_str());
    if (ref.capture == nullptr) return {};
    ref.owner = owner;
    ref.entity = dynamic_cast<Entity*>(owner);
    fill_stream(ref);
    return ref;
}

}  // namespace Mirn
