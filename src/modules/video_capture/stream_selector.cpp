/*
 * Resolves stream references to live objects and offers the captures that a reference may name.
 * Lookups try the text as a UUID first and fall back to parseReference and a walk of one scene's
 * entity tree. The combo goes the other way: items lists the captures, selectedIndex finds the
 * current one in that list, and draw stores the picked capture's UUID. Both directions gather
 * owners through collect_video_capture_entities, whose backward order findEntity relies on.
 */
#include "modules/video_capture/stream_selector.h"

#include <cstdlib>

#include "config/panorama_video_settings_helpers.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_clone.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn {

namespace {

using CaptureType = Config::PanoramaVideoStreamCaptureVideoType;

// Visits children last to first and adds the entity after them. A root with children A and B, all
// with captures, gives B, A, root; read from the end that is root, A, B.
void collect_into(Entity* entity, std::vector<HasVideoCaptures*>& out) {
    const auto& children = entity->getChildren();
    for (auto child = children.rbegin(); child != children.rend(); ++child) collect_into(child->get(), out);
    auto* owner = dynamic_cast<HasVideoCaptures*>(entity);
    if (owner != nullptr && owner->hasVideoCaptures()) out.push_back(owner);
}

// The readable name of a capture owner in the combo.
std::string owner_name(HasVideoCaptures* owner) {
    std::string name = owner->getEntityName();
    if (!name.empty()) return name;
    auto* entity = dynamic_cast<Entity*>(owner);
    return entity != nullptr ? entity->getTypeName() : "(unnamed)";
}

// Stream type and capture class are checked separately: a capture without a stream record skips
// the type checks, but a clone is still recognised by its class.
bool eligible(VideoCaptureBase* capture, const Config::PanoramaVideoStream* stream, bool includeVirtualCameras,
              bool includeClones) {
    if (stream != nullptr) {
        const CaptureType type = stream->typeData.video.capture.impl;
        if (type == CaptureType::unspecified || type == CaptureType::encoder_test) return false;
        if (type == CaptureType::virtual_camera && !includeVirtualCameras) return false;
    }
    if (!includeClones && dynamic_cast<VideoCaptureClone*>(capture) != nullptr) return false;
    return true;
}

}  // namespace

// "Main@Dome:3" gives scene "Main", entity "Dome" and index 3; ":2" gives entity "self" and index
// 2. The result stays invalid for null or empty text, and unless exactly one colon with something
// after it is found.
StreamSelector::Reference StreamSelector::parseReference(const char* text) {
    Reference ref;
    if (text == nullptr || *text == '\0') return ref;
    std::string rest = text;
    const std::vector<std::string> atParts = split(rest.c_str(), '@');
    std::string scene;
    // With more than one at-sign nothing is split off: "a@b@c:1" names an entity "a@b@c" in no
    // particular scene.
    if (atParts.size() == 2) {
        scene = atParts[0];
        rest = atParts[1];
    }
    const std::vector<std::string> colonParts = split(rest.c_str(), ':');
    if (colonParts.size() != 2 || colonParts[1].empty()) return ref;
    ref.invalid = false;
    ref.scene = scene;
    ref.entity = colonParts[0].empty() ? "self" : colonParts[0];
    // Leading digits, as atol reads them; clamped to the i32 range a stream id has.
    const long long number = std::atoll(colonParts[1].c_str());
    // Clamping comes before the narrowing cast, so 3000000000 becomes 2147483647 instead of
    // wrapping round to some other stream's number. Text without leading digits reads as 0.
    ref.index = number > INT32_MAX ? INT32_MAX : (number < INT32_MIN ? INT32_MIN : static_cast<int32_t>(number));
    return ref;
}

std::vector<HasVideoCaptures*> collect_video_capture_entities(Entity* entity) {
    std::vector<HasVideoCaptures*> out;
    if (entity != nullptr) collect_into(entity, out);
    return out;
}

// The order of the checks matters: ids and "self" are settled before the scene manager is needed,
// so they resolve without one. The stream number plays no part here; an entity is found even when
// it has no stream of that number.
HasVideoCaptures* StreamSelector::findEntity(EntityRegister* entityRegister, SceneManager* scenes,
                                             HasVideoCaptures* self, const char* text) {
    MIRN_ASSERT(entityRegister != nullptr);
    MIRN_ASSERT(text != nullptr);
    Uuid id;
    // Text that parses as a UUID is final: when the register does not know it, the result is null
    // and no path lookup follows.
    if (Uuid::parse(text, &id)) return entityRegister->findStream(id);
    const Reference ref = parseReference(text);
    if (ref.invalid) return nullptr;
    if (ref.entity == "self") return self;
    if (scenes == nullptr || !*scenes) return nullptr;
    Scene* scene = nullptr;
    if (!ref.scene.empty()) {
        // The loop does not stop at a match, so among scenes of the same name the last one is
        // used.
        for (const auto& s : scenes->getScenes()) {
            if (s && s->getName() == ref.scene) scene = s.get();
        }
    }
    // Reached with no scene name and also with an unknown one, so a path whose scene was renamed
    // is searched for in the active scene.
    if (scene == nullptr) scene = scenes->getActiveScene();
    if (scene == nullptr) return nullptr;
    const std::vector<HasVideoCaptures*> owners = collect_video_capture_entities(scene->getRootEntity());
    // The list runs backwards: its last match is the first in depth-first pre-order.
    for (auto owner = owners.rbegin(); owner != owners.rend(); ++owner) {
        if ((*owner)->getEntityName() == ref.entity) return *owner;
    }
    return nullptr;
}

