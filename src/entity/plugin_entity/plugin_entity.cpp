/*
 * Runs one plug-in's callbacks as an entity: init, update, draw, gui and shutdown each get a
 * zeroed parameter record and a per-thread call context that lasts only for the call. The
 * registration is looked up by type id, and its generation tells which library version made the
 * current instance. doUpdate compares generations and hands saved state from the old version to
 * the new one. A callback that faults marks the entity crashed, which keeps further phase
 * callbacks from running until a newer generation arrives or the user reloads it.
 */
#include "entity/plugin_entity/plugin_entity.h"

#include <imgui.h>

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_functions.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/deferred_background.h"
#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw.h"
#include "gui/imgui_user.h"
#include "gui/plugin_gui_functions.h"
#include "math/color.h"
#include "math/mat4.h"
#include "services/statistics.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The sixteen values are copied in the order Mat4 stores them, without a transpose, so the plug-in
// sees the host's own matrix layout.
void copy_matrix(const Mat4& m, float out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = m.m[i];
}

// The plug-in's call is checked alone: errors that other code left pending are taken before it
// (clear_gl_errors), so the one named after it is the plug-in's.
void log_gl_error(const std::string& plugin, const char* phase) {
    const char* error = get_gl_error_string();
    // Both a null pointer and an empty string count as no error, so a clean call logs nothing.
    if (error != nullptr && error[0] != '\0')
        MIRN_LOG_ERROR("Plugin GL Error in %s: %s (the plug-in \"%s\", its %s call)", phase, error, plugin.c_str(), phase);
}

}  // namespace

// init runs only once the object is fully constructed, since it may enter plug-in code that calls
// back into the host with this entity as its context.
std::unique_ptr<Entity> PluginEntity::New::create(Engine* engine, Config::EntitySettings* settings, bool global) {
    auto entity = std::make_unique<PluginEntity>(engine, settings, global);
    entity->init();
    return entity;
}

// The type id is copied out of the settings here, and each later lookup uses the copy. Without
// settings it stays empty.
PluginEntity::PluginEntity(Engine* engine, Config::EntitySettings* settings, bool global)
    : Entity(engine, settings), state_(std::make_unique<PluginApiState>()) {
    state_->engine = engine;
    state_->global = global;
    if (settings != nullptr) state_->typeId = settings->typeData.plugin_entity().type_id;
}

// The instance is shut down through the version that created it, which need not be the newest one.
// The second stop() covers an entity that was never initialised; after shutdown it finds no thread
// to join and empty callback lists.
PluginEntity::~PluginEntity() {
    if (state_->initialised) shutdown(lookupVersion(state_->generation));
    state_->stop();
}

// Null unless the engine is running and has a plug-in manager, so callers need just one test.
PluginManager* PluginEntity::manager() const {
    Engine* engine = getEngine();
    if (engine == nullptr || !*engine) return nullptr;
    PluginManager& plugins = engine->pluginManager();
    return plugins ? &plugins : nullptr;
}

// The newest registration of the type. It decides whether to initialise or to switch versions;
// callbacks on an existing instance outside that hand-over go through lookupVersion.
const RegisteredEntityType* PluginEntity::lookup() const {
    PluginManager* m = manager();
    if (m == nullptr) return nullptr;
    return state_->global ? m->lookupGlobalEntityType(state_->typeId) : m->lookupEntityType(state_->typeId);
}

// Finds the registration of exactly one generation, so that draw, gui and shutdown get function
// pointers matching the instance they are called with.
const RegisteredEntityType* PluginEntity::lookupVersion(uint32_t generation) const {
    PluginManager* m = manager();
    if (m == nullptr) return nullptr;
    return state_->global ? m->lookupGlobalEntityTypeVersion(state_->typeId, generation)
                          : m->lookupEntityTypeVersion(state_->typeId, generation);
}

