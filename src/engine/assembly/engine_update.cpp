// The engine's per-frame update on the render thread.

#include <vector>

#include "common/scene_events.h"
#include "config/application_settings.h"
#include "engine/assembly/engine_impl.h"
#include "graphics/gl/gl_release_queue.h"
#include "gui/manager/gui_shortcuts.h"
#include "services/video_packing/auto_packer.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

namespace {
// "MirnVR", "MirnVR - <project path>", or the override alone.
std::string title_for(const Engine::Impl& m) {
    if (m.titleOverride && !m.titleOverride->empty()) return *m.titleOverride;
    std::string title = m.applicationName;
    if (!m.projectPath.empty()) title += " - " + m.projectPath;
    return title;
}
}  // namespace

void Engine::update(const Ray& mouseRay, const Ray& pointerRay, PointerButtons buttons) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = impl();
    m.settleBeforeUpdate();
    if (m.settingsReset) {
        MIRN_LOG_ERROR("Unable to load mirn settings, resetting to default");
        m.settingsReset = false;
    }
    m.frameCounter += 1;
    // Whether a configurator player drives the interface, fixed for this frame: the window, the
    // GUI and the file dialog all ask.
    if (m.configuratorLinks) m.configuratorLinks->drain(m.networkManagers.all(), m.configuratorServer);
    if (m.configuratorServer) m.configuratorServer.updateActive();
    // GL names other threads let go of without a context of their own.
    run_queued_gl_releases();

    // Auto-save: a change made in the program is written once, with every field, on the settings
    // writer's thread (the disk's flush may take a second). A failed save is logged by the writer
    // and not retried every frame.
    std::vector<reflection::FieldChange> changes;
    m.settings.diff(m.savedSettings, &changes);
    if (!changes.empty()) {
        if (!m.settingsReadOnly) m.settingsWriter.save(m.settingsFilePath, m.settings, m.savedSettings);
        m.savedSettings = m.settings;
    }

    // A file reloaded from disk becomes the live and the saved settings, so it is not written
    // back. The watcher also sees the program's own writes: a file that says what was last written
    // or read brings nothing new and is passed over, and one read while a newer copy of ours is on
    // its way waits for it (the write makes the watcher read the file again).
    {
        auto slot = m.reloaded.lock();
        if (slot->pending && m.settingsWriter.idle()) {
            slot->pending = false;
            changes.clear();
            slot->settings.diff(m.savedSettings, &changes);
            if (!changes.empty()) {
                m.settings = slot->settings;
                m.savedSettings = m.settings;
                reconfigure_logging(Config::to_log_setup(m.settings.log));
                MIRN_LOG_INFO("Settings reloaded from %s", m.settingsFilePath.c_str());
            }
        }
    }

    const std::string title = title_for(m);
    if (title != m.windowTitle) {
        m.windowTitle = title;
        if (m.window.valid()) m.window.setApplicationTitle(title);
    }

    // Services, in their fixed order (the slots of services not in this build are passed over:
    // audio, shortcuts, inference, plug-ins, playback, recording). The com
    // channels deliver what the links received before anybody reads; the remote entity server
    // answers the peers' requests of this frame right after.
    if (m.uuidStringMap) m.uuidStringMap.clear();
    if (m.comChannelManager) {
        m.comChannelManager.update(m.projectSettings.com_manager);
        if (m.remoteEntityServer) {
            SceneManager* scenes = m.sceneManager ? &m.sceneManager : nullptr;
            m.remoteEntityServer.update(m.comChannelManager, m.entityRegister, scenes);
        }
    }
    if (m.cameraRequests) m.cameraRequests.beginFrame();
    if (m.fileWatcher) m.fileWatcher.update();
    // Plug-in builds whose hot reload passed its probe (on a worker) take over before the scenes
    // update, so their entities move to them in this frame.
    if (m.pluginManager) m.pluginManager.updateReloads();
    if (m.window.valid()) m.window.update();
    KeyboardShortcuts::dispatch(*this);
    if (m.printScreen) m.printScreen.update(window(), renderPixelFormat());
    // The streamer's packed output size for this frame, before the output alignment places and
    // packs its videos in it: the auto packer's last request, else the encoder's own size.
    if (m.videoPackingState) m.videoPackingState.apply(AutoPacker::maxStreamerResolution(*this));
    if (m.sceneManager) {
        m.sceneManager.update(&mouseRay, &pointerRay, buttons.packed());
        // Queued entities join in the frame they were queued; the register sees them at once.
        m.sceneManager.applyPendingEntityAdditions();
    }
    m.entityRegister.rebuild(m.sceneManager);
    // Library generations that hot reload replaced go once no entity uses them.
    if (m.pluginManager) m.pluginManager.update(*this);
    // In a headless run the undo history waits for the configurator's activity.
    const bool headlessIdle = m.window.valid() && m.window.isHeadless() && !m.configuratorServer.isActive();
    m.updateSettingsChangeSettle();
    if (m.undoHistory && !headlessIdle) m.undoHistory.update(*this);
    if (m.uuidPriorityTable) m.uuidPriorityTable.update();
    // Inference: finished runs before the scene (plug-ins see them this frame), then this
    // frame's inputs (the scene update comes before once scenes are here).
    if (m.tensorRt) {
        m.tensorRt.update();
        m.tensorRt.runNetworks(*this, m.projectSettings.inference_settings.neural_network_settings);
    }
    if (m.textureFactory.valid()) m.textureFactory.update();
    if (m.faultHandler) m.faultHandler.update();
    // Playback and recording come after the scenes and plug-ins (the active scene's events join
    // the playback's frame extraction with the scene manager).
    if (m.playbackControls) {
        SceneEventsApi* events = m.sceneManager && m.sceneManager.getActiveScene() != nullptr
                                     ? &m.sceneManager.getActiveSceneEvents()
                                     : nullptr;
        m.playbackControls.update(m.projectSettings, events);
    }
    if (m.recordingManager) m.recordingManager.update();
    if (m.audioSystem) m.audioSystem.update();
    ForceFeedback::update(m.forceFeedback, m.projectSettings.force_feedback);
    // Last: what the services above filled in by themselves belongs to a project just put in place.
    m.settleAfterUpdate();
}

}  // namespace Mirn
