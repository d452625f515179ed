/*
 * Keeps look-up tables from ids to scenes, entities and video captures, and builds picker lists
 * and display names from them. rebuild replaces the tables from the scene manager's present state;
 * captures and transfers registered by hand live in two separate maps that rebuild leaves alone
 * and clear empties. The tables hold plain pointers, so an entry is usable only as long as the
 * object it points to lives. getEntities and getVideoCaptures serve flat lists that are refilled
 * on first use after a change marked them stale.
 */
#include "scene/entity_register.h"

#include <algorithm>

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/texture/texture.h"
#include "gui/imgui_user.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "sync/image_transfer_api.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Adds a tree to `map`, parents before children and siblings in list order, on an explicit stack
// so that a deep tree does not use up the call stack. An entity with a nil id is left out itself,
// but its children are still visited.
void register_tree(Entity* entity, std::unordered_map<Uuid, Entity*>* map) {
    std::vector<Entity*> stack{entity};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (e == nullptr) continue;
        const Uuid id = e->getUuid();
        // A repeated id keeps the entity met last in the walk.
        if (!id.isNil()) (*map)[id] = e;
        const auto& children = e->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
}

const Config::PanoramaVideoStream* find_stream(const std::vector<Config::PanoramaVideoStream*>& streams, int32_t id) {
    for (const Config::PanoramaVideoStream* s : streams) {
        if (s != nullptr && s->id == id) return s;
    }
    return nullptr;
}

void sort_by_label(std::vector<EntityRegister::PickerItem>* items) {
    std::stable_sort(items->begin(), items->end(),
                     [](const EntityRegister::PickerItem& a, const EntityRegister::PickerItem& b) {
                         return a.label < b.label;
                     });
}

}  // namespace

void EntityRegister::rebuild(const SceneManager& sceneManager) {
    // The walk fills local tables that then replace the members whole, so entries of vanished
    // scenes and entities do not linger. An invalid scene manager leaves the locals empty, and
    // rebuild then empties the tables.
    std::unordered_map<Uuid, Scene*> scenes;
    std::vector<Scene*> sceneList;
    std::unordered_map<Uuid, Entity*> entities;
    if (sceneManager) {
        for (const std::unique_ptr<Scene>& scene : sceneManager.getScenes()) {
            sceneList.push_back(scene.get());
            if (!scene->getUuid().isNil()) scenes[scene->getUuid()] = scene.get();
            if (Entity* root = scene->getRootEntity()) register_tree(root, &entities);
        }
    }
    sceneMap_ = std::move(scenes);
    sceneList_ = std::move(sceneList);
    entityMap_ = std::move(entities);

    std::unordered_map<Uuid, CaptureEntry> captures;
    // Runs on the new entityMap_, so an owner with a nil id contributes no captures, and of two
    // entities with one id just the one kept in the map is asked.
    for (const auto& [id, entity] : entityMap_) {
        auto* owner = dynamic_cast<HasVideoCaptures*>(entity);
        if (owner == nullptr) continue;
        for (const VideoCaptureInfo& info : owner->describeVideoCaptures()) {
            captures[info.captureId] = CaptureEntry{info.capture, owner, info.streamId, info.imageTransfer,
                                                    info.backendName != nullptr ? info.backendName : ""};
        }
    }
    captureMap_ = std::move(captures);
    listsStale_ = true;
}

void EntityRegister::refreshLists() const {
    if (!listsStale_) return;
    entityList_.clear();
    entityList_.reserve(entityMap_.size());
    for (const auto& [id, entity] : entityMap_) entityList_.push_back(entity);
    captureList_.clear();
    captureList_.reserve(captureMap_.size());
    for (const auto& [id, entry] : captureMap_) captureList_.push_back(entry.capture);
    for (const auto& [id, capture] : handCaptures_) {
        // A capture registered by hand under an id that a stream also uses is skipped, the same
        // precedence as in findVideoCapture, so one id gives one list entry.
        if (captureMap_.count(id) == 0) captureList_.push_back(capture);
    }
    listsStale_ = false;
}

// The reference points at the cached vector, which the next refresh after a change clears and
// refills, so iterators into it must not be held across such a change.
const std::vector<Entity*>& EntityRegister::getEntities() const {
    refreshLists();
    return entityList_;
}

const std::vector<VideoCaptureBase*>& EntityRegister::getVideoCaptures() const {
    refreshLists();
    return captureList_;
}

void EntityRegister::clear() {
    sceneMap_.clear();
    sceneList_.clear();
    entityMap_.clear();
    captureMap_.clear();
    listsStale_ = true;
    handRegistered_.clear();
    handCaptures_.clear();
}

Scene* EntityRegister::sceneOfEntity(const Entity* entity) const {
    if (entity == nullptr) return nullptr;
    // Scenes are recognised by their root entity, hence the climb to the topmost parent first; a
    // detached branch ends at a top that matches no root and yields null.
    const Entity* top = entity;
    while (top->getParent() != nullptr) top = top->getParent();
    for (Scene* scene : sceneList_) {
        if (scene != nullptr && scene->getRootEntity() == top) return scene;
    }
    return nullptr;
}