// Fills in what every phase shares. The update context, GUI parameters, draw list and frame
// textures stay null here, and each phase adds its own before it opens the scope.
PluginCallContext PluginEntity::callContext() {
    PluginCallContext call;
    call.entity = this;
    Engine* engine = getEngine();
    if (engine != nullptr && *engine) call.engine = engine;
    Config::EntitySettings* settings = getSettings();
    if (settings != nullptr) call.options = &settings->typeData.plugin_entity().options;
    if (PluginManager* m = manager()) call.pluginParams = &m->pluginParams();
    return call;
}

const std::string& PluginEntity::typeId() const { return state_->typeId; }
uint32_t PluginEntity::pluginGeneration() const { return state_->generation; }
const std::vector<SharedImageCallback>& PluginEntity::registeredImageCallbacks() const {
    return state_->imageCallbacks;
}
const std::vector<SharedShutdownCallback>& PluginEntity::registeredShutdownCallbacks() const {
    return state_->shutdownCallbacks;
}
void PluginEntity::startRecordedDataPlayback(const Config::EntitySettings& settings,
                                             const RegisteredEntityType* registration) {
    state_->startRecordedDataPlayback(settings, registration);
}
void* PluginEntity::instance() const { return state_->instance; }
const std::vector<uint8_t>& PluginEntity::savedState() const { return state_->savedState; }
bool PluginEntity::crashed() const { return state_->crashed; }

void PluginEntity::init() {
    const RegisteredEntityType* registration = lookup();
    if (registration == nullptr) {
        // Said once, as the entity is made; its properties show the same type id.
        const Config::EntitySettings* settings = getSettings();
        MIRN_LOG_WARN("Entity \"%s\" is of the plug-in type %s (\"%s\"), which no loaded plugin offers; it does "
                      "nothing",
                      settings != nullptr ? settings->id.c_str() : "", state_->typeId.c_str(),
                      settings != nullptr ? settings->typeData.plugin_entity().type_name.c_str() : "");
        return;
    }
    // A crashed entity is not started again from here: doUpdate and reloadAfterCrash clear the
    // flag before they call init.
    if (state_->crashed) return;
    // Recorded before the init callback runs. If that callback faults, the generation already
    // matches, so doUpdate does not start the same version again each frame, and getTypeName can
    // still show the crash title.
    state_->generation = registration->generation;
    state_->initialised = true;
    if (registration->playbackData != nullptr) {
        // A global instance records into one file named by its type's id.
        RawRecorderTarget target;
        Uuid typeUuid;
        // An entity that is not global, or whose registration has an id that does not parse, keeps
        // the default recording target.
        if (state_->global && Uuid::parse(registration->uuid, &typeUuid)) {
            target.kind = 0;
            target.uuid = typeUuid;
        }
        state_->rawRecorder = RawRecorder::create(getEngine(), target);
    }
    Config::EntitySettings* settings = getSettings();
    Config::PluginEntitySettings* plugin = settings != nullptr ? &settings->typeData.plugin_entity() : nullptr;
    if (plugin != nullptr) {
        // An empty stored name is filled in from the registration. A stored name that differs is
        // kept and only logged, because the type id alone selects the plug-in.
        if (plugin->type_name.empty()) plugin->type_name = registration->name;
        if (state_->crashTitle.empty()) state_->crashTitle = "CRASHED: " + registration->name;
        if (plugin->type_name != registration->name) {
            MIRN_LOG_WARN("Plugin name mismatch, found \"%s\", expected \"%s\"", plugin->type_name.c_str(),
                          registration->name.c_str());
        }
    }
    if (registration->init != nullptr) {
        MirnPluginInitParams params{};
        fill_plugin_record(params);
        params.instance = nullptr;
        {
            PluginManager* m = manager();
            // The inner block ends the call context right after the callback, so neither the GL
            // error log nor loadState runs inside the init phase.
            PluginCallScope scope(callContext());
            clear_gl_errors();
            if (!call_plugin_phase(m, registration->name, "init", registration->init, &params)) {
                state_->crashed = true;
                MIRN_LOG_ERROR("Exception ocurred in plugin %s:init()", registration->name.c_str());
                // Disconnects whatever the plug-in registered before it faulted, so that no other
                // thread calls into it.
                state_->stop();
            }
        }
        // The plug-in returns its instance through the record. It went in as null, so a plug-in
        // that sets nothing is called with a null instance later.
        state_->instance = params.instance;
        log_gl_error(registration->name, "init");
    }
    // The bytes come from the last saveState in shutdown, so a first start skips this. The size
    // passed is that of the saved block: if the old version declared 64 bytes and the new one 128,
    // the new one receives 64 and must cope with the shorter state.
    if (registration->loadState != nullptr && !state_->savedState.empty()) {
        MirnPluginStateBuffer buffer{state_->instance, state_->savedState.data(),
                                     static_cast<uint32_t>(state_->savedState.size()), 0};
        registration->loadState(&buffer);
    }
    // Global instances do not replay. After an init that faulted, stop() has cleared the run flag
    // and this call returns without starting a thread.
    if (!state_->global && settings != nullptr) state_->startRecordedDataPlayback(*settings, registration);
}