// Finds the owner first and then asks it for the stream number. An id skips the owner, because the
// register maps it straight to the capture.
VideoCaptureBase* StreamSelector::findCapture(EntityRegister* entityRegister, SceneManager* scenes,
                                              HasVideoCaptures* self, const char* text) {
    MIRN_ASSERT(entityRegister != nullptr);
    MIRN_ASSERT(text != nullptr);
    Uuid id;
    if (Uuid::parse(text, &id)) return entityRegister->findVideoCapture(id);
    HasVideoCaptures* owner = findEntity(entityRegister, scenes, self, text);
    if (owner == nullptr) return nullptr;
    // The text is valid here: findEntity returns null for an invalid reference, so the index was
    // really parsed.
    return owner->getVideoCaptureByStreamId(parseReference(text).index);
}

std::vector<StreamSelector::Item> StreamSelector::items(const std::vector<std::unique_ptr<Scene>>& scenes,
                                                        bool includeVirtualCameras, bool includeClones) {
    std::vector<Item> list;
    for (const auto& scene : scenes) {
        if (!scene) continue;
        const std::string sceneName = scene->getName();
        for (HasVideoCaptures* owner : collect_video_capture_entities(scene->getRootEntity())) {
            const std::string name = owner_name(owner);
            const std::vector<Config::PanoramaVideoStream*> streams = owner->getStreams();
            for (VideoCaptureBase* capture : owner->getVideoCaptures()) {
                if (capture == nullptr) continue;
                // May be null when the owner has no record with this id; eligible accepts that.
                const Config::PanoramaVideoStream* stream = find_stream_ptr(streams, capture->streamId());
                if (!eligible(capture, stream, includeVirtualCameras, includeClones)) continue;
                // A remote streamer's packed videos would be named by the streamer's stream names
                // here; that entity kind does not exist yet, so every capture goes by its number.
                Item item;
                // Uses the stream id, the same number that findCapture passes to
                // getVideoCaptureByStreamId, not the position in the list.
                item.reference = sceneName + "@" + name + ":" + std::to_string(capture->streamId());
                item.captureId = capture->captureId();
                item.display = item.reference + " (" + capture->name() + ")";
                list.push_back(std::move(item));
            }
        }
    }
    return list;
}

// Accepts both forms of reference, so a readable path from a settings file is shown as selected as
// well as a UUID written by the combo.
int32_t StreamSelector::selectedIndex(const std::vector<Item>& items, const std::string& reference) {
    Uuid id;
    // Text that is no UUID leaves a nil id, and the loop ignores nil ids; otherwise such text
    // would match a capture whose own id is nil.
    if (!Uuid::parse(reference, &id)) id = Uuid();
    int32_t selected = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].reference == reference || (!id.isNil() && items[i].captureId == id)) selected = MIRN_CAST(int32_t, i);
    }
    return selected;
}

// The empty list is static because a reference is returned: it must outlive the call.
const std::vector<std::unique_ptr<Scene>>& StreamSelector::scenesOf(SceneManager& scenes) {
    static const std::vector<std::unique_ptr<Scene>> kNone;
    return scenes ? scenes.getScenes() : kNone;
}

// The list is built anew at each call, so it follows captures that come and go. A reference that
// matches no item gives index -1, and the text is left as it is until the user picks something.
bool StreamSelector::draw(const std::vector<std::unique_ptr<Scene>>* scenes, std::string* reference,
                          bool includeVirtualCameras, bool includeClones) {
    MIRN_ASSERT(scenes != nullptr);
    MIRN_ASSERT(reference != nullptr);
    std::vector<Item> list = items(*scenes, includeVirtualCameras, includeClones);
    int index = selectedIndex(list, *reference);
    // Captures nothing and gets the list through the data pointer, which is valid because the list
    // outlives the MirnCombo call.
    const ComboItemGetter display = [](void* data, int i) -> const char* {
        return (*static_cast<std::vector<Item>*>(data))[MIRN_CAST(size_t, i)].display.c_str();
    };
    if (!MirnCombo("Source", &index, display, &list, MIRN_CAST(int, list.size()))) return false;
    // Guards the element access below: -1 stays possible while nothing is selected.
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    *reference = list[static_cast<size_t>(index)].captureId.toString();
    return true;
}

}  // namespace Mirn