Scene* EntityRegister::findScene(const Uuid& id) const {
    const auto found = sceneMap_.find(id);
    if (found != sceneMap_.end()) return found->second;
    // The id may also be that of an entity or of a stream's capture: findEntity resolves both to
    // an entity, and its tree then gives the scene.
    return sceneOfEntity(findEntity(id));
}

Entity* EntityRegister::findEntity(const Uuid& id) const {
    if (id.isNil()) return nullptr;
    const auto found = entityMap_.find(id);
    if (found != entityMap_.end()) return found->second;
    // For a capture id the answer is the entity that owns the capture; getCaptureDisplayName
    // builds on this.
    const auto capture = captureMap_.find(id);
    if (capture != captureMap_.end()) return dynamic_cast<Entity*>(capture->second.owner);
    return nullptr;
}

Entity* EntityRegister::findEntityByName(const std::string& name) const {
    // The list follows an unordered map, so which of two entities with the same name comes back is
    // not fixed.
    for (Entity* e : getEntities()) {
        if (e->getName() == name) return e;
    }
    return nullptr;
}

VideoCaptureBase* EntityRegister::findVideoCapture(const Uuid& captureId) const {
    const auto found = captureMap_.find(captureId);
    if (found != captureMap_.end()) return found->second.capture;
    const auto hand = handCaptures_.find(captureId);
    return hand != handCaptures_.end() ? hand->second : nullptr;
}

HasVideoCaptures* EntityRegister::findStream(const Uuid& captureId) const {
    const auto found = captureMap_.find(captureId);
    return found != captureMap_.end() ? found->second.owner : nullptr;
}

const Config::PanoramaVideoStream* EntityRegister::liveStream(const CaptureEntry& entry) const {
    // The owner must still be registered and still list the capture's stream.
    auto* ownerEntity = dynamic_cast<Entity*>(entry.owner);
    const auto owner = ownerEntity != nullptr ? entityMap_.find(ownerEntity->getUuid()) : entityMap_.end();
    // A matching id is not enough: with a duplicate id the map may hold a different entity, and
    // the pointers then differ.
    if (owner == entityMap_.end() || owner->second != ownerEntity) return nullptr;
    return find_stream(entry.owner->getStreams(), entry.streamId);
}

ImageTransferApi* EntityRegister::findCaptureAndStream(const Uuid& captureId) const {
    if (captureId.isNil()) return nullptr;
    const auto found = captureMap_.find(captureId);
    // An entry from a scene settles the answer: when its stream is gone the result is null, and
    // handRegistered_ is not tried.
    if (found != captureMap_.end()) return liveStream(found->second) != nullptr ? found->second.imageTransfer : nullptr;
    const auto hand = handRegistered_.find(captureId);
    return hand != handRegistered_.end() ? hand->second : nullptr;
}

Texture EntityRegister::getVideoCaptureShared(const Uuid& captureId) const {
    if (captureId.isNil()) return Texture();
    const auto found = captureMap_.find(captureId);
    if (found != captureMap_.end()) {
        const Config::PanoramaVideoStream* stream = liveStream(found->second);
        ImageTransferApi* transfer = found->second.imageTransfer;
        if (stream == nullptr || transfer == nullptr) return Texture();
        return transfer->texture(stream->typeData.video.image_transfer, 0);
    }
    // A hand-registered transfer has no stream record of its own.
    const auto hand = handRegistered_.find(captureId);
    if (hand == handRegistered_.end() || hand->second == nullptr) return Texture();
    return hand->second->texture(ImageTransferSettings{}, 0);
}

std::string EntityRegister::getCaptureDisplayName(const Uuid& id) const {
    const auto scene = sceneMap_.find(id);
    if (scene != sceneMap_.end()) return scene->second->getName();
    // With two scenes, a capture of the unnamed stream 2, one of two streams of entity Cam in
    // scene Hall, reads "[Hall] Cam:2 (" plus the backend name and ")". With a single scene the
    // bracketed part drops out.
    std::string text;
    Entity* entity = findEntity(id);
    if (sceneList_.size() > 1 && entity != nullptr) {
        if (Scene* s = sceneOfEntity(entity)) text = "[" + s->getName() + "] ";
    }
    if (entity != nullptr) {
        const std::string name = entity->getName();
        text += name.empty() ? entity->getTypeName() : name;
        // The id of an entity ends here; for a capture id, `entity` is the owner and its name
        // becomes the prefix of the stream label.
        if (entityMap_.count(id) != 0) return text;
    }
    const auto capture = captureMap_.find(id);
    if (capture == captureMap_.end()) return text;
    const CaptureEntry& entry = capture->second;
    const std::vector<Config::PanoramaVideoStream*> streams = entry.owner->getStreams();
    const Config::PanoramaVideoStream* stream = find_stream(streams, entry.streamId);
    std::string streamLabel;
    // A sole stream is labelled only if it has a name, since its entity already identifies it;
    // with several, the stream id stands in for a missing name.
    if (streams.size() == 1 && stream != nullptr && !stream->name.empty()) {
        streamLabel = stream->name;
    } else if (streams.size() > 1) {
        streamLabel = stream != nullptr && !stream->name.empty() ? stream->name : std::to_string(entry.streamId);
    }
    if (!streamLabel.empty()) text += (text.empty() ? "" : ":") + streamLabel;
    text += std::string(" (") + entry.backendName + ")";
    return text;
}