// Expects the registration of the initialised generation; with null it only stops the threads and
// callbacks and ends the recording. The saved state stays in the entity for the next init. stop()
// comes first because the playback thread calls into the same plug-in instance.
void PluginEntity::shutdown(const RegisteredEntityType* registration) {
    state_->stop();
    // A plug-in whose callback faulted gets neither save_state nor shutdown: its memory may be
    // anything. One that reported its own failure still does.
    const bool callable = !state_->crashed || state_->crashReported;
    if (registration != nullptr && callable) {
        if (registration->saveState != nullptr) {
            // The buffer is sized by the registration and zeroed, so bytes the plug-in does not
            // write are read back as zero. This happens before the shutdown callback, while the
            // instance still exists.
            state_->savedState.assign(registration->stateSize, 0);
            MirnPluginStateBuffer buffer{state_->instance, state_->savedState.data(), registration->stateSize, 0};
            registration->saveState(&buffer);
        }
        if (registration->shutdown != nullptr) {
            MirnPluginShutdownParams params{};
            fill_plugin_record(params);
            params.instance = state_->instance;
            PluginManager* m = manager();
            PluginCallScope scope(callContext());
            if (!call_plugin_phase(m, registration->name, "shutdown", registration->shutdown, &params)) {
                state_->crashed = true;
                MIRN_LOG_ERROR("Exception ocurred in plugin %s:shutdown()", registration->name.c_str());
            }
        }
    }
    state_->rawRecorder = RawRecorder();  // a running recording of the entity ends
    state_->initialised = false;
}

// The returned pointer belongs to the registration or to the entity's state, so it should be used
// at once and not kept across a reload.
const char* PluginEntity::getTypeName() const {
    if (const RegisteredEntityType* registration = lookupVersion(state_->generation)) {
        return state_->crashed ? state_->crashTitle.c_str() : registration->name.c_str();
    }
    return "Unknown Plugin Entity";
}

const char* PluginEntity::getIcon() const { return "\xEF\x84\xAE"; }  // U+F12E

// The flags are cleared first because init returns early on a crashed entity. It then starts the
// newest registration, which may be a later version than the one that failed.
void PluginEntity::reloadAfterCrash() {
    state_->crashed = false;
    state_->crashReported = false;
    init();
}

