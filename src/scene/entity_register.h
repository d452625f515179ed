#pragma once
// Mirn::EntityRegister: the engine's index from the identifiers stored in settings to the live
// objects of the running project: scenes by scene Uuid, entities by the Uuid of their settings
// record, video captures by capture id. It is rebuilt from the scene manager's scenes and entity
// trees once per frame (after the queued entity additions), and every scene, entity and capture
// removes its own id when it is destroyed, so it never hands out a destroyed object. It owns
// nothing. Additions are seen from the next rebuild on; removals at once.
//
// It also draws the three pickers (scene, capture, entity) with which panels let the user choose
// one of them by its display name; they edit a Uuid field in place.
//
// Captures are registered through their owners' HasVideoCaptures face. A capture that lives
// outside every scene tree can be registered by hand (registerCapture); such entries survive
// rebuilds until unregistered.
//
// Render thread only; no locks.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

namespace Config {
struct PanoramaVideoStream;
}
class Entity;
class HasVideoCaptures;
class ImageTransferApi;
class Scene;
class SceneManager;
class Texture;
class VideoCaptureBase;

class EntityRegister {
public:
    // Replaces every map and list from the manager's scenes, in their order, and their trees
    // (depth first, parent before children). A key met twice keeps the object met last; an
    // entity without a record is not registered but its children are.
    void rebuild(const SceneManager& sceneManager);
    // Empties every map and list (shutdown).
    void clear();

    // The scene with that Uuid; else the scene whose tree holds the entity (or the owner of the
    // capture) with that id; else null.
    Scene* findScene(const Uuid& id) const;
    const std::vector<Scene*>& getScenes() const { return sceneList_; }
    // The entity with that Uuid; else the entity that owns the capture with that id; else null.
    Entity* findEntity(const Uuid& id) const;
    // The first registered entity whose name equals the text exactly; else null.
    Entity* findEntityByName(const std::string& name) const;
    // In no particular order, each registered entity once.
    const std::vector<Entity*>& getEntities() const;
    // A capture of the trees; else a hand-registered one; else null.
    VideoCaptureBase* findVideoCapture(const Uuid& captureId) const;
    // The owner face of the capture with that id, or null.
    HasVideoCaptures* findStream(const Uuid& captureId) const;
    // The capture's image transfer when the capture is registered, its owner is, and the owner
    // still lists a stream with the capture's stream id; a hand-registered transfer otherwise;
    // null for the nil id and unknown ids.
    ImageTransferApi* findCaptureAndStream(const Uuid& captureId) const;
    // The capture's picture (texture kind 0) from its image transfer, given the image-transfer
    // settings of the capture's stream, under the conditions of findCaptureAndStream; from a
    // hand-registered transfer with default settings. Empty for the nil id and unknown ids.
    Texture getVideoCaptureShared(const Uuid& captureId) const;
    const std::vector<VideoCaptureBase*>& getVideoCaptures() const;
    // A scene's name; else "[scene name] " (with more than one scene) and the entity's name (its
    // type name when unnamed), for a capture followed by ":" and the stream's name or id (when
    // the owner has more than one stream, or one named stream) and " (back-end)". Empty for an
    // unknown id.
    std::string getCaptureDisplayName(const Uuid& id) const;
    // Removes the id from every map and list at once; an unknown id changes nothing.
    void unregisterEntity(const Uuid& id);

    // Picker items (label, id): scenes and captures sorted by label after a leading "None" (nil
    // id); entities sorted together with "None". Items the filter rejects are left out.
    struct PickerItem {
        std::string label;
        Uuid id;
    };
    std::vector<PickerItem> scenePickerItems(const std::function<bool(const Uuid&)>& filter) const;
    std::vector<PickerItem> capturePickerItems(const std::function<bool(VideoCaptureBase*)>& filter) const;
    std::vector<PickerItem> entityPickerItems(const std::function<bool(Entity*)>& filter) const;
    // The index of the last item whose id is `selected`; -1 when none.
    static int32_t pickerIndex(const std::vector<PickerItem>& items, const Uuid& selected);

    // The pickers: the program's labelled combo over the items above, showing the item of the
    // selection (no item when it is not offered). True when the user chose an item, whose id
    // (nil for "None") is then stored in `selected`.
    bool drawSceneCombo(const char* label, Uuid& selected, std::function<bool(const Uuid&)> filter = {}) const;
    bool drawVideoCaptureCombo(const char* label, Uuid& selected,
                               std::function<bool(VideoCaptureBase*)> filter = {}) const;
    bool drawEntityCombo(const char* label, Uuid& selected, std::function<bool(Entity*)> filter = {}) const;

    // A capture outside every scene tree (or a test's stand-in), by its transfer and by itself.
    // Both survive rebuilds; unregisterEntity (a capture's destructor) removes them too.
    void registerCapture(const Uuid& captureId, ImageTransferApi* transfer);
    void unregisterCapture(const Uuid& captureId);
    void registerVideoCapture(const Uuid& captureId, VideoCaptureBase* capture);

private:
    struct CaptureEntry {
        VideoCaptureBase* capture = nullptr;
        HasVideoCaptures* owner = nullptr;
        int32_t streamId = 0;
        ImageTransferApi* imageTransfer = nullptr;
        const char* backendName = "";
    };
    Scene* sceneOfEntity(const Entity* entity) const;
    // The stream record of a capture of the trees while its owner is registered and still lists
    // it; else null.
    const Config::PanoramaVideoStream* liveStream(const CaptureEntry& entry) const;
    void refreshLists() const;

    std::unordered_map<Uuid, Scene*> sceneMap_;
    std::vector<Scene*> sceneList_;
    std::unordered_map<Uuid, Entity*> entityMap_;
    std::unordered_map<Uuid, CaptureEntry> captureMap_;  // the capture and owner maps in one
    // The lists are the maps' values, remade when asked for after a change: a whole tree
    // unregistering itself entity by entity stays linear.
    mutable std::vector<Entity*> entityList_;
    mutable std::vector<VideoCaptureBase*> captureList_;
    mutable bool listsStale_ = false;
    std::unordered_map<Uuid, ImageTransferApi*> handRegistered_;
    std::unordered_map<Uuid, VideoCaptureBase*> handCaptures_;
};

}  // namespace Mirn
