// The Remote Stitched Video entity's property editor: the remote streamer, the remote entity to
// show (the list refreshes while the editor is drawn), and "Convert to Stitch Video".

#include <imgui.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity_factory.h"
#include "entity/remote_stitched_video/remote_stitched_video.h"
#include "entity/remote_stitched_video/remote_stitched_video_impl.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "gui/imgui_user.h"
#include "network/com_channel_manager.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/remote_calibration.h"

namespace Mirn {

// The settings hold the two chosen uuids, while Impl holds the last list of remote entities and
// the received record, so nothing here waits for an answer: a request goes out and a later frame
// draws what came back.
void RemoteStitchedVideo::doDrawGuiProperties(GuiParameters*) {
    Config::RemoteStitchedVideoSettings* s = ownSettings();
    if (s == nullptr || !impl_) return;
    Impl& m = *impl_;
    Engine& engine = *getEngine();

    // The request is sent from the draw call itself, so the list traffic stops as soon as the
    // properties are no longer drawn.
    if (m.listTimer.elapsedMs() > kRequestIntervalMs) {
        ComChannelManager& channels = engine.comChannelManager();
        if (channels && !s->remote_streamer.isNil()) {
            Config::RemoteEntityRequest list;
            list.type = Config::RemoteEntityRequestType::list_available_message;
            sendConfigRequest(channels, list, s->remote_streamer);
        }
        // The timer restarts even when nothing was sent, so after a streamer is picked the first
        // list request can take a little over 100 ms.
        m.listTimer.reset();
    }

    engine.entityRegister().drawEntityCombo("Remote Streamer", s->remote_streamer,
                                            [](Entity* e) { return dynamic_cast<RemoteStreamer*>(e) != nullptr; });

    // "None" takes position 0, so available[i] sits at position i + 1: available[2] is item 3. A
    // chosen uuid that is not in the list leaves the position at 0, and the combo shows "None"
    // while the setting keeps its value.
    std::vector<std::string> items = {"None"};
    int selected = 0;
    for (size_t i = 0; i < m.available.size(); ++i) {
        items.push_back(remote_entity_label(m.available[i]));
        if (m.available[i].entity_uuid == s->remote_stitched_video) selected = static_cast<int>(i) + 1;
    }
    if (MirnComboStrings("Remote Entity", &selected, items)) {
        // Maps the position back, so item 3 gives available[2]; position 0 gives the nil uuid,
        // which clears the choice.
        selectRemoteEntity(selected > 0 && static_cast<size_t>(selected) <= m.available.size()
                               ? m.available[static_cast<size_t>(selected) - 1].entity_uuid
                               : Uuid());
    }

    if (m.received.type != Config::EntityType::panorama_video) {
        MirnInactiveButton("Convert to Stitch Video");
    } else if (ImGui::Button("Convert to Stitch Video")) {
        convertToStitchVideo();
    }
}

// Works on the scene's selected entity rather than on `this`. A panorama record, a valid scene and
// a selection with a parent are all required before anything is built.
bool RemoteStitchedVideo::convertToStitchVideo() {
    Impl& m = *impl_;
    if (m.received.type != Config::EntityType::panorama_video) return false;
    Engine& engine = *getEngine();
    Scene* scene = engine.sceneManager().getActiveScene();
    if (scene == nullptr || !scene->isValid()) return false;
    Entity* selected = scene->getSelectedEntity();
    if (selected == nullptr || selected->getParent() == nullptr) return false;

    // A copy, because the clones and the cube still read m.received. The selected entity's
    // children are appended behind those the record already has.
    Config::EntitySettings copy = m.received;
    if (const Config::EntitySettings* own = selected->getSettings()) {
        for (const Config::EntitySettings& child : own->children) copy.children.push_back(child);
    }
    std::unique_ptr<Entity> made = instantiate_entity(&engine, &copy, engine.appKind());
    if (!made) return false;
    Entity* parent = selected->getParent();
    Entity* inserted = parent->addChildAfter(selected, std::move(made), std::move(copy));
    // The selected entity is removed only once its replacement is in place, so a failed insertion
    // leaves it in the scene. The insertion also needs it as the position to insert after.
    if (inserted == nullptr) return false;
    // Removed from where it sits, which need not be the scene's root.
    parent->queueChildRemoval(selected);
    scene->setSelectedEntity(inserted);
    return true;
}

}  // namespace Mirn