void PluginEntity::doUpdate(UpdateContext* context, Mat4* world) {
    // The draw list is passed on only when it is valid. Its state is reset before and after the
    // plug-in's turn, so settings neither leak in from earlier users nor out to later ones.
    ImDraw* imDraw = context != nullptr && context->imDraw != nullptr && context->imDraw->isValid() ? context->imDraw
                                                                                                    : nullptr;
    if (imDraw != nullptr) imDraw->resetState();
    const RegisteredEntityType* registration = lookup();
    // With generation 3 initialised and 4 now registered, version 3 is shut down and version 4
    // started. When no registration is found, the branch is skipped and the entity keeps its state
    // until the type is offered again.
    if (registration != nullptr && (!state_->initialised || registration->generation != state_->generation)) {
        // The library was reloaded (or the type loaded after this entity was made): hand the
        // state over from the generation that was initialised to the newest.
        if (state_->initialised) shutdown(lookupVersion(state_->generation));
        state_->crashed = false;
        state_->crashReported = false;
        // The old pointer belongs to the version just shut down. A new version without an init
        // callback must start from null, not from that pointer.
        state_->instance = nullptr;
        init();
        registration = lookup();
    }
    // Textures handed out during the last update and the draws after it are released only now, so
    // they outlived all drawing that used them.
    state_->frameTextures.clear();
    // Stands outside the callback's condition, so a camera move already started continues even if
    // the plug-in has no update callback or has crashed.
    plugin_host::step_camera_transition(*this);
    if (registration != nullptr && !state_->crashed && registration->update != nullptr) {
        MirnPluginUpdateParams params{};
        fill_plugin_record(params);
        params.instance = state_->instance;
        if (world != nullptr) copy_matrix(*world, params.world);
        params.frame_time = context != nullptr ? context->deltaTime : 0.0;
        PluginManager* m = manager();
        PluginCallContext call = callContext();
        call.updateContext = context;
        call.imDraw = imDraw;
        call.frameTextures = &state_->frameTextures;
        PluginCallScope scope(call);
        clear_gl_errors();
        // Only the callback itself is timed, and a call that faulted is counted too. The timing
        // carries the plug-in's name, so entities of the same type report under one name.
        const double start = time_now_s();
        const bool returned = call_plugin_phase(m, registration->name, "update", registration->update, &params);
        const double seconds = time_now_s() - start;
        if (!returned) {
            state_->crashed = true;
            MIRN_LOG_ERROR("Exception ocurred in plugin %s:update()", registration->name.c_str());
            state_->stop();
        }
        Engine* engine = getEngine();
        if (engine != nullptr && *engine && engine->statistics()) engine->statistics().addTiming(registration->name, seconds);
        log_gl_error(registration->name, "update");
    }
    if (state_->rawRecorder) state_->rawRecorder.update();
    if (imDraw != nullptr) imDraw->resetState();
}

void PluginEntity::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    // Between a library reload and the next update the newest registration does not fit the
    // instance yet, so drawing stays with the version that was initialised.
    const RegisteredEntityType* registration = lookupVersion(state_->generation);
    if (registration == nullptr || state_->crashed || registration->draw == nullptr || !state_->initialised) return;
    MirnPluginDrawParams params{};
    fill_plugin_record(params);
    params.instance = state_->instance;
    // Model-view = view x world and the view's projection, so a plug-in may use either alone
    // (lighting in view space, sizes in pixels); every desktop, headset, virtual-camera,
    // cube-map and persistence-map view gives them apart. A view that knows only the product
    // gives the world matrix as model-view and the product as projection: their product is
    // still the entity's full transform.
    if (context != nullptr && context->hasViewAndProjection) {
        copy_matrix(mat4_mul(context->view, model), params.model_view);
        copy_matrix(context->projection, params.projection);
    } else {
        copy_matrix(model, params.model_view);
        copy_matrix(viewProjection, params.projection);
    }
    if (context != nullptr) {
        // The viewport vector holds x, y, width and height in that order. Without a context these
        // fields and the window size stay zero.
        params.viewport_x = context->viewport.x;
        params.viewport_y = context->viewport.y;
        params.viewport_width = context->viewport.z;
        params.viewport_height = context->viewport.w;
        params.window_width = context->targetSize.x;
        params.window_height = context->targetSize.y;
    }
    PluginManager* m = manager();
    PluginCallContext call = callContext();
    call.frameTextures = &state_->frameTextures;
    // Whatever the draw callback does passes none of the hooks: it may draw with GL functions it
    // loaded itself (through the host's gl_loader or a loader library of its own alike), in any
    // state. The background held back is drawn now, behind what the scene drew so far, so that
    // it cannot cover the plug-in's drawing, and the view counts as one with edges (drawn into
    // the multisampled target). Only the views this entity draws in pay for it.
    gl_before_foreign_draws();
    {
        PluginCallScope scope(call);
        clear_gl_errors();
        if (!call_plugin_phase(m, registration->name, "draw", registration->draw, &params)) {
            state_->crashed = true;
            MIRN_LOG_ERROR("Exception ocurred in plugin %s:draw()", registration->name.c_str());
            state_->stop();
        }
    }
    log_gl_error(registration->name, "draw");
    // Whatever the plug-in left, the entities after it draw with the host's state.
    if (context != nullptr) set_viewport(context->viewport.x, context->viewport.y, context->viewport.z, context->viewport.w);
    // Restored even after a fault. One and Zero make the source replace the target: 0.5 drawn over
    // 0.8 gives 0.5.
    set_depth_test(true);
    set_face_culling(false);
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
}