void EntityRegister::unregisterEntity(const Uuid& id) {
    sceneMap_.erase(id);
    std::erase_if(sceneList_, [&id](Scene* s) { return s != nullptr && s->isValid() && s->getUuid() == id; });
    if (entityMap_.erase(id) != 0) listsStale_ = true;
    if (captureMap_.erase(id) != 0) listsStale_ = true;
    if (handCaptures_.erase(id) != 0) listsStale_ = true;
    // handRegistered_ feeds no cached list, so erasing from it needs no stale mark.
    handRegistered_.erase(id);
}

std::vector<EntityRegister::PickerItem> EntityRegister::scenePickerItems(
    const std::function<bool(const Uuid&)>& filter) const {
    std::vector<PickerItem> items;
    for (Scene* scene : sceneList_) {
        const Uuid id = scene->getUuid();
        if (!filter || filter(id)) items.push_back({getCaptureDisplayName(id), id});
    }
    sort_by_label(&items);
    // Inserted after the sort so that None stays first whatever the labels are; its nil id is what
    // choosing it stores.
    items.insert(items.begin(), PickerItem{"None", Uuid()});
    return items;
}

std::vector<EntityRegister::PickerItem> EntityRegister::capturePickerItems(
    const std::function<bool(VideoCaptureBase*)>& filter) const {
    std::vector<PickerItem> items;
    for (const auto& [id, entry] : captureMap_) {
        if (!filter || filter(entry.capture)) items.push_back({getCaptureDisplayName(id), id});
    }
    sort_by_label(&items);
    items.insert(items.begin(), PickerItem{"None", Uuid()});
    return items;
}

std::vector<EntityRegister::PickerItem> EntityRegister::entityPickerItems(
    const std::function<bool(Entity*)>& filter) const {
    std::vector<PickerItem> items{PickerItem{"None", Uuid()}};
    for (Entity* e : getEntities()) {
        if (!filter || filter(e)) items.push_back({getCaptureDisplayName(e->getUuid()), e->getUuid()});
    }
    sort_by_label(&items);
    return items;
}

int32_t EntityRegister::pickerIndex(const std::vector<PickerItem>& items, const Uuid& selected) {
    int32_t index = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        // The loop runs on after a match, so with a repeated id the last one wins. No match gives
        // -1, which the combo receives as its current index.
        if (items[i].id == selected) index = MIRN_CAST(int32_t, i);
    }
    return index;
}

namespace {

const char* picker_label(void* items, int index) {
    // A negative index is a programming error of the combo, fatal like every failed cast.
    const auto i = MIRN_CAST(size_t, index);
    return (*static_cast<const std::vector<EntityRegister::PickerItem>*>(items))[i].label.c_str();
}

// `items` has to live through the combo call, since its address goes to picker_label. `selected`
// is written only when the combo returns true, so an id missing from the list (index -1) is kept
// until then.
bool draw_picker(const char* label, Uuid& selected, std::vector<EntityRegister::PickerItem> items) {
    int current = EntityRegister::pickerIndex(items, selected);
    if (!MirnCombo(label, &current, picker_label, &items, MIRN_CAST(int32_t, items.size()))) return false;
    selected = items[MIRN_CAST(size_t, current)].id;
    return true;
}

}  // namespace

bool EntityRegister::drawSceneCombo(const char* label, Uuid& selected, std::function<bool(const Uuid&)> filter) const {
    return draw_picker(label, selected, scenePickerItems(filter));
}

bool EntityRegister::drawVideoCaptureCombo(const char* label, Uuid& selected,
                                           std::function<bool(VideoCaptureBase*)> filter) const {
    return draw_picker(label, selected, capturePickerItems(filter));
}

bool EntityRegister::drawEntityCombo(const char* label, Uuid& selected, std::function<bool(Entity*)> filter) const {
    return draw_picker(label, selected, entityPickerItems(filter));
}

void EntityRegister::registerCapture(const Uuid& captureId, ImageTransferApi* transfer) {
    // Registering an id again replaces its transfer; nil is ignored, as the transfer look-ups give
    // nothing for it.
    if (!captureId.isNil()) handRegistered_[captureId] = transfer;
}

void EntityRegister::unregisterCapture(const Uuid& captureId) { handRegistered_.erase(captureId); }

void EntityRegister::registerVideoCapture(const Uuid& captureId, VideoCaptureBase* capture) {
    if (captureId.isNil()) return;
    handCaptures_[captureId] = capture;
    // getVideoCaptures lists these captures too, so its cache must be refilled.
    listsStale_ = true;
}

}  // namespace Mirn
