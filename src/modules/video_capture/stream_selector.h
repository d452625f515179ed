#pragma once
// Mirn::StreamSelector: the stream reference that a setting uses to name a video stream of some
// other entity (the source of a clone, the input of a network, the sync source of an encoder),
// and the "Source" combo that edits it.
//
// A reference is either the UUID text of a capture (what the combo writes) or a readable path
// "[scene@]entity:number": an optional scene name and at-sign, an entity name and, after the
// colon, the decimal stream number (the stream's id, not its position). Without a scene name, or
// with one no scene bears, the active scene is searched; the entity name "self", or an empty
// one, is the entity that holds the setting. Readable paths come from settings files and
// templates; the combo always writes the capture's UUID.
//
// Render thread only (reads scene trees and the entity register).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class Entity;
class EntityRegister;
class HasVideoCaptures;
class Scene;
class SceneManager;
class VideoCaptureBase;

class StreamSelector {
public:
    struct Reference {
        bool invalid = true;
        std::string scene;
        std::string entity;   // "self" for the own entity
        int32_t index = -1;   // the stream number
    };
    struct Item {
        std::string reference;  // "scene@entity:number"
        Uuid captureId;
        std::string display;    // reference + " (" + back-end name + ")"
    };

    static Reference parseReference(const char* text);
    // Null when the reference is invalid or names nothing; `self` may be null ("self" then
    // names nothing). The register and the text must not be null; without a scene manager
    // (null or empty) only ids and "self" resolve.
    static HasVideoCaptures* findEntity(EntityRegister* entityRegister, SceneManager* scenes, HasVideoCaptures* self,
                                        const char* text);
    static VideoCaptureBase* findCapture(EntityRegister* entityRegister, SceneManager* scenes, HasVideoCaptures* self,
                                         const char* text);

    // The eligible captures of every scene, in scene order and, per scene, depth-first pre-order.
    // Encoder-test captures never; virtual-camera captures and clones only when asked for.
    static std::vector<Item> items(const std::vector<std::unique_ptr<Scene>>& scenes, bool includeVirtualCameras,
                                   bool includeClones);
    // The last item whose reference text is `reference` or whose capture id it names; -1 when none.
    static int32_t selectedIndex(const std::vector<Item>& items, const std::string& reference);
    // The scenes of the manager; an empty list without one (the combo then offers nothing).
    static const std::vector<std::unique_ptr<Scene>>& scenesOf(SceneManager& scenes);
    // The "Source" combo. True in the frame the user picked an item; `reference` is then the
    // lower-case UUID text of the item's capture.
    static bool draw(const std::vector<std::unique_ptr<Scene>>* scenes, std::string* reference,
                     bool includeVirtualCameras, bool includeClones);
};

// The entities with video captures in the entity's subtree: the last child's subtree first, the
// entity itself last (read from the end, depth-first pre-order).
std::vector<HasVideoCaptures*> collect_video_capture_entities(Entity* entity);

}  // namespace Mirn