void PluginEntity::doDrawGuiProperties(GuiParameters* parameters) {
    // Before initialisation there is no generation to match, so the newest registration is used,
    // just to tell a missing plug-in from one that has not started.
    const RegisteredEntityType* registration = state_->initialised ? lookupVersion(state_->generation) : lookup();
    if (registration != nullptr && !state_->crashed && registration->gui != nullptr && state_->initialised) {
        MirnPluginGuiParams params{};
        fill_plugin_record(params);
        params.instance = state_->instance;
        PluginManager* m = manager();
        PluginCallContext call = callContext();
        call.guiParameters = parameters;
        PluginCallScope scope(call);
        if (!call_plugin_phase(m, registration->name, "gui", registration->gui, &params)) {
            state_->crashed = true;
            MIRN_LOG_ERROR("Exception ocurred in plugin %s:gui()", registration->name.c_str());
            state_->stop();
            // ImGui needs each opened tree node to be popped. A callback that faulted midway
            // cannot do that, so its open nodes are closed before the panel goes on.
            close_open_plugin_tree_nodes();
        }
    }
    // Tested after the callback, so a fault in this very call shows the message and the reload
    // button in the same frame.
    if (registration != nullptr && state_->crashed) {
        ImGui::TextColored(im_color(color_red()), "PLUGIN HAS CRASHED");
        if (ImGui::Button("Reload Plugin")) reloadAfterCrash();
    } else if (registration == nullptr) {
        const ImVec4 red = im_color(color_red());
        const Config::EntitySettings* settings = getSettings();
        // With no registration to ask, the name comes from the project's settings. It is passed as
        // an argument, not as the format, so a percent sign in it is shown as it is.
        const std::string name = settings != nullptr ? settings->typeData.plugin_entity().type_name : "";
        ImGui::TextColored(red, "Plugin .dll-file not found");
        ImGui::TextColored(red, "(Expected name: %s)", name.c_str());
        ImGui::TextColored(red, "(Expected ID: %s)", state_->typeId.c_str());
    }
    Engine* engine = getEngine();
    // The recorder's controls stay available after a crash. The tests come first because the
    // engine and the settings are passed by reference.
    if (state_->rawRecorder && engine != nullptr && *engine && getSettings() != nullptr) {
        state_->rawRecorder.drawGui(*engine, *getSettings());
    }
}

// Null while the recorder is empty, as for a type without playbackData or after shutdown. The
// entity keeps ownership.
RawRecorder* PluginEntity::getRawRecorder() { return state_->rawRecorder ? &state_->rawRecorder : nullptr; }

}  // namespace Mirn
